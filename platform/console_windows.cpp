// console_windows.cpp: text on a Windows console, which takes UTF-8 text as
// wide characters, and the console a program started from the file
// manager gets for itself.
#include <io.h>

#include "console.h"
#include "windows_system.h"

void platform_use_utf8_names() { g_utf8_names = true; }

bool platform_names_are_bytes() { return false; }

void platform_write_text(std::FILE *stream, const std::string &text) {
    if (g_utf8_names) {
        const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
        DWORD mode;
        if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
            std::fflush(stream);
            const std::wstring w = to_system_name(text);
            DWORD written = 0;
            WriteConsoleW(handle, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
            return;
        }
    }
    std::fwrite(text.data(), 1, text.size(), stream);
}

bool platform_is_terminal(int fd) { return _isatty(fd) != 0; }

// A console that lists this process alone was made for it (the program was
// started from the file manager) and closes when it ends.
bool platform_console_is_ours_alone() {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

void platform_wait_for_key() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record;
    DWORD read = 0;
    while (ReadConsoleInputA(input, &record, 1, &read)) {
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}
