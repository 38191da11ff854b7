// picture.cpp: views of pictures.
#include "picture.h"

PixelView picture_view(const Picture &picture) {
    PixelView view = buffer_view(picture.buffer);
    // Bytes per pixel comes from the kind rather than the buffer: indexed is 1, RGB is 3, and
    // anything else is 4.
    view.bytes_per_pixel = picture.kind == PICTURE_INDEXED ? 1 : picture.kind == PICTURE_RGB ? 3 : 4;
    // The view points into the picture's own palette array, so it is valid only while the picture
    // lives.
    view.palette = picture.palette;
    view.palette_count = picture.palette_count;
    return view;
}

// The palette stays null and its count zero.
PixelView buffer_view(const PixelBuffer &buffer) {
    PixelView view;
    view.pixels = buffer.pixels.get();
    view.width = buffer.width;
    view.height = buffer.height;
    view.bytes_per_pixel = static_cast<uint32_t>(buffer.bytes_per_pixel);
    view.stride = static_cast<size_t>(buffer.stride);
    return view;
}
