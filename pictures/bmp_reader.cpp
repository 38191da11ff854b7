// bmp_reader.cpp: read_bmp. Uses bfOffBits, biWidth, biHeight and
// biBitCount; no other field is looked at. Rows come back bottom-up.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bmp.h"
#include "byte_order.h"
#include "fatal.h"
#include "file_util.h"
#include "platform.h"

namespace {

// True only when `flags` rejects this exact depth; other depths, such as 1 or 4 bits, are never
// refused here.
bool depth_refused(uint16_t bit_count, uint32_t flags) {
    return ((flags & BMP_IN_REJECT_8) && bit_count == 8) || ((flags & BMP_IN_REJECT_16) && bit_count == 16) ||
           ((flags & BMP_IN_REJECT_24) && bit_count == 24) || ((flags & BMP_IN_REJECT_32) && bit_count == 32);
}

// Reverses the order of the rows in place.
void flip_rows(uint8_t *pixels, uint64_t height, uint64_t stride) {
    // A scratch row that holds one row during each swap.
    std::vector<uint8_t> row(static_cast<size_t>(stride));
    // Swaps rows from both ends toward the middle. For height 4 it swaps (0,3) and (1,2); for
    // height 5 it leaves row 2 in place. height must be at least 1, or j wraps.
    for (uint64_t i = 0, j = height - 1; i < j; ++i, --j) {
        uint8_t *a = pixels + i * stride;
        uint8_t *b = pixels + j * stride;
        std::memcpy(row.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, row.data(), stride);
    }
}

}  // namespace

// Returns a status instead of exiting. detail holds errno for BMP_CANNOT_OPEN and the bit count
// for BMP_REFUSED_DEPTH.
BmpLoadStatus load_bmp(const std::string &name, PixelBuffer &picture, uint32_t flags, int &detail) {
    const int fd = platform_open(name, OPEN_READ_FLAGS, 0);
    if (fd == -1) {
        detail = errno;
        return BMP_CANNOT_OPEN;
    }
    const ScopedFile file(fd);
    // The header starts zeroed, so bytes a short file lacks read as 0.
    uint8_t header[BMP_HEADER_SIZE] = {};
    platform_read(fd, header, sizeof header);

    const uint16_t bit_count = read_le16(header + 28);
    if (depth_refused(bit_count, flags)) {
        detail = bit_count;
        return BMP_REFUSED_DEPTH;
    }
    const uint32_t offset = read_le32(header + 10);
    const int32_t raw_width = read_le32s(header + 18);
    const int32_t raw_height = read_le32s(header + 22);
    // llabs on long long makes the magnitude of -2^31 representable, and a negative width is taken
    // as its magnitude.
    const uint64_t width = static_cast<uint64_t>(std::llabs(static_cast<long long>(raw_width)));
    const uint64_t height = static_cast<uint64_t>(std::llabs(static_cast<long long>(raw_height)));
    // Depths below 8 give 0 and 16 gives 2.
    const uint64_t bytes_per_pixel = bit_count / 8;
    const uint64_t stride = (width * bytes_per_pixel + 3) & ~uint64_t{3};
    const uint64_t size = height * stride;  // exact whenever stride passes the test below
    const bool expand = bytes_per_pixel == 1 && (flags & BMP_IN_EXPAND_PALETTE);
    // With expansion, the packed RGB result must also stay within the limit.
    if (stride > BMP_MAX_BUFFER || size > BMP_MAX_BUFFER || (expand && height * width * 3 > BMP_MAX_BUFFER))
        return BMP_TOO_LARGE;

    uint8_t table[BMP_PALETTE_ENTRIES * 4] = {};
    // The full table area is read from where the header read stopped; entries the file lacks stay
    // 0.
    if (bytes_per_pixel == 1) platform_read(fd, table, sizeof table);

    LargeBuffer pixels(new uint8_t[static_cast<size_t>(size)]);
    size_t got = 0;
    // If the seek fails, got stays 0 and every pixel byte is zeroed.
    if (platform_seek(fd, offset)) got = platform_read(fd, pixels.get(), static_cast<size_t>(size));
    std::memset(pixels.get() + got, 0, static_cast<size_t>(size) - got);

    // A one-row picture needs no flip, and height 0 would wrap inside flip_rows.
    if (raw_height < 0 && height > 1 && stride > 0) flip_rows(pixels.get(), height, stride);

    picture.width = static_cast<uint32_t>(width);
    picture.height = static_cast<uint32_t>(height);
    if (expand) {
        // Expanded rows are packed without padding; width 5 gives stride 15, not 16.
        const uint64_t packed = width * 3;
        LargeBuffer rgb(new uint8_t[static_cast<size_t>(height * packed)]);
        // No pixels, no rows to walk: a height of 2^31 must not cost 2^31 steps.
        for (uint64_t j = 0; j < height && width > 0; ++j) {
            const uint8_t *src = pixels.get() + j * stride;
            uint8_t *dst = rgb.get() + j * packed;
            // Each index copies the first three bytes of its table entry, in the stored colour
            // order.
            for (uint64_t x = 0; x < width; ++x) std::memcpy(dst + x * 3, table + src[x] * 4, 3);
        }
        picture.pixels = std::move(rgb);
        picture.bytes_per_pixel = 3;
        picture.stride = static_cast<int32_t>(packed);
        picture.size = static_cast<int32_t>(height * packed);
        return BMP_LOADED;
    }
    picture.pixels = std::move(pixels);
    picture.bytes_per_pixel = static_cast<int32_t>(bytes_per_pixel);
    picture.stride = static_cast<int32_t>(stride);
    picture.size = static_cast<int32_t>(size);
    return BMP_LOADED;
}

// Prints one message chosen by status and then calls fatal_exit. Any status other than the two
// named ones is reported as too large.
void exit_on_bmp_load_error(const std::string &name, BmpLoadStatus status, int detail) {
    if (status == BMP_CANNOT_OPEN) {
        const std::string reason = platform_error_text(detail);
        std::fprintf(stderr, "Could not open %s (%s)\n", name.c_str(), reason.c_str());
    } else if (status == BMP_REFUSED_DEPTH) {
        std::fprintf(stderr, "%s: Unsupported color depth (%d-bit)\n", name.c_str(), detail);
    } else {
        std::fprintf(stderr, "%s: image too large\n", name.c_str());
    }
    fatal_exit();
}

// Loads the file and passes any failure to exit_on_bmp_load_error.
void read_bmp(const std::string &name, PixelBuffer &picture, uint32_t flags) {
    int detail = 0;
    const BmpLoadStatus status = load_bmp(name, picture, flags, detail);
    if (status != BMP_LOADED) exit_on_bmp_load_error(name, status, detail);
}
