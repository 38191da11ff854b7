// Pictures as image editors write them, through convert, create, repack and
// merge: what goes into an archive (checked by kegsplit's own extraction),
// what is refused and with which line, and the alpha rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "bmp_image.h"
#include "png_image.h"
#include "test_support.h"

namespace {

Bytes text_bytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

Bytes le32_bytes(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// 2 x 2 pixels with alpha as GIMP and ImageMagick save them: a V5 header,
// bit fields red-green-blue-alpha from the top byte down.
Bytes v5_rgba() {
    Bytes px;
    for (const uint32_t p : {0xFF102030u, 0x80405060u, 0x00708090u, 0x20A0B0C0u}) {
        const Bytes b = le32_bytes(p);
        px.insert(px.end(), b.begin(), b.end());
    }
    return make_bmp_file({124, 32, 3, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}}, 2, 2, {}, px);
}

// The BMP file the kit's writer makes of what the kit reads in `file`.
Bytes kit_form(const Bytes &file, BmpAlphaRule rule) {
    Picture p;
    BmpForm form;
    std::string error;
    EXPECT_TRUE(read_bmp_picture(file.data(), file.size(), rule, p, form, error)) << error;
    Bytes out;
    encode_bmp_image(p, out);
    return out;
}

class KegkitPictures : public testing::Test {
protected:
    RunResult kegkit(const std::vector<std::string> &args) { return run_program(kegkit_path(), args, dir.path); }
    void put(const std::string &name, const Bytes &bytes) { write_file_bytes(dir.file(name), bytes); }
    // kegsplit-2.13 on `archive` in a fresh folder `out`.
    RunResult kegsplit(const std::string &archive, const std::string &out) {
        mkdir(dir.file(out).c_str(), 0700);
        return run_program(kegsplit_path(LAYOUT_2_13), {"../" + archive}, dir.file(out));
    }
    TempDir dir;
};

// What is no picture is refused by name, in create and repack alike, and
// nothing is written.
TEST_F(KegkitPictures, CreateAndRepackRefuseWhatIsNoPicture) {
    Bytes dib = make_bmp24(2, 2, 1);
    dib.erase(dib.begin(), dib.begin() + 14);  // the information header first, as in a clipboard
    const struct {
        std::string name;
        Bytes bytes;
        std::string reason;
    } cases[] = {
        {"notes.bmp", text_bytes("my notes\n"), "neither a PNG nor a BMP file"},
        {"photo.bmp", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0}, "neither a PNG nor a BMP file"},
        {"empty.bmp", Bytes{}, "empty file"},
        {"clip.bmp", dib, "neither a PNG nor a BMP file"},
        {"short.bmp", Bytes{'B', 'M', 0, 0, 0, 0}, "truncated header"},
        {"index.bmp", make_bmp_file({40, 8}, 2, 1, Bytes(8, 1), {0, 7, 0, 0}),
         "pixels use colour index 7, past the 2 colours of its table"},
    };
    mkdir(dir.file("in").c_str(), 0700);
    put("old.cgf", text_bytes("an older archive"));
    for (const auto &c : cases) {
        put("in/" + c.name, c.bytes);
        put("list", text_bytes("picture bg in/" + c.name + "\n"));
        RunResult r = kegkit({"create", "-o", "old.cgf", "list"});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, "kegkit: list:1: in/" + c.name + ": " + c.reason + "\n");
        r = kegkit({"repack", "-o", "old.cgf", "in"});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, "kegkit: in/" + c.name + ": " + c.reason + "\n");
        EXPECT_EQ(read_file_bytes(dir.file("old.cgf")), text_bytes("an older archive"));
        std::remove(dir.file("in/" + c.name).c_str());
    }
    // A mask is an indexed picture, named as a BMP or as a PNG.
    put("in/rgb.png", make_bmp24(2, 2, 1));
    put("list", text_bytes("mask m in/rgb.png 0 0\n"));
    const RunResult r = kegkit({"create", "-o", "old.cgf", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kegkit: list:1: in/rgb.png: a mask must be an indexed BMP (1, 2, 4 or 8 bits)\n");
    EXPECT_EQ(read_file_bytes(dir.file("old.cgf")), text_bytes("an older archive"));
    std::remove(dir.file("in/rgb.png").c_str());
    EXPECT_EQ(list_tree(dir.path), (std::vector<std::string>{"list", "old.cgf"}));
}

// create stores a BMP that the classic programs read as it is byte for byte,
// any other picture as the BMP file of its pixels; kegsplit extracts those.
TEST_F(KegkitPictures, CreateStoresEveryFormAsTheClassicProgramsReadIt) {
    const Bytes plain = make_bmp24(3, 2, 4);
    const Bytes zero_alpha = make_bmp_file({40, 32}, 1, 2, {}, {1, 2, 3, 0, 4, 5, 6, 0});
    const uint16_t px = 3 << 11 | 1 << 5 | 16;
    const Bytes rgb565 =
        make_bmp_file({40, 16, 3, {0xF800, 0x07E0, 0x1F, 0}}, 1, 1, {}, {uint8_t(px), uint8_t(px >> 8), 0, 0});
    const Bytes rle8 = make_bmp_file({40, 8, 1}, 3, 1, Bytes(12, 9), {3, 2, 0, 1});
    const std::pair<std::string, Bytes> files[] = {
        {"plain", plain}, {"alpha", v5_rgba()}, {"zero", zero_alpha}, {"rgb565", rgb565}, {"rle", rle8}};
    std::string list;
    for (const auto &[name, bytes] : files) {
        put(name + ".bmp", bytes);
        list += "picture " + name + " " + name + ".bmp\n";
    }
    put("list", text_bytes(list));
    RunResult r = kegkit({"create", "-o", "a.cgf", "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = kegsplit("a.cgf", "x");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file_bytes(dir.file("x/plain.bmp")), plain);
    EXPECT_EQ(read_file_bytes(dir.file("x/alpha.bmp")), kit_form(v5_rgba(), BMP_ALPHA_KEPT));
    Bytes opaque = zero_alpha;
    opaque[54 + 3] = opaque[54 + 7] = 255;
    EXPECT_EQ(read_file_bytes(dir.file("x/zero.bmp")), opaque);
    EXPECT_EQ(read_file_bytes(dir.file("x/rgb565.bmp")), kit_form(rgb565, BMP_ALPHA_KEPT));
    EXPECT_EQ(read_file_bytes(dir.file("x/rle.bmp")), kit_form(rle8, BMP_ALPHA_KEPT));
    // Every entry is one that extract writes as PNG.
    r = kegkit({"extract", "--png", "-o", "y", "a.cgf"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(list_tree(dir.file("y")),
              (std::vector<std::string>{"alpha.png", "plain.png", "rgb565.png", "rle.png", "zero.png"}));
}

// repack: a placed picture with alpha in any form is recomposed with its
// mask, as kegsplit's own composed file of the same pixels is; the fourth
// byte of a 32-bit file is alpha there, even when it is 0 everywhere.
TEST_F(KegkitPictures, RepackRecomposesPlacedPicturesOfEveryForm) {
    mkdir(dir.file("a").c_str(), 0700);
    mkdir(dir.file("b").c_str(), 0700);
    put("a/ev+x1y2.bmp", v5_rgba());
    put("b/ev+x1y2.bmp", kit_form(v5_rgba(), BMP_ALPHA_KEPT));
    const Bytes zero_alpha = make_bmp_file({40, 32}, 1, 1, {}, {1, 2, 3, 0});
    put("a/bg.bmp", zero_alpha);
    put("b/bg.bmp", zero_alpha);
    ASSERT_EQ(kegkit({"repack", "-o", "a.cgf", "a"}).status, 0);
    ASSERT_EQ(kegkit({"repack", "-o", "b.cgf", "b"}).status, 0);
    EXPECT_EQ(read_file_bytes(dir.file("a.cgf")), read_file_bytes(dir.file("b.cgf")));
    const RunResult r = kegsplit("a.cgf", "x");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file_bytes(dir.file("x/ev+x1y2.bmp")), kit_form(v5_rgba(), BMP_ALPHA_KEPT));
    EXPECT_EQ(read_file_bytes(dir.file("x/bg.bmp")), zero_alpha);
}

// convert: a 16-bit PNG file is rounded to 8 bits with a note; a 32-bit BMP
// whose fourth bytes are all 0 becomes an opaque picture.
TEST_F(KegkitPictures, ConvertRoundsSixteenBitsAndTakesZeroAlphaAsOpaque) {
    if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    // 0x00FF and 0x0081 round to 1 and 0x01FF to 2, where cutting off the low
    // byte gives 0, 0 and 1.
    put("deep.rgb", Bytes{0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0x81, 0, 0, 0, 0});
    ASSERT_EQ(std::system(("/usr/bin/convert -size 2x1 -depth 16 -endian MSB rgb:" + dir.file("deep.rgb") +
                           " PNG48:" + dir.file("deep.png"))
                              .c_str()),
              0);
    put("zero.bmp", make_bmp_file({40, 32}, 1, 1, {}, {1, 2, 3, 0}));
    const RunResult r = kegkit({"convert", "deep.png", "zero.bmp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "deep.png: 16-bit channels rounded to 8 bits\n");
    Picture p;
    BmpForm form;
    std::string error;
    const Bytes deep = read_file_bytes(dir.file("deep.bmp"));
    ASSERT_TRUE(read_bmp_picture(deep.data(), deep.size(), BMP_ALPHA_KEPT, p, form, error)) << error;
    EXPECT_EQ(Bytes(p.buffer.pixels.get(), p.buffer.pixels.get() + 6), (Bytes{255, 2, 1, 0, 0, 1}));
    const Bytes png = read_file_bytes(dir.file("zero.png"));
    ASSERT_TRUE(decode_png(png.data(), png.size(), p, error)) << error;
    EXPECT_EQ(Bytes(p.buffer.pixels.get(), p.buffer.pixels.get() + 4), (Bytes{1, 2, 3, 255}));
    // create and repack say the same of it, once the archive is written.
    put("list", text_bytes("picture d deep.png\n"));
    EXPECT_EQ(kegkit({"create", "-o", "d.cgf", "list"}).err, "deep.png: 16-bit channels rounded to 8 bits\n");
    mkdir(dir.file("in").c_str(), 0700);
    std::rename(dir.file("deep.png").c_str(), dir.file("in/deep.png").c_str());
    EXPECT_EQ(kegkit({"repack", "-o", "d.cgf", "in"}).err, "in/deep.png: 16-bit channels rounded to 8 bits\n");
    // And merge, of a base it blends onto.
    put("in/dl.bmp", make_bmp_file({40, 32}, 1, 1, {}, {1, 2, 3, 255}));
    put("events.txt", text_bytes("ev deep dl\n"));
    ASSERT_EQ(kegkit({"events", "write", "-o", "evinfo.bin", "events.txt"}).status, 0);
    const RunResult merged = kegkit({"merge", "-i", "in", "-o", "out", "evinfo.bin"});
    EXPECT_EQ(merged.status, 0);
    EXPECT_EQ(merged.err, "in/deep.png: 16-bit channels rounded to 8 bits\n");
    EXPECT_TRUE(std::filesystem::exists(dir.file("out/ev.bmp")));
}

// kegkit merge reads a 16-bit delta (which palimp skips) as the kit reads it:
// the same event as from its 24-bit form.
TEST_F(KegkitPictures, MergeReadsWhatPalimpCannot) {
    // 5-5-5: blue, green, red, white.
    const Bytes delta16 = make_bmp_file({40, 16}, 2, 2, {}, {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0xFF, 0x7F});
    for (const char *folder : {"a", "b"}) {
        mkdir(dir.file(folder).c_str(), 0700);
        put(std::string(folder) + "/B.bmp", make_bmp24(6, 5, 3));
        put(std::string(folder) + "/D+x1y1.bmp",
            std::string(folder) == "a" ? delta16 : kit_form(delta16, BMP_ALPHA_KEPT));
    }
    put("evinfo.bin", make_event_table({{"E", "B", "D"}}));
    for (const char *folder : {"a", "b"}) {
        const RunResult r = kegkit({"merge", "-i", folder, "evinfo.bin"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(read_file_bytes(dir.file("a/E.bmp")), read_file_bytes(dir.file("b/E.bmp")));
    const RunResult p = run_program(palimp_path(), {"../evinfo.bin"}, dir.file("a"));
    EXPECT_EQ(p.err, "E: unsupported color depth B+D (skipped)\n");
}

}  // namespace
