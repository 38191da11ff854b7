// folders_posix.cpp: folders on POSIX systems, read with readdir. Names are
// bytes, compared without regard to ASCII case where a picture is searched.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "folders.h"
#include "paths.h"

namespace {

// Folders never match; a link counts as what it names, and a dangling
// link counts as a file (opening it fails later, with the usual message).
bool is_directory(const std::string &folder, const struct dirent *entry) {
    if (entry->d_type == DT_REG) return false;
    if (entry->d_type == DT_DIR) return true;
    struct stat st;
    const std::string path = folder.empty() ? entry->d_name : folder + "/" + entry->d_name;
    if (stat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode);
}

bool ends_with_any(const std::string &lowered, size_t after, const std::vector<std::string> &extensions) {
    for (const std::string &ext : extensions)
        if (lowered.size() >= after + ext.size() && lowered.compare(lowered.size() - ext.size(), ext.size(), ext) == 0)
            return true;
    return false;
}

}  // namespace

std::string platform_native_path(const std::string &stored) {
    std::string path = stored;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

FolderIndex platform_index_folder(const std::string &folder) {
    FolderIndex index;
    index.folder = folder;
    DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
        index.error = errno;
        return index;
    }
    while (const struct dirent *entry = readdir(dir))
        if (!is_directory(folder, entry)) index.files.emplace(ascii_lowercase(entry->d_name), entry->d_name);
    closedir(dir);
    return index;
}

void platform_index_add(FolderIndex &index, const std::string &name) {
    index.files.emplace(ascii_lowercase(name), name);
}

// readdir's order means nothing, so a placed match is always the lowest in
// byte order (std::string compares as unsigned char).
bool platform_find_file(const FolderIndex &index, const std::string &name, FindMode mode,
                        const std::vector<std::string> &extensions, std::string *found) {
    const std::string exact = name + extensions[0];
    const std::string key = ascii_lowercase(mode == FIND_EXACT ? exact : name + "+");
    const std::pair<std::string, std::string> from(key, std::string());
    const std::string *best = nullptr;
    for (auto it = index.files.lower_bound(from); it != index.files.end() && it->first.compare(0, key.size(), key) == 0;
         ++it) {
        const std::string &candidate = it->second;
        if (mode == FIND_EXACT) {
            if (it->first.size() != key.size()) continue;
            if (candidate == exact) {
                best = &candidate;
                break;
            }
        } else if (!ends_with_any(it->first, key.size(), extensions)) {
            continue;
        }
        if (!best || candidate < *best) best = &candidate;
    }
    if (best) *found = *best;
    return best != nullptr;
}

bool platform_list_folder(const std::string &folder, std::vector<FolderEntry> &entries) {
    DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    errno = 0;
    while (const struct dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        PathKind kind = PATH_OTHER;
        // The folder's own listing says what most entries are; a link, or an
        // entry of a file system that does not say, is looked at.
        if (entry->d_type == DT_DIR) {
            kind = PATH_FOLDER;
        } else if (entry->d_type == DT_REG) {
            kind = PATH_FILE;
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            const std::string path = folder.empty() ? name : folder + "/" + name;
            struct stat st;
            if (lstat(path.c_str(), &st) == 0) {
                if (S_ISDIR(st.st_mode))
                    kind = PATH_FOLDER;
                else if (S_ISREG(st.st_mode) ||
                         (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)))
                    kind = PATH_FILE;
            }
        }
        entries.push_back({name, kind});
        errno = 0;
    }
    const int reason = errno;
    closedir(dir);
    errno = reason;
    return reason == 0;
}

std::string platform_file_name_key(const std::string &name) { return name; }
