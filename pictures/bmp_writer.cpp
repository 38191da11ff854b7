// bmp_writer.cpp: write_bmp, with the grey-ramp colour table and the
// conversions that the BMP_OUT_* flags ask for.
#include <cstring>
#include <vector>

#include "bmp.h"
#include "byte_order.h"
#include "file_util.h"

// Offsets 2 and 10 get the file size and the offset of the pixels, both counting the colour table;
// 14 gets the info header's size of 40. The height goes in positive, which marks the rows as
// bottom-up. Compression and image size stay zero from the memset. For example, 3 bytes per pixel
// gives a bit count of 24.
void write_bmp_headers(uint8_t *h, uint32_t palette_length, uint32_t image_length, uint32_t width, uint32_t height,
                       uint32_t bytes_per_pixel) {
    std::memset(h, 0, BMP_HEADER_SIZE);
    h[0] = 'B';
    h[1] = 'M';
    write_le32(h + 2, BMP_HEADER_SIZE + palette_length + image_length);
    write_le32(h + 10, BMP_HEADER_SIZE + palette_length);
    write_le32(h + 14, 40);
    write_le32(h + 18, width);
    write_le32(h + 22, height);
    write_le16(h + 26, 1);
    write_le16(h + 28, static_cast<uint16_t>(bytes_per_pixel * 8));
}

// Entry i is (i, i, i, 0), so an index reads as its own grey level. The value wraps past 255, so
// entries should not exceed 256.
void fill_grey_ramp(uint8_t *table, uint32_t entries) {
    for (uint32_t i = 0; i < entries; ++i) {
        table[i * 4 + 0] = table[i * 4 + 1] = table[i * 4 + 2] = static_cast<uint8_t>(i);
        table[i * 4 + 3] = 0;
    }
}

namespace {

// The file's rows from a buffer laid out as the flags say.
std::vector<uint8_t> convert_rows(const uint8_t *data, uint32_t width, uint32_t height, uint32_t bytes_per_pixel,
                                  uint32_t flags, bool swap_rb) {
    // For example, width 5 at 3 bytes gives row_bytes 15 and stride 16. The source rows are read
    // 15 apart when packed and 16 apart otherwise.
    const uint64_t row_bytes = uint64_t{width} * bytes_per_pixel;
    const uint64_t stride = (row_bytes + 3) & ~uint64_t{3};
    const uint64_t pitch = (flags & BMP_OUT_PACKED_ROWS) ? row_bytes : stride;
    // The vector starts zeroed, so each row's padding bytes are written as zero.
    std::vector<uint8_t> copy(static_cast<size_t>(stride * height));  // padding stays zero
    // A zero width gives a zero stride and an empty copy, so no row is visited.
    for (uint64_t k = 0; k < height && stride > 0; ++k) {
        // Flipping sends source row k to row height - 1 - k of the copy.
        const uint64_t target = (flags & BMP_OUT_FLIP_ROWS) ? height - 1 - k : k;
        uint8_t *row = copy.data() + target * stride;
        if (row_bytes) std::memcpy(row, data + k * pitch, static_cast<size_t>(row_bytes));
        // Byte reversal is defined on whole 4-byte pixels only.
        if ((flags & BMP_OUT_REVERSE_BYTES) && bytes_per_pixel == 4) {
            for (uint64_t x = 0; x < width; ++x) {
                uint8_t *p = row + x * 4;
                // Blue, green, red, alpha becomes alpha, red, green, blue.
                std::swap(p[0], p[3]);
                std::swap(p[1], p[2]);
            }
        }
        // The red-blue swap runs after any reversal, on bytes 0 and 2 of each pixel as they then
        // stand.
        if (swap_rb) {
            for (uint64_t x = 0; x < width; ++x) std::swap(row[x * bytes_per_pixel], row[x * bytes_per_pixel + 2]);
        }
    }
    return copy;
}

}  // namespace

void build_bmp_file(const uint8_t *data, int32_t length, uint32_t width, uint32_t height, uint32_t bytes_per_pixel,
                    uint32_t palette_count, const uint8_t *palette, uint32_t flags, BmpFileParts &parts) {
    const bool swap_rb = (flags & BMP_OUT_SWAP_RB) && bytes_per_pixel >= 3;
    // With no flag that changes bytes, the caller's buffer is written as it is and nothing is
    // copied.
    const bool convert = (flags & (BMP_OUT_FLIP_ROWS | BMP_OUT_PACKED_ROWS | BMP_OUT_REVERSE_BYTES)) || swap_rb;

    // Headers and colour table go out as one block.
    uint8_t *table = parts.head + BMP_HEADER_SIZE;
    // Without a palette, a 1-byte picture gets the grey ramp. A palette replaces only its first
    // entries times 4 bytes, and only those many bytes are written.
    fill_grey_ramp(table, BMP_PALETTE_ENTRIES);
    uint32_t palette_length = 0;
    if (bytes_per_pixel == 1) {
        const uint32_t entries =
            (palette_count == 0 || palette_count > BMP_PALETTE_ENTRIES) ? BMP_PALETTE_ENTRIES : palette_count;
        palette_length = entries * 4;
        if (palette) std::memcpy(table, palette, palette_length);
    }
    // All 256 entries are reversed, including those that are not written.
    if (flags & BMP_OUT_REVERSE_BYTES) {
        for (uint32_t i = 0; i < BMP_PALETTE_ENTRIES; ++i) {
            std::swap(table[i * 4 + 0], table[i * 4 + 3]);
            std::swap(table[i * 4 + 1], table[i * 4 + 2]);
        }
    }
    parts.head_size = BMP_HEADER_SIZE + palette_length;

    parts.converted.clear();
    parts.pixels = data;
    // A negative length writes no pixel bytes.
    parts.pixels_size = length > 0 ? static_cast<size_t>(length) : 0;
    if (convert) {
        parts.converted = convert_rows(data, width, height, bytes_per_pixel, flags, swap_rb);
        parts.pixels = parts.converted.data();
        parts.pixels_size = parts.converted.size();
    }
    // A negative length is written as nothing but still enters bfSize as given.
    const uint32_t header_image_length =
        convert ? static_cast<uint32_t>(parts.pixels_size) : static_cast<uint32_t>(length);
    // The header is written last because the image length it records depends on the conversion.
    write_bmp_headers(parts.head, palette_length, header_image_length, width, height, bytes_per_pixel);
}

// The pixels are written only if the head went out.
bool write_bmp_parts(OutputFile &out, const BmpFileParts &parts, OutputError &error) {
    return write_output(out, parts.head, parts.head_size, error) &&
           write_output(out, parts.pixels, parts.pixels_size, error);
}

// The file is built in memory before the output is opened. A failure to open, write or finish ends
// in exit_on_output_error.
void write_bmp(const std::string &name, const uint8_t *data, int32_t length, uint32_t width, uint32_t height,
               uint32_t bytes_per_pixel, uint32_t palette_count, const uint8_t *palette, uint32_t flags) {
    BmpFileParts parts;
    build_bmp_file(data, length, width, height, bytes_per_pixel, palette_count, palette, flags, parts);
    OutputFile out;
    OutputError error;
    if (!open_direct_output(out, name, error) || !write_bmp_parts(out, parts, error) ||
        !finish_output(out, false, error))
        exit_on_output_error(name, error);
}

void write_bmp(const std::string &name, const uint8_t *data, int32_t length, uint32_t width, uint32_t height,
               uint32_t bytes_per_pixel, uint32_t flags) {
    // With no palette and a count of 0, an 8-bit picture gets all 256 grey-ramp entries.
    write_bmp(name, data, length, width, height, bytes_per_pixel, 0, nullptr, flags);
}
