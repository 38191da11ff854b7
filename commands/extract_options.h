// extract_options.h: what kegkit extract is asked to do.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "archive_format.h"
#include "name_encoding.h"
#include "png_image.h"

struct ExtractOptions {
    const ArchiveLayout *layout = nullptr;  // null: found for each archive
    std::string output;                     // -o; empty: a folder named after each archive
    bool beside_archive = false;            // dropped on the program: each folder goes beside its input
    bool png = false;
    int png_level = PNG_LEVEL_DEFAULT;  // --png-level
    bool overwrite = false;
    bool verbose = false;
    NameEncoding names = NAMES_AUTO;  // how entry names are read
    unsigned jobs = 1;
    std::vector<std::string> only;
    std::vector<std::string> inputs;  // archives, event tables (evinfo.bin) and game folders
    // For the page: the revision of an archive by its path, where the user
    // chose one, and the archives whose revision kegkit could not find.
    std::map<std::string, const ArchiveLayout *> revisions;
    std::vector<std::string> *undecided = nullptr;
};

// The folder an archive's files go into when no -o names it, and its name
// inside -o DIR when several inputs are extracted: the archive's name
// without its extension (with "_files" added where that leaves it unchanged).
std::string archive_folder_name(const std::string &archive_path);

// Extracts every archive, then merges every event table against the
// pictures of all of them; returns the exit status.
int run_extract(const ExtractOptions &options);
