// folders_windows.cpp: folders on Windows, searched with the system's own
// FindFirstFileW, whose index the file system keeps: a run's searches need
// no listing of their own.
#include <cerrno>
#include <cwchar>

#include "folders.h"
#include "windows_system.h"

namespace {

bool same_ignoring_case(const wchar_t *a, const wchar_t *b, size_t n) {
    return n == 0 || CompareStringOrdinal(a, static_cast<int>(n), b, static_cast<int>(n), TRUE) == CSTR_EQUAL;
}

// The search's own matching also looks at short 8.3 aliases and treats '*'
// and '?' in the name as wildcards; only what matches the name as a literal
// counts, and folders never do.
bool accepted(const std::wstring &found, bool folder, const std::wstring &name, FindMode mode,
              const std::vector<std::string> &extensions) {
    if (folder) return false;
    if (mode == FIND_EXACT) {
        const std::wstring exact = name + to_system_name(extensions[0]);
        return found.size() == exact.size() && same_ignoring_case(found.data(), exact.data(), exact.size());
    }
    const std::wstring prefix = name + L"+";
    if (found.size() < prefix.size() || !same_ignoring_case(found.data(), prefix.data(), prefix.size())) return false;
    for (const std::string &e : extensions) {
        const std::wstring ext = to_system_name(e);
        if (found.size() >= prefix.size() + ext.size() &&
            same_ignoring_case(found.data() + found.size() - ext.size(), ext.data(), ext.size()))
            return true;
    }
    return false;
}

// The candidate kept of those seen so far: the first, where the first
// seen is taken, else the lowest in byte order.
void consider(const std::string &candidate, bool take_first, bool &have, std::string &best) {
    if (have && (take_first || !(candidate < best))) return;
    best = candidate;
    have = true;
}

}  // namespace

std::string platform_native_path(const std::string &stored) { return stored; }

// The system's search is indexed by the file system itself; the list holds
// only the files a run adds, which may still be on their way to the disk.
FolderIndex platform_index_folder(const std::string &folder) {
    FolderIndex index;
    index.folder = folder;
    if (!folder.empty()) {
        const DWORD attributes = GetFileAttributesW(to_system_name(folder).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            index.error = errno_of_windows_error(GetLastError());
        else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            index.error = ENOTDIR;
    }
    return index;
}

void platform_index_add(FolderIndex &index, const std::string &name) {
    index.files.emplace(platform_file_name_key(name), name);
}

bool platform_find_file(const FolderIndex &index, const std::string &name, FindMode mode,
                        const std::vector<std::string> &extensions, std::string *found) {
    const bool take_first = mode == FIND_EXACT || index.system_order;
    const std::string where = index.folder.empty() ? "" : index.folder + "\\";
    const std::string pattern = where + (mode == FIND_EXACT       ? name + extensions[0]
                                         : extensions.size() == 1 ? name + "+*" + extensions[0]
                                                                  : name + "+*");
    const std::wstring wide_name = to_system_name(name);
    bool have = false;
    std::string best;
    WIN32_FIND_DATAW entry;
    HANDLE search = index.listed_only ? INVALID_HANDLE_VALUE : FindFirstFileW(to_system_name(pattern).c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!accepted(entry.cFileName, entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, wide_name, mode,
                          extensions))
                continue;
            consider(from_system_name(entry.cFileName, wcslen(entry.cFileName)), take_first, have, best);
        } while (!(have && take_first) && FindNextFileW(search, &entry));
        FindClose(search);
    }
    // Files this run added that the disk may not show yet.
    for (const auto &[key, added] : index.files)
        if (!(have && take_first) && accepted(to_system_name(added), false, wide_name, mode, extensions))
            consider(added, take_first, have, best);
    if (have) *found = best;
    return have;
}

bool platform_list_folder(const std::string &folder, std::vector<FolderEntry> &entries) {
    const std::string pattern = (folder.empty() ? std::string(".") : folder) + "\\*";
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(to_system_name(pattern).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        errno = platform_path_kind(folder) == PATH_FILE ? ENOTDIR : errno_of_windows_error(GetLastError());
        return false;
    }
    do {
        const std::string name = from_system_name(entry.cFileName, wcslen(entry.cFileName));
        if (name == "." || name == "..") continue;
        const DWORD attributes = entry.dwFileAttributes;
        PathKind kind = PATH_FILE;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            kind = attributes & FILE_ATTRIBUTE_REPARSE_POINT ? PATH_OTHER : PATH_FOLDER;
        entries.push_back({name, kind});
    } while (FindNextFileW(search, &entry));
    const DWORD ended = GetLastError();
    FindClose(search);
    if (ended != ERROR_NO_MORE_FILES) {
        errno = EIO;
        return false;
    }
    return true;
}

// Upper case by the file system's rules, as names are matched on the disk.
std::string platform_file_name_key(const std::string &name) {
    std::wstring wide = to_system_name(name);
    if (!wide.empty())
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()), wide.data(),
                      static_cast<int>(wide.size()), nullptr, nullptr, 0);
    return from_system_name(wide);
}
