// folders.h: what a folder holds: its listing, the search for a picture's
// file by name, and the keys under which the system takes two spellings of
// a name for one file.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files.h"

// An archive entry name as a path of this system: archives were made on
// Windows, so a stored '\' is a folder separator here.
std::string platform_native_path(const std::string &stored);

// The file names of a folder, listed once so that a run's many searches do
// not each read the whole folder. The caller keeps it true: every file it
// creates there it adds with platform_index_add. Where the system's own
// search is indexed (Windows), the system is asked, and the list holds only
// the files the run added (which the disk may not show yet).
struct FolderIndex {
    std::string folder;  // "" for the current directory
    int error = 0;       // errno when the folder cannot be read; it then holds nothing
    // Of several placed matches, the one the system's search returns first
    // (Windows; the classic merger's way) rather than the lowest in byte order.
    bool system_order = false;
    // The files listed are all the search looks at (a list a run made of its
    // own outputs): Windows then does not ask the system either.
    bool listed_only = false;
    // (key, name): POSIX keys are the names in ASCII lower case, Windows keys
    // platform_file_name_key's; folders are left out.
    std::set<std::pair<std::string, std::string>> files;
};
FolderIndex platform_index_folder(const std::string &folder);
void platform_index_add(FolderIndex &index, const std::string &name);

// Searches the folder for a picture file named after `name`:
//   FIND_EXACT:  name + extensions[0]
//   FIND_PLACED: a name that starts with name + "+" and ends in one of
//                `extensions` (lower case)
// Names match without regard to case (POSIX: ASCII letters; Windows: as the
// file system compares them). Of several exact matches the one equal byte
// for byte wins. Of several placed matches the lowest in unsigned byte order
// wins (of the names as handed out: UTF-8 in kegkit), on every system; on
// Windows with `system_order`, the first the system's search returns.
// Sets *found to the file's name as the folder holds it, without the folder.
enum FindMode { FIND_EXACT, FIND_PLACED };
bool platform_find_file(const FolderIndex &index, const std::string &name, FindMode mode,
                        const std::vector<std::string> &extensions, std::string *found);

// The entries of a folder, "." and ".." left out, each with what it names:
// PATH_FILE for a file or a link to one, PATH_FOLDER for a folder (not a
// link to one), PATH_OTHER for the rest. False with errno set when the
// folder cannot be listed.
struct FolderEntry {
    std::string name;
    PathKind kind;
};
bool platform_list_folder(const std::string &folder, std::vector<FolderEntry> &entries);

// A key under which two spellings of one entry's name compare equal: the
// name itself where names are case-sensitive (POSIX); on Windows the name
// in upper case as the file system compares names.
std::string platform_file_name_key(const std::string &name);
