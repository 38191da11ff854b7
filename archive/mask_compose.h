// mask_compose.h: a 24-bit picture and an 8-bit mask, both complete BMP file
// images, into one 32-bit picture whose alpha is 255 minus the red byte of
// each mask pixel's palette entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "picture.h"

// Writes the composed picture under `output_name`. Returns false, writing
// nothing, for a picture that is shorter than its headers, whose rows run
// past its bytes, whose width is negative, or whose 32-bit form would not
// fit a BMP. Mask bytes and palette entries outside the mask read as alpha 255.
bool compose_with_mask(const uint8_t *picture, size_t picture_size, const uint8_t *mask, size_t mask_size,
                       const std::string &output_name);

// The same composition into memory, without writing: false for a bad
// picture. `result` gets 4 bytes per pixel and rows of width x 4 bytes; its
// buffer is reused when it is large enough.
bool compose_mask_pixels(const uint8_t *picture, size_t picture_size, const uint8_t *mask, size_t mask_size,
                         PixelBuffer &result);

// The order of a composed pixel's bytes.
enum ComposedOrder {
    COMPOSED_BGRA,  // as a 32-bit BMP file holds them
    COMPOSED_RGBA,
};

// Where compose_mask_into writes: rows of width x 4 bytes, `stride` bytes
// apart, the picture's bottom row first (as in a BMP file) or its top row.
struct ComposeTarget {
    uint8_t *pixels = nullptr;
    size_t stride = 0;
    bool top_down = false;
    ComposedOrder order = COMPOSED_BGRA;
};

// The composed picture's width and height, without composing it; false for
// a picture that compose_mask_pixels refuses (the mask plays no part).
bool composed_size(const uint8_t *picture, size_t picture_size, uint32_t &width, uint32_t &height);

// The composition into `target`, which holds the rows that composed_size
// gives; false, writing nothing, for a picture it refuses.
bool compose_mask_into(const uint8_t *picture, size_t picture_size, const uint8_t *mask, size_t mask_size,
                       const ComposeTarget &target);
