// paths.h: paths as strings, on every system alike: joining, the folder and
// the file name of a path, stems and extensions, ASCII case folding. Both
// '/' and '\' separate folders here (archives come from Windows).
#pragma once

#include <string>

bool is_path_separator(char c);

// `folder` joined with a relative path; an empty folder is the current one.
std::string join_path(const std::string &folder, const std::string &relative);

// The folder part of a path, with its separator ("" when it has none), and
// the rest.
std::string folder_of(const std::string &path);
std::string file_name_of(const std::string &path);

// `path` without its last extension (a dot before the last separator
// belongs to a folder); with strip_directory, also without everything up to
// its last '/' or '\'.
std::string get_file_stem(const std::string &path, bool strip_directory);

// Whether a file name ends in `lower_extension` (".png"), in any case.
bool has_extension(const std::string &name, const char *lower_extension);

// ASCII letters in lower case; every other byte as it is.
std::string ascii_lowercase(const std::string &text);
