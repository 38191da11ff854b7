// bmp_image.h: whole BMP file images in memory, to and from Picture
// records, for the conversions to and from PNG. Unlike read_bmp, both readers
// say why they refuse a file: decode_bmp_image takes only the forms the kit's
// own writer and the classic programs use (extract reads archive entries
// with it); read_bmp_picture takes every form that image editors write.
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
// The same checks, and the file's pixels seen where they lie: rows `stride`
// apart from the first stored one, bottom-up unless `top_down`; an 8-bit
// file's colour table as it is stored (blue, green, red and a fourth byte).
bool view_bmp_image(const uint8_t *file, size_t size, PixelView &view, bool &top_down, std::string &error);

// How read_bmp_picture takes the fourth bytes of a 32-bit BI_RGB file.
enum BmpAlphaRule {
    BMP_ALPHA_KEPT,         // alpha, always: where the kit knows it is (its own composed pictures)
    BMP_ZERO_ALPHA_OPAQUE,  // alpha, unless every one is 0: then the picture is opaque, as browsers read it
};

// What read_bmp_picture found in a file's headers.
struct BmpForm {
    uint32_t header_size = 0;  // 12 (OS/2 1.x), 16 to 64 (OS/2 2.x), 40, 52, 56, 108 or 124
    uint32_t bit_count = 0;
    uint32_t compression = 0;  // BI_RGB 0, BI_RLE8 1, BI_RLE4 2, BI_BITFIELDS 3, BI_ALPHABITFIELDS 6
    bool top_down = false;
    // The file's bytes are the picture as the classic programs and
    // decode_bmp_image read them: no compression, 8, 24 or 32 bits, a header
    // of 40 bytes or more, and no alpha made opaque.
    bool plain = false;
    // Set when the file is refused for a pixel whose colour index lies past its table.
    bool colour_missing = false;
};

// Takes a whole BMP file image as a picture: BI_RGB at 1, 2, 4, 8, 16 (5-5-5),
// 24 and 32 bits, BI_RLE8, BI_RLE4, BI_BITFIELDS and BI_ALPHABITFIELDS at 16
// and 32 bits (masks of contiguous bits; alpha where a mask gives it), under
// OS/2 1.x and 2.x headers and Windows headers of 40, 52, 56, 108 and 124
// bytes, bottom-up or top-down. 1 to 8 bits give PICTURE_INDEXED with the
// colour table that lies between the headers and the pixels (as many entries
// as the header says, all 2^bits when it says 0, as far as the table goes),
// and are refused when a pixel uses an index past it; 16 bits give
// PICTURE_RGB, or PICTURE_RGBA with an alpha mask; 24 bits PICTURE_RGB; 32
// bits PICTURE_RGBA (alpha 255 where there is none). A field of n bits is
// scaled to 8 by round(v x 255 / (2^n - 1)). Run-length pixels that no run
// gives (after a delta, an early end of line or of the picture) are index 0.
// Otherwise returns false with a short lower-case reason.
bool read_bmp_picture(const uint8_t *file, size_t size, BmpAlphaRule alpha, Picture &out, BmpForm &form,
                      std::string &error);

// Whether a file starts as a BMP file whose headers can be read: "BM", and an
// information header of a size read_bmp_picture knows, whole.
bool has_bmp_file_header(const uint8_t *file, size_t size);

// The BMP file that write_bmp writes for `picture`: 24 bits for RGB, 32 for
// RGBA, 8 with the picture's palette_count entries for INDEXED (all 256 when
// the count is 0). A shorter colour table says its length in biClrUsed.
void encode_bmp_image(const Picture &picture, std::vector<uint8_t> &file);
