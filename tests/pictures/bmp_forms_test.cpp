// read_bmp_picture: the forms image editors write, read to exact pixels;
// hostile files refused with their reasons; the alpha rules.
#include <gtest/gtest.h>

#include "bmp_image.h"
#include "test_support.h"

namespace {

// The picture's pixel bytes without row padding, bottom row first.
Bytes rows_of(const Picture &p) {
    Bytes out;
    const PixelBuffer &b = p.buffer;
    const size_t row = size_t{b.width} * static_cast<size_t>(b.bytes_per_pixel);
    for (uint32_t y = 0; y < b.height; ++y) {
        const uint8_t *r = b.pixels.get() + size_t{y} * static_cast<size_t>(b.stride);
        out.insert(out.end(), r, r + row);
    }
    return out;
}

Picture read_ok(const Bytes &file, BmpAlphaRule rule, BmpForm &form) {
    Picture p;
    std::string error;
    EXPECT_TRUE(read_bmp_picture(file.data(), file.size(), rule, p, form, error)) << error;
    return p;
}

Picture read_ok(const Bytes &file) {
    BmpForm form;
    return read_ok(file, BMP_ZERO_ALPHA_OPAQUE, form);
}

std::string refusal(const Bytes &file) {
    Picture p;
    BmpForm form;
    std::string error;
    return read_bmp_picture(file.data(), file.size(), BMP_ZERO_ALPHA_OPAQUE, p, form, error) ? "" : error;
}

Bytes table_of(std::initializer_list<uint8_t> bgr_entries, uint32_t entry_size = 4) {
    Bytes t;
    const std::vector<uint8_t> v(bgr_entries);
    for (size_t i = 0; i + 3 <= v.size(); i += 3) {
        t.insert(t.end(), v.begin() + i, v.begin() + i + 3);
        if (entry_size == 4) t.push_back(0);
    }
    return t;
}

const Bytes FOUR_COLOURS = table_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});

// One picture of indices 0 to 3, 5 x 2, in every indexed form and header.
TEST(BmpForms, IndexedFormsGiveOnePicture) {
    const Bytes want = {0, 1, 2, 3, 0, 3, 2, 1, 0, 1};  // bottom row first
    const struct {
        const char *what;
        Bytes file;
    } cases[] = {
        // 2 bits: 00 01 10 11 | 00, padded to 4 bytes a row.
        {"2-bit", make_bmp_file({40, 2}, 5, 2, FOUR_COLOURS, {0x1B, 0x00, 0, 0, 0xE4, 0x40, 0, 0})},
        {"4-bit", make_bmp_file({40, 4}, 5, 2, FOUR_COLOURS, {0x01, 0x23, 0x00, 0, 0x32, 0x10, 0x10, 0})},
        {"8-bit top-down",
         make_bmp_file({40, 8}, 5, -2, FOUR_COLOURS, {3, 2, 1, 0, 1, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0})},
        {"8-bit OS/2 1.x", make_bmp_file({12, 8}, 5, 2, table_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 3),
                                         {0, 1, 2, 3, 0, 0, 0, 0, 3, 2, 1, 0, 1, 0, 0, 0})},
        {"8-bit OS/2 2.x, 16 bytes",
         make_bmp_file({16, 8}, 5, 2, FOUR_COLOURS, {0, 1, 2, 3, 0, 0, 0, 0, 3, 2, 1, 0, 1, 0, 0, 0})},
        {"8-bit V5", make_bmp_file({124, 8}, 5, 2, FOUR_COLOURS, {0, 1, 2, 3, 0, 0, 0, 0, 3, 2, 1, 0, 1, 0, 0, 0})},
        // Run-length: a run, a literal run (padded to 2 bytes), end of line;
        // a literal run of 5, end of picture.
        {"RLE8", make_bmp_file({40, 8, 1}, 5, 2, FOUR_COLOURS,
                               {1, 0, 0, 3, 1, 2, 3, 0, 1, 0, 0, 0, 0, 5, 3, 2, 1, 0, 1, 0, 0, 1})},
        {"RLE4", make_bmp_file({40, 4, 2}, 5, 2, FOUR_COLOURS,
                               {1, 0x00, 0, 3, 0x12, 0x30, 1, 0x00, 0, 0, 2, 0x32, 3, 0x10, 0, 1})},
    };
    for (const auto &c : cases) {
        const Picture p = read_ok(c.file);
        EXPECT_EQ(p.kind, PICTURE_INDEXED) << c.what;
        EXPECT_EQ(p.palette_count, 4u) << c.what;
        EXPECT_EQ(Bytes(p.palette, p.palette + 16), table_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})) << c.what;
        EXPECT_EQ(rows_of(p), want) << c.what;
        EXPECT_EQ(p.buffer.stride, 8) << c.what;
    }
}

// Deltas and early ends of line leave index 0; a 1-bit picture with its
// table of two.
TEST(BmpForms, RunLengthSkipsAndOneBit) {
    // 4 x 3: run of 3 at row 0, end of line; delta 2 right 1 up (row 2,
    // column 2), run of 1; end of picture.
    const Bytes rle = make_bmp_file({40, 8, 1}, 4, 3, FOUR_COLOURS, {3, 2, 0, 0, 0, 2, 2, 1, 1, 3, 0, 1});
    EXPECT_EQ(rows_of(read_ok(rle)), (Bytes{2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0}));
    const Bytes one = make_bmp_file({40, 1}, 10, 1, table_of({0, 0, 0, 255, 255, 255}), {0xA5, 0xC0, 0, 0});
    const Picture p = read_ok(one);
    EXPECT_EQ(rows_of(p), (Bytes{1, 0, 1, 0, 0, 1, 0, 1, 1, 1}));
    EXPECT_EQ(p.palette_count, 2u);
}

// Fields of n bits scale to round(v x 255 / (2^n - 1)): not by shifting or
// repeating bits, nor cut down.
TEST(BmpForms, BitFieldsScaleExactly) {
    // 5-6-5: red 3 -> 25 (not 24), green 1 -> 4, blue 16 -> 132 (not 131).
    const uint16_t px565 = 3 << 11 | 1 << 5 | 16;
    const Bytes f565 =
        make_bmp_file({40, 16, 3, {0xF800, 0x07E0, 0x001F, 0}}, 1, 1, {}, {uint8_t(px565), uint8_t(px565 >> 8), 0, 0});
    Picture p = read_ok(f565);
    EXPECT_EQ(p.kind, PICTURE_RGB);
    EXPECT_EQ(rows_of(p), (Bytes{132, 4, 25}));
    // BI_RGB at 16 bits is 5-5-5: 31 -> 255, 1 -> 8, 2 -> 16.
    const uint16_t px555 = 31 << 10 | 1 << 5 | 2;
    EXPECT_EQ(rows_of(read_ok(make_bmp_file({40, 16}, 1, 1, {}, {uint8_t(px555), uint8_t(px555 >> 8), 0, 0}))),
              (Bytes{16, 8, 255}));
    // 4-4-4-4 with alpha in a V5 header: 16-bit RGBA.
    p = read_ok(make_bmp_file({124, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}}, 1, 1, {}, {0x21, 0x53, 0, 0}));
    EXPECT_EQ(p.kind, PICTURE_RGBA);
    EXPECT_EQ(rows_of(p), (Bytes{17, 34, 51, 85}));
    // 10-10-10-2 (BI_ALPHABITFIELDS after a 40-byte header): 1023 -> 255,
    // 3 -> 1, 2 -> 0, alpha 1 -> 85.
    const uint32_t px = 1u << 30 | 1023u << 20 | 3u << 10 | 2u;
    p = read_ok(make_bmp_file({40, 32, 6, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}}, 1, 1, {},
                              {uint8_t(px), uint8_t(px >> 8), uint8_t(px >> 16), uint8_t(px >> 24)}));
    EXPECT_EQ(rows_of(p), (Bytes{0, 1, 255, 85}));
    // Byte fields in another order, no alpha mask: opaque.
    p = read_ok(make_bmp_file({56, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0}}, 2, 1, {}, {1, 2, 3, 0, 4, 5, 6, 7}));
    EXPECT_EQ(rows_of(p), (Bytes{3, 2, 1, 255, 6, 5, 4, 255}));
}

// The fourth bytes of a 32-bit BI_RGB file: all 0 reads as opaque for a
// file from elsewhere, as alpha where the kit knows it is; any other alpha
// stays under both rules.
TEST(BmpForms, ZeroAlphaIsOpaqueUnlessAlphaIsKnown) {
    const Bytes zero = make_bmp_file({40, 32}, 2, 1, {}, {1, 2, 3, 0, 4, 5, 6, 0});
    BmpForm form;
    EXPECT_EQ(rows_of(read_ok(zero, BMP_ZERO_ALPHA_OPAQUE, form)), (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));
    EXPECT_FALSE(form.plain);
    EXPECT_EQ(rows_of(read_ok(zero, BMP_ALPHA_KEPT, form)), (Bytes{1, 2, 3, 0, 4, 5, 6, 0}));
    EXPECT_TRUE(form.plain);
    const Bytes some = make_bmp_file({40, 32}, 2, 1, {}, {1, 2, 3, 0, 4, 5, 6, 9});
    EXPECT_EQ(rows_of(read_ok(some, BMP_ZERO_ALPHA_OPAQUE, form)), (Bytes{1, 2, 3, 0, 4, 5, 6, 9}));
    EXPECT_TRUE(form.plain);
    // What the classic programs read as it is, and what they do not.
    const struct {
        BmpHeaderFields header;
        bool plain;
    } forms[] = {{{40, 24}, true},    {{124, 24}, true},
                 {{108, 8}, true},    {{12, 24}, false},
                 {{40, 16}, false},   {{40, 4}, false},
                 {{40, 8, 1}, false}, {{124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}, false}};
    for (const auto &f : forms) {
        const Bytes file =
            make_bmp_file(f.header, 1, 1, FOUR_COLOURS, f.header.compression == 1 ? Bytes{0, 1} : Bytes(4, 0));
        read_ok(file, BMP_ZERO_ALPHA_OPAQUE, form);
        EXPECT_EQ(form.plain, f.plain) << f.header.header_size << " " << f.header.bits;
    }
}

// A table shorter than the header says is no fault; a colour past it is.
TEST(BmpForms, ColoursPastTheTable) {
    const Picture p = read_ok(make_bmp_file({40, 8}, 3, 1, table_of({9, 9, 9, 8, 8, 8}), {1, 0, 1, 0}));
    EXPECT_EQ(p.palette_count, 2u);
    EXPECT_EQ(refusal(make_bmp_file({40, 8, 0, {}, 2}, 3, 1, FOUR_COLOURS, {1, 3, 0, 0})),
              "pixels use colour index 3, past the 2 colours of its table");
    EXPECT_EQ(refusal(make_bmp_file({40, 8}, 1, 1, {}, {0, 0, 0, 0})),
              "pixels use colour index 0 and there is no colour table");
    EXPECT_EQ(refusal(make_bmp_file({40, 4, 2}, 4, 1, table_of({1, 1, 1}), {4, 0x05, 0, 1})),
              "pixels use colour index 5, past the 1 colour of its table");
}

TEST(BmpForms, HostileFilesAreRefusedWithTheirReasons) {
    const auto rle8 = [](int32_t w, int32_t h, Bytes stream) {
        return make_bmp_file({40, 8, 1}, w, h, FOUR_COLOURS, stream);
    };
    Bytes offset_in_headers = make_bmp_file({40, 24}, 1, 1, {}, {0, 0, 0, 0});
    put_le32(offset_in_headers, 10, 20);
    Bytes short_header = make_bmp_file({40, 24}, 1, 1, {}, {});
    short_header.resize(30);
    const struct {
        Bytes file;
        std::string reason;
    } cases[] = {
        {Bytes{'B', 'M', 1, 2, 3}, "truncated header"},
        {Bytes{'B', 'A', 0, 0}, "not a BMP file"},
        {short_header, "truncated header"},
        {make_bmp_file({66, 8}, 1, 1, {}, {}), "unsupported BMP header (66 bytes)"},
        {make_bmp_file({40, 3}, 1, 1, {}, {0, 0, 0, 0}), "3-bit BMP"},
        {make_bmp_file({40, 24, 1}, 1, 1, {}, {}), "run-length BMP of 24 bits"},
        {make_bmp_file({40, 24, 3}, 1, 1, {}, {}), "bit-field BMP of 24 bits"},
        {make_bmp_file({40, 24, 4}, 1, 1, {}, {}), "JPEG inside a BMP"},
        {make_bmp_file({40, 24, 5}, 1, 1, {}, {}), "PNG inside a BMP"},
        {make_bmp_file({40, 24, 9}, 1, 1, {}, {}), "unknown BMP compression 9"},
        {make_bmp_file({64, 24, 4}, 1, 1, {}, {}), "24-bit run-length OS/2 BMP"},
        {make_bmp_file({40, 24}, 0, 1, {}, {}), "bad dimensions"},
        {make_bmp_file({40, 24}, -1, 1, {}, {}), "bad dimensions"},
        {make_bmp_file({40, 24}, 1, 0, {}, {}), "bad dimensions"},
        {make_bmp_file({40, 24}, 0x7FFFFFFF, 0x7FFFFFFF, {}, {}), "picture too large"},
        {make_bmp_file({40, 8, 1}, 1, -1, FOUR_COLOURS, {0, 1}), "top-down run-length BMP"},
        {make_bmp_file({40, 16, 3, {0xF800, 0x0FE0, 0x1F, 0}}, 1, 1, {}, {0, 0, 0, 0}), "bad bit fields"},
        {make_bmp_file({40, 16, 3, {0xF100, 0x07E0, 0x1F, 0}}, 1, 1, {}, {0, 0, 0, 0}), "bad bit fields"},
        {make_bmp_file({40, 16, 3, {0x1F800, 0x07E0, 0x1F, 0}}, 1, 1, {}, {0, 0, 0, 0}), "bad bit fields"},
        {make_bmp_file({40, 32, 3, {0, 0, 0, 0}}, 1, 1, {}, {0, 0, 0, 0}), "bad bit fields"},
        {make_bmp_file({40, 8, 0, {}, 0x10000000}, 1, 1, FOUR_COLOURS, {0, 0, 0, 0}),
         "colour table larger than the file"},
        {offset_in_headers, "bad pixel offset"},
        {make_bmp_file({40, 24}, 2, 2, {}, Bytes(15, 0)), "shorter than its rows"},
        {rle8(2, 1, {3, 1, 0, 1}), "run-length data past the end of a row"},
        {rle8(2, 1, {0, 3, 1, 2, 3, 0, 0, 1}), "run-length data past the end of a row"},
        {rle8(2, 1, {0, 0, 1, 1, 0, 1}), "run-length data past the last row"},
        {rle8(2, 2, {0, 2, 3, 0, 0, 1}), "run-length delta past the picture"},
        {rle8(2, 2, {0, 2, 1, 2, 0, 1}), "run-length delta past the picture"},
        {rle8(2, 2, {2, 1, 0, 0}), "truncated run-length data"},
        {rle8(4, 1, {0, 4, 1, 2}), "truncated run-length data"},
        {rle8(2, 1, {0, 2, 1}), "truncated run-length data"},
    };
    for (const auto &c : cases) EXPECT_EQ(refusal(c.file), c.reason) << c.reason;
    // Every row ended: the end-of-picture code may be missing.
    EXPECT_EQ(rows_of(read_ok(rle8(1, 1, {1, 2, 0, 0}))), Bytes{2});
}

// Cut short anywhere, a file of each form is read or refused, never read
// past its end (the sanitizer build watches).
TEST(BmpForms, EveryTruncationOfEveryForm) {
    const Bytes files[] = {
        make_bmp_file({40, 8, 1}, 5, 2, FOUR_COLOURS, {2, 0, 0, 3, 2, 3, 0, 0, 0, 0, 0, 5, 3, 2, 1, 0, 1, 0, 0, 1}),
        make_bmp_file({40, 4, 2}, 5, 2, FOUR_COLOURS, {5, 0x01, 0, 0, 0, 3, 0x23, 0x00, 0, 2, 1, 0, 1, 0x11, 0, 1}),
        make_bmp_file({124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}, 2, 2, {}, Bytes(16, 7)),
        make_bmp_file({40, 16, 3, {0xF800, 0x07E0, 0x1F, 0}}, 3, 2, {}, Bytes(16, 9)),
        make_bmp_file({12, 1}, 9, 2, table_of({0, 0, 0, 1, 1, 1}, 3), Bytes(8, 0x55)),
    };
    for (const Bytes &file : files) {
        for (size_t n = 0; n < file.size(); ++n) {
            const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
            Picture p;
            BmpForm form;
            std::string error;
            if (read_bmp_picture(cut.data(), cut.size(), BMP_ZERO_ALPHA_OPAQUE, p, form, error))
                EXPECT_EQ(rows_of(p).size(), size_t{p.buffer.width} * p.buffer.height * p.buffer.bytes_per_pixel);
            else
                EXPECT_FALSE(error.empty());
        }
        EXPECT_EQ(refusal(file), "");
    }
}

}  // namespace
