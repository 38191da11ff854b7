// mask_compose_fuzzer.cpp: compose_with_mask on a picture and a mask cut
// from one input at the point the first two bytes give, and the same
// composition as red-first rows from the top, against its pixels.
#include <vector>

#include "fuzz_support.h"
#include "mask_compose.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const ScratchFolder scratch;
    size_t split = static_cast<size_t>(data[0]) << 8 | data[1];
    data += 2;
    size -= 2;
    if (split > size) split = size;
    // Exact-size copies, so that any read past either image is caught.
    const std::vector<uint8_t> picture(data, data + split), mask(data + split, data + size);
    try {
        if (compose_with_mask(picture.data(), picture.size(), mask.data(), mask.size(), "out.bmp")) {
            FUZZ_ASSERT(fuzz_file_size("out.bmp") >= 54);
        } else {
            FUZZ_ASSERT(fuzz_file_size("out.bmp") == -1);
        }
    } catch (const FatalExit &) {
    }
    PixelBuffer bgra;
    uint32_t width = 0, height = 0;
    const bool composes = composed_size(picture.data(), picture.size(), width, height);
    FUZZ_ASSERT(compose_mask_pixels(picture.data(), picture.size(), mask.data(), mask.size(), bgra) == composes);
    if (!composes || width == 0 || height == 0) return 0;
    FUZZ_ASSERT(bgra.width == width && bgra.height == height);
    std::vector<uint8_t> rgba(size_t{width} * height * 4);
    ComposeTarget target;
    target.pixels = rgba.data();
    target.stride = size_t{width} * 4;
    target.top_down = true;
    target.order = COMPOSED_RGBA;
    FUZZ_ASSERT(compose_mask_into(picture.data(), picture.size(), mask.data(), mask.size(), target));
    for (size_t y = 0; y < height; ++y) {
        const uint8_t *top = rgba.data() + y * target.stride;
        const uint8_t *bottom = bgra.pixels.get() + (height - 1 - y) * target.stride;
        for (size_t x = 0; x < 4 * size_t{width}; x += 4)
            FUZZ_ASSERT(top[x] == bottom[x + 2] && top[x + 1] == bottom[x + 1] && top[x + 2] == bottom[x] &&
                        top[x + 3] == bottom[x + 3]);
    }
    return 0;
}
