// console.h: the program's arguments, its text on standard output and
// standard error, and the console it runs in.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// From this call on, every name passed to the platform layer or handed out
// by it is UTF-8, and reaches the system as the Unicode name it spells (on
// Windows through the wide-character calls; POSIX names are bytes anyway, so
// nothing changes there). The program calls it once, before anything else;
// without it names are passed to the system byte for byte.
void platform_use_utf8_names();

// Whether file names are byte strings (POSIX): a name that is text in no
// code page can then be a file name as it is stored. On Windows names are
// Unicode.
bool platform_names_are_bytes();

// The program's arguments after its own name, in UTF-8, for a program that
// uses UTF-8 names: on Windows read from the wide command line (in a file of
// its own, so that the classic programs do not load the system's shell
// library for it); elsewhere as the system gave them.
std::vector<std::string> platform_arguments(int argc, char **argv);

// Writes text to standard output or standard error. After
// platform_use_utf8_names the text is UTF-8, and a Windows console gets it
// as wide characters; anywhere else the bytes go out as they are.
void platform_write_text(std::FILE *stream, const std::string &text);

// Whether the descriptor is a terminal (a console on Windows).
bool platform_is_terminal(int fd);

// Whether the console was opened for this run alone (a program started
// from a file manager), so that it closes when the run ends.
bool platform_console_is_ours_alone();

// Waits until a key is pressed on the console.
void platform_wait_for_key();
