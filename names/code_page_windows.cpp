// code_page_windows.cpp: code pages through Windows' own tables, without
// best-fit stand-ins.
#include <windows.h>

#include "code_page.h"

namespace {

UINT windows_code_page(CodePage code_page) { return code_page == CODE_PAGE_CP932 ? 932 : 936; }

// `bytes` in `cp` as UTF-16; false for a sequence that is no character there.
bool to_wide(UINT cp, const std::string &bytes, std::wstring &wide) {
    wide.clear();
    if (bytes.empty()) return true;
    const int size = static_cast<int>(bytes.size());
    const int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (n <= 0) return false;
    wide.assign(static_cast<size_t>(n), L'\0');
    return MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), n) == n;
}

// UTF-16 into `cp`; false for a character without a code of its own there.
bool from_wide(UINT cp, const std::wstring &wide, std::string &bytes) {
    bytes.clear();
    if (wide.empty()) return true;
    // UTF-8 takes neither flag, nor a default character.
    const DWORD flags = cp == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL defaulted = FALSE;
    BOOL *used_default = cp == CP_UTF8 ? nullptr : &defaulted;
    const int size = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(cp, flags, wide.data(), size, nullptr, 0, nullptr, used_default);
    if (n <= 0 || defaulted) return false;
    bytes.assign(static_cast<size_t>(n), '\0');
    return WideCharToMultiByte(cp, flags, wide.data(), size, bytes.data(), n, nullptr, used_default) == n && !defaulted;
}

}  // namespace

bool decode_code_page(const std::string &bytes, CodePage code_page, std::string &utf8) {
    std::wstring wide;
    return to_wide(windows_code_page(code_page), bytes, wide) && from_wide(CP_UTF8, wide, utf8);
}

bool encode_code_page(const std::string &utf8, CodePage code_page, std::string &bytes) {
    std::wstring wide;
    return to_wide(CP_UTF8, utf8, wide) && from_wide(windows_code_page(code_page), wide, bytes);
}
