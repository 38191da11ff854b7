// console_posix.cpp: arguments and text on POSIX systems, where names are
// bytes (UTF-8 or not) and a terminal outlives the programs it runs. The
// browser has no terminal: its page reads standard error line by line.
#include <unistd.h>

#include "console.h"

// Names are bytes here, UTF-8 or not: nothing to switch.
void platform_use_utf8_names() {}

bool platform_names_are_bytes() { return true; }

std::vector<std::string> platform_arguments(int argc, char **argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void platform_write_text(std::FILE *stream, const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

#if defined(__EMSCRIPTEN__)
bool platform_is_terminal(int) { return false; }
#else
bool platform_is_terminal(int fd) { return ::isatty(fd) == 1; }
#endif

bool platform_console_is_ours_alone() { return false; }

void platform_wait_for_key() {}
