// paths.cpp: path strings.
#include "paths.h"

#include <cstring>

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

// A folder that already ends in a separator gets no second one: "out/" or "out" joined with
// "a.bmp" both give "out/a.bmp".
std::string join_path(const std::string &folder, const std::string &relative) {
    if (folder.empty()) return relative;
    if (is_path_separator(folder.back())) return folder + relative;
    return folder + "/" + relative;
}

std::string folder_of(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    // The separator stays with the folder part, so folder_of(p) followed by file_name_of(p) gives
    // p back: "a/b.png" splits into "a/" and "b.png".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string file_name_of(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string get_file_stem(const std::string &path, bool strip_directory) {
    std::string stem = path;
    const size_t slash = stem.find_last_of("/\\");
    const size_t dot = stem.find_last_of('.');
    // A dot counts only after the last separator, so "x.d/file" stays whole and "x.d/file.png"
    // loses ".png".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);
    if (strip_directory) {
        const size_t last = stem.find_last_of("/\\");
        if (last != std::string::npos) stem.erase(0, last + 1);
    }
    return stem;
}

bool has_extension(const std::string &name, const char *lower_extension) {
    const size_t n = std::strlen(lower_extension);
    // Only the name's tail is folded, so a mixed-case extension never matches: "A.PNG" matches
    // ".png".
    return name.size() >= n && ascii_lowercase(name.substr(name.size() - n)) == lower_extension;
}

std::string ascii_lowercase(const std::string &text) {
    std::string lowered = text;
    for (char &c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}
