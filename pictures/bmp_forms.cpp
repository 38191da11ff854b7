// bmp_forms.cpp: read_bmp_picture, the BMP files that image editors write:
// every depth, run-length and bit-field pixels, OS/2 and Windows headers.
// Every size comes from a file that may be hostile: each is checked before
// it is used, in 64 bits, and every run is bounded by its row and picture.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "bmp_image.h"
#include "byte_order.h"

namespace {

constexpr uint32_t FILE_HEADER_SIZE = 14;
constexpr uint32_t CORE_HEADER_SIZE = 12;  // OS/2 1.x
constexpr uint32_t OS2_HEADER_MIN = 16, OS2_HEADER_MAX = 64;

enum Compression : uint32_t {
    BI_RGB = 0,
    BI_RLE8 = 1,
    BI_RLE4 = 2,
    BI_BITFIELDS = 3,
    BI_JPEG = 4,
    BI_PNG = 5,
    BI_ALPHABITFIELDS = 6,
};

bool refuse(std::string &error, std::string reason) {
    error = std::move(reason);
    return false;
}

bool windows_header(uint32_t size) { return size == 40 || size == 52 || size == 56 || size == 108 || size == 124; }

bool known_header(uint32_t size) {
    return size == CORE_HEADER_SIZE || windows_header(size) || (size >= OS2_HEADER_MIN && size <= OS2_HEADER_MAX);
}

// One colour channel of a bit-field pixel, scaled to 8 bits by
// round(v x 255 / (2^bits - 1)), the rule of 16-bit PNG channels.
struct Channel {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t bits = 0;
    std::vector<uint8_t> table;  // value -> 8 bits, for fields of up to 16 bits
};

uint8_t scale_field(uint64_t value, uint32_t bits) {
    const uint64_t max = (uint64_t{1} << bits) - 1;
    return static_cast<uint8_t>((value * 255 + max / 2) / max);
}

// False for a mask whose bits are not contiguous.
bool make_channel(uint32_t mask, Channel &c) {
    c.mask = mask;
    if (mask == 0) return true;
    c.shift = static_cast<uint32_t>(std::countr_zero(mask));
    const uint32_t field = mask >> c.shift;
    if ((field & (field + 1)) != 0) return false;
    c.bits = static_cast<uint32_t>(std::popcount(mask));
    if (c.bits <= 16) {
        c.table.resize(size_t{1} << c.bits);
        for (uint32_t v = 0; v < c.table.size(); ++v) c.table[v] = scale_field(v, c.bits);
    }
    return true;
}

inline uint8_t channel_value(const Channel &c, uint32_t pixel) {
    if (c.mask == 0) return 0;
    const uint32_t v = (pixel & c.mask) >> c.shift;
    return c.table.empty() ? scale_field(v, c.bits) : c.table[v];
}

// What the headers say, every field checked.
struct Layout {
    uint32_t info_size = 0;
    bool core = false;  // OS/2 1.x: 16-bit sizes, 3-byte table entries
    bool os2 = false;   // OS/2 2.x: a header size no Windows header has
    uint64_t width = 0, height = 0;
    bool top_down = false;
    uint32_t bits = 0, compression = BI_RGB, colours_used = 0;
    uint32_t masks[4] = {};  // red, green, blue, alpha
    uint64_t table_start = 0, offset = 0;
    uint32_t entry_size = 4;
    bool indexed = false;
    uint32_t out_bpp = 0;  // bytes per pixel of the picture
};

// A field of the information header; 0 where a short OS/2 2.x header ends before it.
uint32_t info_field32(const uint8_t *file, uint32_t info_size, uint32_t at) {
    return at + 4 <= FILE_HEADER_SIZE + info_size ? read_le32(file + at) : 0;
}

bool compression_allowed(uint32_t compression, uint32_t bits) {
    switch (compression) {
        case BI_RGB:
            return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
        case BI_RLE8:
            return bits == 8;
        case BI_RLE4:
            return bits == 4;
        default:  // the bit-field kinds
            return bits == 16 || bits == 32;
    }
}

bool read_layout(const uint8_t *file, size_t size, Layout &l, std::string &error) {
    if (size < 2 || file[0] != 'B' || file[1] != 'M') return refuse(error, "not a BMP file");
    if (size < FILE_HEADER_SIZE + 4) return refuse(error, "truncated header");
    l.info_size = read_le32(file + FILE_HEADER_SIZE);
    if (!known_header(l.info_size))
        return refuse(error, "unsupported BMP header (" + std::to_string(l.info_size) + " bytes)");
    if (size < uint64_t{FILE_HEADER_SIZE} + l.info_size) return refuse(error, "truncated header");
    l.core = l.info_size == CORE_HEADER_SIZE;
    l.os2 = !l.core && !windows_header(l.info_size);
    l.offset = read_le32(file + 10);

    int64_t width, height;
    uint32_t planes;
    if (l.core) {
        width = read_le16(file + 18);
        height = read_le16(file + 20);
        planes = read_le16(file + 22);
        l.bits = read_le16(file + 24);
        l.entry_size = 3;
    } else {
        width = read_le32s(file + 18);
        height = read_le32s(file + 22);
        planes = read_le16(file + 26);
        l.bits = read_le16(file + 28);
        l.compression = info_field32(file, l.info_size, 30);
        l.colours_used = info_field32(file, l.info_size, 46);
    }
    if (planes != 1) return refuse(error, "bad plane count");
    if (l.os2 && l.compression == 3) return refuse(error, "Huffman-coded OS/2 BMP");
    if (l.os2 && l.compression == 4) return refuse(error, "24-bit run-length OS/2 BMP");
    if (l.compression == BI_JPEG) return refuse(error, "JPEG inside a BMP");
    if (l.compression == BI_PNG) return refuse(error, "PNG inside a BMP");
    if (l.compression > BI_ALPHABITFIELDS)
        return refuse(error, "unknown BMP compression " + std::to_string(l.compression));
    if (l.bits != 1 && l.bits != 2 && l.bits != 4 && l.bits != 8 && l.bits != 16 && l.bits != 24 && l.bits != 32)
        return refuse(error, std::to_string(l.bits) + "-bit BMP");
    if (!compression_allowed(l.compression, l.bits)) {
        const bool rle = l.compression == BI_RLE8 || l.compression == BI_RLE4;
        return refuse(error, (rle ? "run-length BMP of " : "bit-field BMP of ") + std::to_string(l.bits) + " bits");
    }
    if (width <= 0 || height == 0) return refuse(error, "bad dimensions");
    l.width = static_cast<uint64_t>(width);
    l.top_down = height < 0;
    l.height = static_cast<uint64_t>(height < 0 ? -height : height);
    const bool rle = l.compression == BI_RLE8 || l.compression == BI_RLE4;
    if (rle && l.top_down) return refuse(error, "top-down run-length BMP");

    l.table_start = uint64_t{FILE_HEADER_SIZE} + l.info_size;
    if (l.compression == BI_BITFIELDS || l.compression == BI_ALPHABITFIELDS) {
        // Behind a 40-byte header come the masks; the larger headers hold them.
        const uint32_t count = l.compression == BI_ALPHABITFIELDS ? 4 : 3;
        if (l.info_size == 40) {
            if (size < l.table_start + 4 * count) return refuse(error, "truncated header");
            for (uint32_t i = 0; i < count; ++i) l.masks[i] = read_le32(file + l.table_start + 4 * i);
            l.table_start += 4 * count;
        } else {
            for (uint32_t i = 0; i < 4; ++i) l.masks[i] = info_field32(file, l.info_size, 54 + 4 * i);
            if (l.info_size < 56 && l.compression == BI_BITFIELDS) l.masks[3] = 0;
        }
    } else if (l.bits == 16) {
        l.masks[0] = 0x7C00;
        l.masks[1] = 0x03E0;
        l.masks[2] = 0x001F;
    }
    if (l.masks[0] | l.masks[1] | l.masks[2]) {
        const uint64_t limit = l.bits == 32 ? uint64_t{1} << 32 : uint64_t{1} << l.bits;
        uint32_t seen = 0;
        for (const uint32_t m : l.masks) {
            if (m >= limit || (m & seen)) return refuse(error, "bad bit fields");
            seen |= m;
        }
    } else if (l.compression == BI_BITFIELDS || l.compression == BI_ALPHABITFIELDS) {
        return refuse(error, "bad bit fields");
    }

    l.indexed = l.bits <= 8;
    l.out_bpp = l.indexed ? 1 : l.bits == 24 ? 3 : l.bits == 32 || l.masks[3] ? 4 : 3;
    const uint64_t stride = (l.width * l.out_bpp + 3) & ~uint64_t{3};
    if (stride > BMP_MAX_BUFFER || stride * l.height > BMP_MAX_BUFFER) return refuse(error, "picture too large");
    if (l.offset < l.table_start || l.offset > size) return refuse(error, "bad pixel offset");
    if (l.indexed && uint64_t{l.colours_used} * l.entry_size > size - l.table_start)
        return refuse(error, "colour table larger than the file");
    return true;
}

// The colour table: what lies between the headers and the pixels, as far
// as the header's count (all 2^bits when 0) and 2^bits allow.
void read_table(const uint8_t *file, const Layout &l, Picture &picture) {
    const uint64_t room = (l.offset - l.table_start) / l.entry_size;
    const uint64_t most = uint64_t{1} << l.bits;
    uint64_t entries = l.colours_used ? l.colours_used : most;
    entries = std::min({entries, room, most});
    for (uint64_t i = 0; i < entries; ++i)
        std::memcpy(picture.palette + i * 4, file + l.table_start + i * l.entry_size, 3);
    picture.palette_count = static_cast<uint32_t>(entries);
}

// Rows of 1, 2 or 4 bits a pixel, most significant first, to one byte a pixel.
template <unsigned BITS>
void unpack_row(const uint8_t *src, uint8_t *dst, uint64_t width) {
    constexpr unsigned PER_BYTE = 8 / BITS;
    constexpr unsigned MASK = (1u << BITS) - 1;
    uint64_t x = 0;
    for (; x + PER_BYTE <= width; x += PER_BYTE, ++src) {
        const unsigned byte = *src;
        for (unsigned k = 0; k < PER_BYTE; ++k)
            dst[x + k] = static_cast<uint8_t>((byte >> (8 - BITS * (k + 1))) & MASK);
    }
    for (unsigned k = 0; x < width; ++x, ++k) dst[x] = static_cast<uint8_t>((*src >> (8 - BITS * (k + 1))) & MASK);
}

// Bit-field pixels (16 or 32 bits) to blue, green, red (, alpha).
template <unsigned SOURCE_BYTES, unsigned OUT_BPP>
void bitfield_row(const uint8_t *src, uint8_t *dst, uint64_t width, const Channel (&c)[4]) {
    for (uint64_t x = 0; x < width; ++x, src += SOURCE_BYTES, dst += OUT_BPP) {
        const uint32_t p = SOURCE_BYTES == 2 ? read_le16(src) : read_le32(src);
        dst[0] = channel_value(c[2], p);
        dst[1] = channel_value(c[1], p);
        dst[2] = channel_value(c[0], p);
        if constexpr (OUT_BPP == 4) dst[3] = c[3].mask ? channel_value(c[3], p) : 255;
    }
}

// 32-bit pixels whose fields are whole bytes: shifts alone, which vectorize.
void byte_field_row(const uint8_t *src, uint8_t *dst, uint64_t width, const uint32_t shifts[4], uint32_t opaque) {
    for (uint64_t x = 0; x < width; ++x) {
        uint32_t p;
        std::memcpy(&p, src + 4 * x, 4);  // little-endian machines only, as every target of this kit is
        const uint32_t out = ((p >> shifts[2]) & 0xFF) | ((p >> shifts[1]) & 0xFF) << 8 |
                             ((p >> shifts[0]) & 0xFF) << 16 | (((p >> shifts[3]) & 0xFF) << 24 | opaque);
        std::memcpy(dst + 4 * x, &out, 4);
    }
}

bool any_alpha(const uint8_t *row, uint64_t width) {
    uint32_t seen = 0;
    for (uint64_t x = 0; x < width; ++x) seen |= row[4 * x + 3];
    return seen != 0;
}

// Run-length pixels, bottom-up; pixels that no run gives (skipped by a
// delta or an early end of line or of the picture) keep index 0.
bool decode_run_length(const uint8_t *data, const uint8_t *end, const Layout &l, uint8_t *pixels, uint64_t stride,
                       std::string &error) {
    const bool four = l.compression == BI_RLE4;
    uint64_t x = 0, y = 0;
    for (;;) {
        if (end - data < 2) {
            if (y >= l.height) return true;  // every row ended: the end-of-picture code is not needed
            return refuse(error, "truncated run-length data");
        }
        const uint32_t count = data[0], code = data[1];
        data += 2;
        if (count > 0 || code >= 3) {
            // A run of `count` pixels, or `code` pixels given one by one.
            const uint64_t n = count > 0 ? count : code;
            if (y >= l.height) return refuse(error, "run-length data past the last row");
            if (n > l.width - x) return refuse(error, "run-length data past the end of a row");
            uint8_t *out = pixels + y * stride + x;
            if (count > 0) {
                if (!four) {
                    std::memset(out, static_cast<int>(code), static_cast<size_t>(n));
                } else {
                    const uint8_t pair[2] = {static_cast<uint8_t>(code >> 4), static_cast<uint8_t>(code & 15)};
                    for (uint64_t i = 0; i < n; ++i) out[i] = pair[i & 1];
                }
            } else {
                const uint64_t bytes = four ? (n + 1) / 2 : n;
                const uint64_t padded = (bytes + 1) & ~uint64_t{1};
                if (static_cast<uint64_t>(end - data) < bytes) return refuse(error, "truncated run-length data");
                if (!four) {
                    std::memcpy(out, data, static_cast<size_t>(n));
                } else {
                    for (uint64_t i = 0; i < n; ++i)
                        out[i] = static_cast<uint8_t>(i & 1 ? data[i / 2] & 15 : data[i / 2] >> 4);
                }
                // The padding byte of the last run may be missing at the end of the file.
                data += std::min<uint64_t>(padded, static_cast<uint64_t>(end - data));
            }
            x += n;
        } else if (code == 0) {  // end of line
            x = 0;
            ++y;
        } else if (code == 1) {  // end of picture
            return true;
        } else {  // delta: right and up
            if (end - data < 2) return refuse(error, "truncated run-length data");
            x += data[0];
            y += data[1];
            data += 2;
            if (x > l.width || y > l.height || (y == l.height && x > 0))
                return refuse(error, "run-length delta past the picture");
        }
    }
}

}  // namespace

bool has_bmp_file_header(const uint8_t *file, size_t size) {
    if (size < FILE_HEADER_SIZE + 4 || file[0] != 'B' || file[1] != 'M') return false;
    const uint32_t info_size = read_le32(file + FILE_HEADER_SIZE);
    return known_header(info_size) && size >= uint64_t{FILE_HEADER_SIZE} + info_size;
}

bool read_bmp_picture(const uint8_t *file, size_t size, BmpAlphaRule alpha_rule, Picture &out, BmpForm &form,
                      std::string &error) {
    Layout l;
    if (!read_layout(file, size, l, error)) return false;
    form = BmpForm();
    form.header_size = l.info_size;
    form.bit_count = l.bits;
    form.compression = l.compression;
    form.top_down = l.top_down;

    const bool rle = l.compression == BI_RLE8 || l.compression == BI_RLE4;
    const uint64_t stride = (l.width * l.out_bpp + 3) & ~uint64_t{3};
    const uint64_t source_stride = (l.width * l.bits + 31) / 32 * 4;
    if (!rle && l.offset + source_stride * l.height > size) return refuse(error, "shorter than its rows");

    Picture picture;
    picture.kind = l.indexed ? PICTURE_INDEXED : l.out_bpp == 3 ? PICTURE_RGB : PICTURE_RGBA;
    if (l.indexed) read_table(file, l, picture);
    Channel channels[4];
    if (l.bits == 16 || l.compression == BI_BITFIELDS || l.compression == BI_ALPHABITFIELDS) {
        for (int i = 0; i < 4; ++i)
            if (!make_channel(l.masks[i], channels[i])) return refuse(error, "bad bit fields");
    }

    const uint64_t image_size = stride * l.height;
    PixelBuffer &buffer = picture.buffer;
    buffer.pixels.reset(rle ? new (std::nothrow) uint8_t[static_cast<size_t>(image_size)]()
                            : new (std::nothrow) uint8_t[static_cast<size_t>(image_size)]);
    if (!buffer.pixels) return refuse(error, "out of memory");
    uint8_t *const pixels = buffer.pixels.get();
    const uint64_t row_bytes = l.width * l.out_bpp;

    bool byte_fields = l.bits == 32 && l.compression != BI_RGB;
    uint32_t shifts[4] = {};
    for (int i = 0; i < 4 && byte_fields; ++i) {
        const Channel &c = channels[i];
        byte_fields = (c.mask == 0 && i == 3) || (c.bits == 8 && c.shift % 8 == 0);
        shifts[i] = c.shift;
    }
    bool alpha_seen = false;

    if (rle) {
        if (!decode_run_length(file + l.offset, file + size, l, pixels, stride, error)) return false;
    } else {
        for (uint64_t row = 0; row < l.height; ++row) {
            const uint64_t from = l.top_down ? l.height - 1 - row : row;
            const uint8_t *src = file + l.offset + from * source_stride;
            uint8_t *dst = pixels + row * stride;
            if (l.compression == BI_RGB && (l.bits == 8 || l.bits == 24 || l.bits == 32)) {
                std::memcpy(dst, src, static_cast<size_t>(row_bytes));
                if (l.bits == 32 && alpha_rule == BMP_ZERO_ALPHA_OPAQUE && !alpha_seen)
                    alpha_seen = any_alpha(dst, l.width);
            } else if (l.bits == 1) {
                unpack_row<1>(src, dst, l.width);
            } else if (l.bits == 2) {
                unpack_row<2>(src, dst, l.width);
            } else if (l.bits == 4) {
                unpack_row<4>(src, dst, l.width);
            } else if (byte_fields) {
                byte_field_row(src, dst, l.width, shifts, channels[3].mask ? 0 : 0xFF000000u);
            } else if (l.bits == 16) {
                if (l.out_bpp == 4)
                    bitfield_row<2, 4>(src, dst, l.width, channels);
                else
                    bitfield_row<2, 3>(src, dst, l.width, channels);
            } else {
                bitfield_row<4, 4>(src, dst, l.width, channels);
            }
            std::memset(dst + row_bytes, 0, static_cast<size_t>(stride - row_bytes));
        }
    }

    // A colour that the table does not have is no colour at all.
    if (l.indexed && picture.palette_count < (1u << l.bits)) {
        uint8_t highest = 0;
        for (uint64_t row = 0; row < l.height; ++row) {
            const uint8_t *p = pixels + row * stride;
            for (uint64_t x = 0; x < l.width; ++x) highest = std::max(highest, p[x]);
        }
        if (highest >= picture.palette_count) {
            form.colour_missing = true;
            if (picture.palette_count == 0)
                return refuse(error,
                              "pixels use colour index " + std::to_string(highest) + " and there is no colour table");
            return refuse(error, "pixels use colour index " + std::to_string(highest) + ", past the " +
                                     std::to_string(picture.palette_count) +
                                     (picture.palette_count == 1 ? " colour" : " colours") + " of its table");
        }
    }

    // A 32-bit BI_RGB file whose fourth bytes are all 0 is opaque, as browsers read it.
    const bool made_opaque =
        alpha_rule == BMP_ZERO_ALPHA_OPAQUE && l.bits == 32 && l.compression == BI_RGB && !alpha_seen;
    if (made_opaque) {
        for (uint64_t row = 0; row < l.height; ++row) {
            uint8_t *p = pixels + row * stride;
            for (uint64_t x = 0; x < l.width; ++x) p[4 * x + 3] = 255;
        }
    }
    form.plain =
        l.compression == BI_RGB && l.info_size >= 40 && (l.bits == 8 || l.bits == 24 || l.bits == 32) && !made_opaque;

    buffer.width = static_cast<uint32_t>(l.width);
    buffer.height = static_cast<uint32_t>(l.height);
    buffer.bytes_per_pixel = static_cast<int32_t>(l.out_bpp);
    buffer.stride = static_cast<int32_t>(stride);
    buffer.size = static_cast<int32_t>(image_size);
    out = std::move(picture);
    return true;
}
