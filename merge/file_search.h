// file_search.h: finding a picture's bitmap file and its placement offset.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "placement.h"
#include "platform.h"

// Looks in the folder for name + ".bmp", else for a file named name + "+"
// ... ".bmp". On success sets `found` to the file's name and (x, y) to the
// placement its name carries, (0, 0) when it carries none. `folder` is the
// folder's listing (platform_index_folder).
bool find_bitmap(const FolderIndex &folder, const std::string &name, std::string &found, int32_t &x, int32_t &y);

// find_bitmap with PNG files too: name + ".bmp", then name + ".png", then
// the first (as find_bitmap orders them) of name + "+" ... ".bmp" or ".png".
bool find_picture(const FolderIndex &folder, const std::string &name, bool accept_png, std::string &found, int32_t &x,
                  int32_t &y);

// find_picture over several folders as if they were one folder holding all
// their files, a later folder's file replacing an earlier one's of the same
// name: NAME.bmp in the latest folder that has it, then NAME.png likewise,
// then the lowest in byte order of the placed names of every folder.
// `layer` is the folder the file lies in.
bool find_picture_in_layers(std::span<const FolderIndex> layers, const std::string &name, bool accept_png,
                            size_t &layer, std::string &found, int32_t &x, int32_t &y);
