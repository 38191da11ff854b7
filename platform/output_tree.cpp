// output_tree.cpp: folders made on the way down to an output.
#include "output_tree.h"

#include <cerrno>

#include "platform.h"

namespace {

// Makes one folder, or accepts one that is there already.
bool make_one_folder(const std::string &path) {
    if (platform_make_folder(path)) return true;
    const int reason = errno;
    if (platform_path_kind(path) == PATH_FOLDER) return true;
    errno = reason == EEXIST ? ENOTDIR : reason;
    return false;
}

}  // namespace

bool make_folders(const std::string &path) {
    if (path.empty() || platform_path_kind(path) == PATH_FOLDER) return true;
    for (size_t at = 1; at < path.size(); ++at) {
        // Every folder on the way down; a drive ("C:") or the root is there already.
        if (!is_path_separator(path[at]) || is_path_separator(path[at - 1]) || path[at - 1] == ':') continue;
        if (!make_one_folder(path.substr(0, at))) return false;
    }
    return make_one_folder(path);
}

bool make_parent_folders(const std::string &root, const std::string &relative, std::string &failed) {
    for (size_t at = 0; at < relative.size(); ++at) {
        if (!is_path_separator(relative[at]) || at == 0 || is_path_separator(relative[at - 1])) continue;
        const std::string folder = join_path(root, relative.substr(0, at));
        if (!make_one_folder(folder)) {
            failed = folder;
            return false;
        }
    }
    return true;
}
