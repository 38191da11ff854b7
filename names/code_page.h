// code_page.h: the code pages games store names in, converted by the
// system's own tables: glibc's iconv (code_page_posix.cpp), Windows' code
// pages (code_page_windows.cpp), the browser's TextDecoder
// (code_page_web.cpp). The build compiles the one file of its system. These
// convert one way each and check nothing more; the rule that a name reads
// as a code page only when it comes back to the same bytes is
// name_encoding.cpp's.
#pragma once

#include <string>

// Windows' code pages 932 (Shift-JIS as Windows reads it) and 936 (GBK).
enum CodePage { CODE_PAGE_CP932, CODE_PAGE_GBK };

// Decodes `bytes` into UTF-8; false when they are not text in the code
// page, or the system has no table for it.
bool decode_code_page(const std::string &bytes, CodePage code_page, std::string &utf8);

// Encodes UTF-8 text into the code page; false when the text is not UTF-8
// or a character has no code there. Stand-ins that the tables hand out for
// other characters ("¥" as the backslash) are caught by the way back.
bool encode_code_page(const std::string &utf8, CodePage code_page, std::string &bytes);
