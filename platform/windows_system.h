// windows_system.h: what the Windows files of the platform layer share: the
// one conversion of a name to the system's form and back, and the one
// mapping of the system's error codes to errno values. Windows only.
#pragma once

#include <windows.h>

#include <string>

// Whether the program asked for UTF-8 names (platform_use_utf8_names);
// without it names are in the system's ANSI code page, as the narrow calls
// of the runtime library take them.
extern bool g_utf8_names;

// The code page names are in: UTF-8, or the ANSI code page.
UINT system_name_code_page();

// A name as the wide calls take it, and back. Bytes that are no character
// of the code page become U+FFFD, which no file is named with: such a name
// is then simply not found.
std::wstring to_system_name(const std::string &name);
std::string from_system_name(const wchar_t *name, size_t length);
std::string from_system_name(const std::wstring &name);

// errno for a Windows error code (GetLastError): ENOENT, EACCES, ENOTDIR,
// ENOMEM, ENOSPC, EEXIST, or EIO for the rest.
int errno_of_windows_error(DWORD code);
