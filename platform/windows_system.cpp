// windows_system.cpp: names to and from the wide calls, and error codes.
#include "windows_system.h"

#include <cerrno>

bool g_utf8_names = false;

// g_utf8_names starts false, so names go through the ANSI code page until something sets it.
UINT system_name_code_page() { return g_utf8_names ? CP_UTF8 : CP_ACP; }

std::wstring to_system_name(const std::string &name) {
    if (name.empty()) return std::wstring();
    const UINT cp = system_name_code_page();
    const int size = static_cast<int>(name.size());
    // The first call has no output buffer and returns how many wide characters are needed; the
    // second call fills exactly that many. The length is passed, so no terminating null is counted
    // or written.
    const int n = MultiByteToWideChar(cp, 0, name.data(), size, nullptr, 0);
    // When the measuring call fails (n is 0), the result is an empty string.
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(cp, 0, name.data(), size, wide.data(), n);
    return wide;
}

std::string from_system_name(const wchar_t *name, size_t length) {
    if (length == 0) return std::string();
    const UINT cp = system_name_code_page();
    const int size = static_cast<int>(length);
    // The same two calls as to_system_name, to measure and then fill, with no default character
    // given.
    const int n = WideCharToMultiByte(cp, 0, name, size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(cp, 0, name, size, narrow.data(), n, nullptr, nullptr);
    return narrow;
}

std::string from_system_name(const std::wstring &name) { return from_system_name(name.data(), name.size()); }

// Any code not listed, ERROR_SUCCESS among them, gives EIO. A sharing or lock violation gives
// EACCES, the same as a denied access.
int errno_of_windows_error(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        default:
            return EIO;
    }
}
