// output_tree.h: the folder a run writes into, and the folders inside it
// that entry names hold.
#pragma once

#include <string>

#include "paths.h"

// Creates `path` and the folders above it as needed. False with errno set
// when a part cannot be made or is not a folder.
bool make_folders(const std::string &path);

// Creates the folders that the relative path `relative` holds below `root`
// (not the last part, which is a file). False with `failed` naming the
// folder that could not be made, and errno set.
bool make_parent_folders(const std::string &root, const std::string &relative, std::string &failed);
