// picture.h: a picture in memory, the one layout every job of the kit
// works in: that of a BMP file's pixel data. Rows run from the bottom of
// the picture up, each `stride` bytes long (width x bytes per pixel, padded
// to a multiple of 4); a pixel is blue, green, red, and alpha (straight, not
// premultiplied) at 4 bytes; at 1 byte it is an index into a colour table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffers.h"

// The largest pixel buffer the kit makes or reads: a BMP file's sizes are
// signed 32-bit.
constexpr int64_t BMP_MAX_BUFFER = INT32_MAX;
// No picture file the kit reads needs to be much larger than that.
constexpr uint64_t PICTURE_FILE_LIMIT = uint64_t{BMP_MAX_BUFFER} + (uint64_t{1} << 26);
constexpr uint32_t BMP_PALETTE_ENTRIES = 256;

// The pixels of a picture. `capacity` is the size of the buffer, which a
// caller may reuse for the next picture while it is large enough.
struct PixelBuffer {
    LargeBuffer pixels;
    size_t capacity = 0;
    int32_t size = 0;  // height x stride
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t bytes_per_pixel = 0;
    int32_t stride = 0;
};

enum PictureKind {
    PICTURE_RGB,      // 3 bytes per pixel: blue, green, red
    PICTURE_RGBA,     // 4 bytes per pixel: blue, green, red, alpha
    PICTURE_INDEXED,  // 1 byte per pixel: an index into `palette`
};

// A decoded picture with what its bytes mean; padding bytes are zero.
struct Picture {
    PixelBuffer buffer;
    PictureKind kind = PICTURE_RGB;
    uint8_t palette[BMP_PALETTE_ENTRIES * 4] = {};  // PICTURE_INDEXED: blue, green, red, 0
    uint32_t palette_count = 0;                     // entries that count; the rest are zero
};

// A view of pixels in this layout, owned elsewhere; `palette` holds
// palette_count entries of 4 bytes (blue, green, red, unused).
struct PixelView {
    const uint8_t *pixels = nullptr;
    uint32_t width = 0, height = 0, bytes_per_pixel = 0;
    size_t stride = 0;
    const uint8_t *palette = nullptr;
    uint32_t palette_count = 0;
};

// The view of a decoded picture, and of bare pixels (no colour table).
PixelView picture_view(const Picture &picture);
PixelView buffer_view(const PixelBuffer &buffer);
