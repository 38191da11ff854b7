// bmp_image.h: whole BMP file images in memory, to and from Picture
// records, for the conversions to and from PNG. Unlike read_bmp, the parser is
// strict: it takes only files it can convert without loss and says why not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bmp.h"

// Takes a whole BMP file image as a picture if it converts without loss:
// "BM", an information header of 40 bytes or more, 1 plane, no compression
// (BI_RGB), 8, 24 or 32 bits per pixel (indexed, RGB, RGBA), width > 0,
// height != 0 (negative: rows stored top-down, returned bottom-up), all rows
// inside the file; at 8 bits the colour table's biClrUsed entries (256 when
// 0) as far as the file holds them before the pixels. Otherwise returns
// false with a short lower-case reason ("compressed BMP", "16-bit BMP",
// "shorter than its rows", "not a BMP file", ...).
bool decode_bmp_image(const uint8_t *file, size_t size, Picture &out, std::string &error);

// The BMP file that write_bmp writes for `picture`: 24 bits for RGB, 32 for
// RGBA, 8 with the picture's palette_count entries for INDEXED (all 256 when
// the count is 0).
void encode_bmp_image(const Picture &picture, std::vector<uint8_t> &file);
