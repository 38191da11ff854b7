// bmp_forms.cpp: read_bmp_picture, the BMP files that image editors write:
// every depth, run-length and bit-field pixels, OS/2 and Windows headers.
// Every size comes from a file that may be hostile: each is checked before
// it is used, in 64 bits, and every run is bounded by its row and picture.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// One channel of a bit-field pixel, scaled to 8 bits by
// round(v x 255 / (2^bits - 1)), the rule of 16-bit PNG channels. A channel
// without a mask reads as `absent` (0 for a colour, 255 for alpha).
struct Channel {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t bits = 0;
    std::vector<uint8_t> table;  // field value -> 8 bits, for fields of up to 16 bits
};

uint8_t scale_field(uint64_t value, uint32_t bits) {
    const uint64_t max = (uint64_t{1} << bits) - 1;
    return static_cast<uint8_t>((value * 255 + max / 2) / max);
}

// False for a mask whose bits are not contiguous.
bool make_channel(uint32_t mask, uint8_t absent, Channel &c) {
    c.mask = mask;
    if (mask == 0) {
        c.table.assign(1, absent);
        return true;
    }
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

inline uint32_t channel_value(const Channel &c, uint32_t pixel) {
    const uint32_t v = (pixel & c.mask) >> c.shift;
    return c.table.empty() ? scale_field(v, c.bits) : c.table[v];
}

// A pixel's blue, green, red and alpha as one little-endian word.
inline uint32_t bgra_of(const Channel (&c)[4], uint32_t pixel) {
    return channel_value(c[2], pixel) | channel_value(c[1], pixel) << 8 | channel_value(c[0], pixel) << 16 |
           channel_value(c[3], pixel) << 24;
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

// Stores the little-endian words of a row as pixels of 3 or 4 bytes; at 3,
// each word but the last is stored whole and overwritten by the next.
template <unsigned OUT_BPP>
inline void store_pixel(uint8_t *dst, uint64_t x, uint64_t width, uint32_t bgra) {
    if (OUT_BPP == 4 || x + 1 < width)
        std::memcpy(dst + x * OUT_BPP, &bgra, 4);  // little-endian targets only
    else
        std::memcpy(dst + x * OUT_BPP, &bgra, 3);
}

// 16-bit pixels through one table of every pixel value (256 KiB, made in
// the time of some 65,536 pixels).
template <unsigned OUT_BPP>
void pixel_table_row(const uint8_t *src, uint8_t *dst, uint64_t width, const uint32_t *table) {
    for (uint64_t x = 0; x < width; ++x) store_pixel<OUT_BPP>(dst, x, width, table[read_le16(src + 2 * x)]);
}

// Words of blue, green, red (and a fourth byte) from `first` on, as 3-byte
// pixels of a row `width` pixels long: returns the pixel it got to.
uint64_t pack_words_scalar(const uint32_t *words, uint8_t *dst, uint64_t first, uint64_t count, uint64_t width) {
    for (uint64_t i = 0; i < count; ++i) store_pixel<3>(dst, first + i, width, words[i]);
    return first + count;
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a step: a shuffle drops the fourth bytes and 16 bytes are
// stored, the last 4 of them overwritten by the next step; the row's last
// pixels, where those 4 would go past it, one at a time.
__attribute__((target("ssse3"))) uint64_t pack_words_ssse3(const uint32_t *words, uint8_t *dst, uint64_t first,
                                                           uint64_t count, uint64_t width) {
    const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    uint64_t i = 0;
    for (; i + 4 <= count && first + i + 6 <= width; i += 4) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 3 * (first + i)), _mm_shuffle_epi8(w, drop));
    }
    return pack_words_scalar(words + i, dst, first + i, count - i, width);
}
#endif

void pack_words(const uint32_t *words, uint8_t *dst, uint64_t first, uint64_t count, uint64_t width) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        pack_words_ssse3(words, dst, first, count, width);
        return;
    }
#endif
    pack_words_scalar(words, dst, first, count, width);
}

// The two 16-bit layouts that editors write, 5-5-5 and 5-6-5, in plain
// arithmetic that vectorizes: round(v x 255 / 31) is (v x 527 + 23) >> 6
// and round(v x 255 / 63) is (v x 259 + 33) >> 6 for every field value.
template <bool GREEN_6, unsigned OUT_BPP>
void rgb16_row(const uint8_t *src, uint8_t *dst, uint64_t width) {
    // In 16-bit lanes (every product stays under 2^14), then widened.
    constexpr uint64_t CHUNK = 64;
    uint16_t blue_green[CHUNK], red[CHUNK];
    uint32_t words[CHUNK];
    for (uint64_t at = 0; at < width; at += CHUNK) {
        const uint64_t n = std::min(CHUNK, width - at);
        for (uint64_t i = 0; i < n; ++i) {
            const uint16_t v = read_le16(src + 2 * (at + i));
            const uint16_t b = static_cast<uint16_t>(((v & 31) * 527 + 23) >> 6);
            const uint16_t g =
                static_cast<uint16_t>(GREEN_6 ? (((v >> 5) & 63) * 259 + 33) >> 6 : (((v >> 5) & 31) * 527 + 23) >> 6);
            blue_green[i] = static_cast<uint16_t>(b | g << 8);
            red[i] = static_cast<uint16_t>(((v >> (GREEN_6 ? 11 : 10) & 31) * 527 + 23) >> 6);
        }
        for (uint64_t i = 0; i < n; ++i) words[i] = blue_green[i] | uint32_t{red[i]} << 16 | 0xFF000000u;
        if (OUT_BPP == 3)
            pack_words(words, dst, at, n, width);
        else
            std::memcpy(dst + 4 * at, words, static_cast<size_t>(4 * n));
    }
}

// 32-bit pixels whose fields have tables of their own: four small lookups a
// pixel, and no branch.
void field_table_row(const uint8_t *src, uint8_t *dst, uint64_t width, const Channel (&c)[4]) {
    const uint8_t *tr = c[0].table.data(), *tg = c[1].table.data(), *tb = c[2].table.data(), *ta = c[3].table.data();
    const uint32_t mr = c[0].mask, mg = c[1].mask, mb = c[2].mask, ma = c[3].mask;
    const uint32_t sr = c[0].shift, sg = c[1].shift, sb = c[2].shift, sa = c[3].shift;
    for (uint64_t x = 0; x < width; ++x) {
        const uint32_t p = read_le32(src + 4 * x);
        const uint32_t out = tb[(p & mb) >> sb] | uint32_t{tg[(p & mg) >> sg]} << 8 |
                             uint32_t{tr[(p & mr) >> sr]} << 16 | uint32_t{ta[(p & ma) >> sa]} << 24;
        std::memcpy(dst + 4 * x, &out, 4);
    }
}

// 32-bit pixels whose fields are whole bytes: shifts alone, which vectorize.
void byte_field_row(const uint8_t *src, uint8_t *dst, uint64_t width, const uint32_t (&shifts)[4], uint32_t opaque) {
    const uint32_t sr = shifts[0], sg = shifts[1], sb = shifts[2], sa = shifts[3];
    for (uint64_t x = 0; x < width; ++x) {
        uint32_t p;
        std::memcpy(&p, src + 4 * x, 4);  // little-endian targets only, as every target of this kit is
        const uint32_t out =
            ((p >> sb) & 0xFF) | ((p >> sg) & 0xFF) << 8 | ((p >> sr) & 0xFF) << 16 | ((p >> sa) & 0xFF) << 24 | opaque;
        std::memcpy(dst + 4 * x, &out, 4);
    }
}

bool any_alpha(const uint8_t *row, uint64_t width) {
    uint32_t seen = 0;
    for (uint64_t x = 0; x < width; ++x) seen |= row[4 * x + 3];
    return seen != 0;
}

// `n` bytes of an 8-byte pattern, from its first byte on: words while they
// fit, then bytes (no library call for the short runs run-length files hold).
inline void fill_pattern(uint8_t *out, uint64_t pattern, uint64_t n) {
    for (; n >= 8; n -= 8, out += 8) std::memcpy(out, &pattern, 8);
    for (unsigned i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(pattern >> (8 * i));  // little-endian targets only
}

// Run-length pixels, bottom-up; pixels that no run gives (skipped by a
// delta or an early end of line or of the picture) keep index 0.
bool decode_run_length(const uint8_t *data, const uint8_t *end, const Layout &l, uint8_t *pixels, uint64_t stride,
                       std::string &error) {
    const bool four = l.compression == BI_RLE4;
    uint64_t x = 0, y = 0;
    uint8_t *row = pixels;
    for (;;) {
        if (end - data < 2) {
            if (y >= l.height) return true;  // every row ended: the end-of-picture code is not needed
            return refuse(error, "truncated run-length data");
        }
        const uint32_t count = data[0], code = data[1];
        data += 2;
        if (count > 0) {  // `count` pixels of one index, or of two alternating
            if (y >= l.height) return refuse(error, "run-length data past the last row");
            if (count > l.width - x) return refuse(error, "run-length data past the end of a row");
            const uint64_t pattern = four ? uint64_t{0x0001000100010001} * ((code >> 4) | (code & 15) << 8)
                                          : uint64_t{0x0101010101010101} * code;
            fill_pattern(row + x, pattern, count);
            x += count;
        } else if (code >= 3) {  // `code` pixels given one by one
            if (y >= l.height) return refuse(error, "run-length data past the last row");
            if (code > l.width - x) return refuse(error, "run-length data past the end of a row");
            const uint64_t bytes = four ? (code + 1) / 2 : code;
            if (static_cast<uint64_t>(end - data) < bytes) return refuse(error, "truncated run-length data");
            uint8_t *out = row + x;
            if (!four) {
                std::memcpy(out, data, code);
            } else {
                for (uint32_t i = 0; i < code; ++i)
                    out[i] = static_cast<uint8_t>(i & 1 ? data[i / 2] & 15 : data[i / 2] >> 4);
            }
            // Runs keep the stream in 2-byte steps; the last one's padding may be missing.
            data += std::min<uint64_t>((bytes + 1) & ~uint64_t{1}, static_cast<uint64_t>(end - data));
            x += code;
        } else if (code == 0) {  // end of line
            x = 0;
            ++y;
            row = pixels + std::min(y, l.height) * stride;
        } else if (code == 1) {  // end of picture
            return true;
        } else {  // delta: right and up
            if (end - data < 2) return refuse(error, "truncated run-length data");
            x += data[0];
            y += data[1];
            data += 2;
            if (x > l.width || y > l.height || (y == l.height && x > 0))
                return refuse(error, "run-length delta past the picture");
            row = pixels + y * stride;
        }
    }
}

// The pixels of every form but the plain ones, into `picture`.
bool decode_pixels(const uint8_t *file, size_t size, const Layout &l, Picture &picture, std::string &error) {
    const bool rle = l.compression == BI_RLE8 || l.compression == BI_RLE4;
    const uint64_t stride = (l.width * l.out_bpp + 3) & ~uint64_t{3};
    const uint64_t source_stride = (l.width * l.bits + 31) / 32 * 4;
    if (!rle && l.offset + source_stride * l.height > size) return refuse(error, "shorter than its rows");

    picture.kind = l.indexed ? PICTURE_INDEXED : l.out_bpp == 3 ? PICTURE_RGB : PICTURE_RGBA;
    if (l.indexed) read_table(file, l, picture);
    Channel channels[4];
    const bool fields = l.bits == 16 || l.compression == BI_BITFIELDS || l.compression == BI_ALPHABITFIELDS;
    for (int i = 0; i < 4 && fields; ++i)
        if (!make_channel(l.masks[i], i == 3 ? 255 : 0, channels[i])) return refuse(error, "bad bit fields");

    const uint64_t image_size = stride * l.height;
    PixelBuffer &buffer = picture.buffer;
    buffer.pixels.reset(rle ? new (std::nothrow) uint8_t[static_cast<size_t>(image_size)]()
                            : new (std::nothrow) uint8_t[static_cast<size_t>(image_size)]);
    if (!buffer.pixels) return refuse(error, "out of memory");
    uint8_t *const pixels = buffer.pixels.get();
    const uint64_t row_bytes = l.width * l.out_bpp;

    // 32-bit fields that are whole bytes need shifts alone; in the order of
    // the plain form (GIMP's and ImageMagick's), a copy.
    bool byte_fields = l.bits == 32 && fields, all_tables = fields;
    uint32_t shifts[4] = {};
    for (int i = 0; i < 4 && fields; ++i) {
        const Channel &c = channels[i];
        byte_fields = byte_fields && (c.mask == 0 ? i == 3 : c.bits == 8 && c.shift % 8 == 0);
        all_tables = all_tables && !c.table.empty();
        shifts[i] = c.shift;
    }
    const uint32_t opaque = channels[3].mask ? 0 : 0xFF000000u;
    const bool copy =
        byte_fields && opaque == 0 && shifts[0] == 16 && shifts[1] == 8 && shifts[2] == 0 && shifts[3] == 24;
    const bool rgb555 =
        l.bits == 16 && l.masks[0] == 0x7C00 && l.masks[1] == 0x03E0 && l.masks[2] == 0x1F && !l.masks[3];
    const bool rgb565 =
        l.bits == 16 && l.masks[0] == 0xF800 && l.masks[1] == 0x07E0 && l.masks[2] == 0x1F && !l.masks[3];
    std::vector<uint32_t> pixel_table;
    if (l.bits == 16 && !rgb555 && !rgb565) {
        pixel_table.resize(65536);
        for (uint32_t v = 0; v < 65536; ++v) pixel_table[v] = bgra_of(channels, v);
    }

    if (rle) {
        if (!decode_run_length(file + l.offset, file + size, l, pixels, stride, error)) return false;
    } else {
        for (uint64_t row = 0; row < l.height; ++row) {
            const uint64_t from = l.top_down ? l.height - 1 - row : row;
            const uint8_t *src = file + l.offset + from * source_stride;
            uint8_t *dst = pixels + row * stride;
            if (l.compression == BI_RGB && (l.bits == 8 || l.bits == 24 || l.bits == 32)) {
                std::memcpy(dst, src, static_cast<size_t>(row_bytes));  // under an OS/2 header
            } else if (l.bits == 1) {
                unpack_row<1>(src, dst, l.width);
            } else if (l.bits == 2) {
                unpack_row<2>(src, dst, l.width);
            } else if (l.bits == 4) {
                unpack_row<4>(src, dst, l.width);
            } else if (copy) {
                std::memcpy(dst, src, static_cast<size_t>(row_bytes));
            } else if (byte_fields) {
                byte_field_row(src, dst, l.width, shifts, opaque);
            } else if (rgb555) {
                rgb16_row<false, 3>(src, dst, l.width);
            } else if (rgb565) {
                rgb16_row<true, 3>(src, dst, l.width);
            } else if (l.bits == 16) {
                if (l.out_bpp == 4)
                    pixel_table_row<4>(src, dst, l.width, pixel_table.data());
                else
                    pixel_table_row<3>(src, dst, l.width, pixel_table.data());
            } else if (all_tables) {
                field_table_row(src, dst, l.width, channels);
            } else {
                for (uint64_t x = 0; x < l.width; ++x) {
                    const uint32_t out = bgra_of(channels, read_le32(src + 4 * x));
                    std::memcpy(dst + 4 * x, &out, 4);
                }
            }
            std::memset(dst + row_bytes, 0, static_cast<size_t>(stride - row_bytes));
        }
    }
    buffer.width = static_cast<uint32_t>(l.width);
    buffer.height = static_cast<uint32_t>(l.height);
    buffer.bytes_per_pixel = static_cast<int32_t>(l.out_bpp);
    buffer.stride = static_cast<int32_t>(stride);
    buffer.size = static_cast<int32_t>(image_size);
    return true;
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

    // The plain forms are read as the classic programs read them, by the
    // reader that extract uses (and at its speed); the checks below come on top.
    const bool plain_layout =
        l.compression == BI_RGB && l.info_size >= 40 && (l.bits == 8 || l.bits == 24 || l.bits == 32);
    Picture picture;
    if (plain_layout ? !decode_bmp_image(file, size, picture, error) : !decode_pixels(file, size, l, picture, error))
        return false;
    PixelBuffer &buffer = picture.buffer;
    uint8_t *const pixels = buffer.pixels.get();
    const uint64_t stride = static_cast<uint64_t>(buffer.stride);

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
    bool alpha_seen = false;
    const bool zero_rule = alpha_rule == BMP_ZERO_ALPHA_OPAQUE && l.bits == 32 && l.compression == BI_RGB;
    for (uint64_t row = 0; row < l.height && zero_rule && !alpha_seen; ++row)
        alpha_seen = any_alpha(pixels + row * stride, l.width);
    const bool made_opaque = zero_rule && !alpha_seen;
    if (made_opaque) {
        for (uint64_t row = 0; row < l.height; ++row) {
            uint8_t *p = pixels + row * stride;
            for (uint64_t x = 0; x < l.width; ++x) p[4 * x + 3] = 255;
        }
    }
    form.plain = plain_layout && !made_opaque;
    out = std::move(picture);
    return true;
}
