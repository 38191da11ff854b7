// bmp_image_fuzzer.cpp: read_bmp_picture on any file (the first byte's low
// bit chooses the alpha rule) must not crash, leak or read past the file; a
// picture it reads must be whole and sound (padding zero, every index inside
// its table), read as decode_bmp_image reads it where its form is plain, and
// come back with the same pixels from the BMP file the kit writes of it.
#include <cstring>
#include <vector>

#include "bmp_image.h"
#include "fuzz_support.h"

namespace {

// The pixels a header asks for, at up to 4 bytes each, before any is read:
// large pictures only spend the fuzzer's time (the reader's own limit is
// tried by the unit tests).
uint64_t asked_bytes(const uint8_t *data, size_t size) {
    if (size < 26) return 0;
    const uint32_t info = data[14] | data[15] << 8 | data[16] << 16 | uint32_t{data[17]} << 24;
    auto s32 = [&](size_t at) {
        const int64_t v =
            static_cast<int32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t{data[at + 3]} << 24);
        return static_cast<uint64_t>(v < 0 ? -v : v);
    };
    if (info == 12) return static_cast<uint64_t>(data[18] | data[19] << 8) * (data[20] | data[21] << 8) * 4;
    return s32(18) * s32(22) * 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const BmpAlphaRule rule = data[0] & 1 ? BMP_ALPHA_KEPT : BMP_ZERO_ALPHA_OPAQUE;
    ++data;
    --size;
    if (asked_bytes(data, size) > FUZZ_MAX_PICTURE_BYTES) return 0;
    Picture p;
    BmpForm form;
    std::string error;
    if (!read_bmp_picture(data, size, rule, p, form, error)) {
        FUZZ_ASSERT(!error.empty());
        return 0;
    }
    const PixelBuffer &b = p.buffer;
    const uint32_t bpp = p.kind == PICTURE_INDEXED ? 1 : p.kind == PICTURE_RGB ? 3 : 4;
    FUZZ_ASSERT(b.width > 0 && b.height > 0 && static_cast<uint32_t>(b.bytes_per_pixel) == bpp);
    FUZZ_ASSERT(static_cast<uint64_t>(b.stride) == ((uint64_t{b.width} * bpp + 3) & ~uint64_t{3}));
    FUZZ_ASSERT(static_cast<uint64_t>(b.size) == uint64_t{b.height} * static_cast<uint64_t>(b.stride));
    FUZZ_ASSERT(p.palette_count <= BMP_PALETTE_ENTRIES);
    for (uint32_t y = 0; y < b.height; ++y) {
        const uint8_t *row = b.pixels.get() + size_t{y} * static_cast<size_t>(b.stride);
        for (size_t x = size_t{b.width} * bpp; x < static_cast<size_t>(b.stride); ++x) FUZZ_ASSERT(row[x] == 0);
        for (uint32_t x = 0; x < b.width && p.kind == PICTURE_INDEXED; ++x) FUZZ_ASSERT(row[x] < p.palette_count);
    }
    if (form.plain) {
        Picture q;
        FUZZ_ASSERT(decode_bmp_image(data, size, q, error));
        FUZZ_ASSERT(q.kind == p.kind && q.palette_count == p.palette_count && q.buffer.size == b.size);
        FUZZ_ASSERT(std::memcmp(q.buffer.pixels.get(), b.pixels.get(), static_cast<size_t>(b.size)) == 0);
        FUZZ_ASSERT(std::memcmp(q.palette, p.palette, sizeof p.palette) == 0);
    }
    std::vector<uint8_t> file;
    encode_bmp_image(p, file);
    Picture back;
    BmpForm back_form;
    FUZZ_ASSERT(read_bmp_picture(file.data(), file.size(), BMP_ALPHA_KEPT, back, back_form, error));
    FUZZ_ASSERT(back_form.plain && back.kind == p.kind && back.palette_count == p.palette_count);
    FUZZ_ASSERT(std::memcmp(back.buffer.pixels.get(), b.pixels.get(), static_cast<size_t>(b.size)) == 0);
    return 0;
}
