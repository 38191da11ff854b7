// bmp_image.cpp: BMP file images in memory, to and from Picture records.
#include "bmp_image.h"

#include <cstring>
#include <new>

#include "byte_order.h"

namespace {

// Size of the BMP file header; the information header starts at this offset, and its first four
// bytes give its size.
constexpr uint32_t FILE_HEADER_SIZE = 14;

// Stores the reason and returns false, so each check can refuse in one line.
bool refuse(std::string &error, const char *reason) {
    error = reason;
    return false;
}

}  // namespace

// Reads the file header and the first 40 bytes of the information header, checks them, then points
// the view into `file` without copying, so `file` must stay alive while the view is used.
bool view_bmp_image(const uint8_t *file, size_t size, PixelView &view, bool &top_down, std::string &error) {
    if (size < 2 || file[0] != 'B' || file[1] != 'M') return refuse(error, "not a BMP file");
    // Reading stops at colours_used (bytes 46 to 49), so 54 bytes are enough for every fixed field
    // read below.
    if (size < FILE_HEADER_SIZE + 40) return refuse(error, "truncated header");
    const uint32_t info_size = read_le32(file + 14);
    if (info_size < 40) return refuse(error, "unsupported BMP header");
    // Computed in 64 bits so an info_size near 2^32 cannot wrap past `size`.
    const uint64_t table_start = uint64_t{FILE_HEADER_SIZE} + info_size;
    if (table_start > size) return refuse(error, "truncated header");

    const uint32_t offset = read_le32(file + 10);
    const int64_t width = read_le32s(file + 18);
    const int64_t raw_height = read_le32s(file + 22);
    const uint16_t planes = read_le16(file + 26);
    const uint16_t bit_count = read_le16(file + 28);
    const uint32_t compression = read_le32(file + 30);
    const uint32_t colours_used = read_le32(file + 46);

    if (planes != 1) return refuse(error, "bad plane count");
    // Compression 3 and 6 are the bit-field forms; they get their own reason so they are not
    // reported as compressed.
    if (compression == 3 || compression == 6) return refuse(error, "bit-field BMP");
    if (compression != 0) return refuse(error, "compressed BMP");
    if (bit_count != 8 && bit_count != 24 && bit_count != 32) {
        error = std::to_string(bit_count) + "-bit BMP";
        return false;
    }
    // width is read signed, so a stored negative width is refused here rather than turned into a
    // huge size.
    if (width <= 0 || raw_height == 0) return refuse(error, "bad dimensions");

    // Taking the magnitude in int64 keeps -(-2^31) from overflowing.
    const uint64_t height = static_cast<uint64_t>(raw_height < 0 ? -raw_height : raw_height);
    const uint64_t bytes_per_pixel = bit_count / 8;
    const uint64_t row_bytes = static_cast<uint64_t>(width) * bytes_per_pixel;
    // Rows are padded to a multiple of 4 bytes; for example, width 5 at 24 bits gives row_bytes 15
    // and stride 16.
    const uint64_t stride = (row_bytes + 3) & ~uint64_t{3};
    if (stride > BMP_MAX_BUFFER || stride * height > BMP_MAX_BUFFER) return refuse(error, "picture too large");
    const uint64_t image_size = stride * height;
    // Keeps the pixels from overlapping the headers, and keeps offset - table_start below from
    // going negative.
    if (offset < table_start) return refuse(error, "bad pixel offset");
    // The sum is taken in 64 bits, so all height rows must lie whole inside the file.
    if (offset + image_size > size) return refuse(error, "shorter than its rows");

    view = PixelView();
    if (bit_count == 8) {
        // 0 or an oversized count means the full table. The result is then clipped to the 4-byte
        // entries that fit before the pixels: with table_start 54 and offset 118, only 16 entries
        // remain.
        uint64_t entries =
            (colours_used == 0 || colours_used > BMP_PALETTE_ENTRIES) ? BMP_PALETTE_ENTRIES : colours_used;
        if (entries > (offset - table_start) / 4) entries = (offset - table_start) / 4;
        view.palette = file + table_start;
        view.palette_count = static_cast<uint32_t>(entries);
    }
    view.pixels = file + offset;
    view.width = static_cast<uint32_t>(width);
    view.height = static_cast<uint32_t>(height);
    view.bytes_per_pixel = static_cast<uint32_t>(bytes_per_pixel);
    view.stride = static_cast<size_t>(stride);
    top_down = raw_height < 0;
    return true;
}

// Checks the file through view_bmp_image, then copies it into an owned Picture whose rows are
// always bottom-up; out is assigned only on success.
bool decode_bmp_image(const uint8_t *file, size_t size, Picture &out, std::string &error) {
    PixelView view;
    bool top_down;
    if (!view_bmp_image(file, size, view, top_down, error)) return false;
    Picture picture;
    // The stored table's blue, green and red; the fourth bytes cleared.
    for (uint32_t i = 0; i < view.palette_count; ++i) std::memcpy(picture.palette + i * 4, view.palette + i * 4, 3);
    picture.palette_count = view.palette_count;
    // 1 byte per pixel becomes indexed, 3 becomes RGB, and 4 becomes RGBA.
    picture.kind = view.bytes_per_pixel == 1 ? PICTURE_INDEXED : view.bytes_per_pixel == 3 ? PICTURE_RGB : PICTURE_RGBA;

    const size_t row_bytes = size_t{view.width} * view.bytes_per_pixel;
    const size_t image_size = view.stride * view.height;
    PixelBuffer &buffer = picture.buffer;
    // The nothrow form turns a failed allocation into a refusal instead of an exception.
    buffer.pixels.reset(new (std::nothrow) uint8_t[image_size]);
    if (!buffer.pixels) return refuse(error, "out of memory");
    for (size_t row = 0; row < view.height; ++row) {
        // With height 3, stored row 2 becomes row 0.
        const size_t from = top_down ? view.height - 1 - row : row;  // top-down files are stored flipped
        uint8_t *target = buffer.pixels.get() + row * view.stride;
        std::memcpy(target, view.pixels + from * view.stride, row_bytes);
        // Clears the padding bytes, such as the one byte when stride is 16 and row_bytes is 15.
        std::memset(target + row_bytes, 0, view.stride - row_bytes);
    }
    buffer.width = view.width;
    buffer.height = view.height;
    buffer.bytes_per_pixel = static_cast<int32_t>(view.bytes_per_pixel);
    buffer.stride = static_cast<int32_t>(view.stride);
    buffer.size = static_cast<int32_t>(image_size);
    out = std::move(picture);
    return true;
}

// build_bmp_file gives a head and the pixel bytes; they are joined into `file`, and the colour
// count is then patched in the copied head.
void encode_bmp_image(const Picture &picture, std::vector<uint8_t> &file) {
    const PixelBuffer &buffer = picture.buffer;
    const uint32_t bytes_per_pixel = picture.kind == PICTURE_INDEXED ? 1 : picture.kind == PICTURE_RGB ? 3 : 4;
    BmpFileParts parts;
    build_bmp_file(buffer.pixels.get(), buffer.size, buffer.width, buffer.height, bytes_per_pixel,
                   picture.palette_count, picture.palette, 0, parts);
    file.resize(parts.head_size + parts.pixels_size);
    std::memcpy(file.data(), parts.head, parts.head_size);
    // write_bmp leaves biClrUsed 0 (256 colours) for the classic programs' files.
    if (picture.kind == PICTURE_INDEXED && picture.palette_count > 0 && picture.palette_count < BMP_PALETTE_ENTRIES)
        write_le32(file.data() + 46, picture.palette_count);
    // Skipped when there are no pixel bytes, so parts.pixels is not read.
    if (parts.pixels_size) std::memcpy(file.data() + parts.head_size, parts.pixels, parts.pixels_size);
}
