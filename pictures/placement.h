// placement.h: the placement suffix of a picture file's name. A picture
// that lies on a larger one, X pixels right of and Y pixels below its
// top-left corner, is named STEM+xXyY (ev01+x-8y16.bmp): the extractor
// writes the suffix, the merger reads it back to place a delta on its base,
// and repacking reads it to rebuild the mask.
#pragma once

#include <cstdint>
#include <string>

// "+xXyY", the numbers in decimal with a minus sign where negative.
std::string placement_suffix(int32_t x, int32_t y);

// Reads "+x<int>y<int>" right after `name` at the start of `file_name`, the
// way "%d" reads numbers (blanks skipped, optional sign); whatever follows
// is not looked at. Both numbers must be there and fit 32 bits; otherwise
// (x, y) = (0, 0) and false.
bool parse_placement(const std::string &file_name, const std::string &name, int32_t &x, int32_t &y);

// Whether `stem` (a file name without its extension) ends in a suffix
// spelled exactly as placement_suffix spells it; `base` gets what comes
// before it.
bool split_placement(const std::string &stem, std::string &base, int32_t &x, int32_t &y);
