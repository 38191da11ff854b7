// library_test.cpp: libkegkit's C API against the programs: an entry's BMP
// is kegsplit's file, its pixels those of kegkit extract --png's file, the
// blend palimp's, an archive built extracts to its pictures; hostile bytes
// give a status and a message, never more.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "bmp_image.h"
#include "kegkit.h"
#include "png_image.h"
#include "test_support.h"

namespace {

// Checks libkegkit's C API against the command-line programs by building inputs with the
// test_support helpers, running the real program into a TempDir, then opening the same bytes
// through the API and comparing. LAYOUTS drives one pass per archive revision. Sizes are found
// with a first call that passes a null buffer, and the real call follows. Every handle from a _new
// or _open call is released by its matching _free or _close, and buffers the library allocates go
// back through kegkit_free. The corruption test runs under a fixed seed, so a failing round can be
// reproduced.
const ArchiveLayout *const LAYOUTS[] = {&LAYOUT_2_11, &LAYOUT_2_12, &LAYOUT_2_13};

// ev01 is composed: stored top row first, and wider than its mask, so that
// its rows run through 16 pixels at a time, 4 at a time, one at a time, and
// past the mask's last byte.
std::vector<TestEntry> entries_with_mask() {
    // The backslash in "cg\\bg02" becomes a folder, giving "cg/bg02.bmp". The mask "m" gives no
    // file name of its own, and its -4,6 position and its alpha pass to the entries after it,
    // which is why ev01 and bogus come out as "+x-4y6". For bogus, byte 2 (the BMP file-size
    // field) is set to 54, so the file claims to be only its header.
    return {{"bg01.bmp", false, 0, 0, make_bmp24(9, 7, 1), PACK_LZSS},
            {"cg\\bg02", false, 0, 0, make_bmp24(5, 3, 2), PACK_RLE},
            {"m", true, -4, 6, make_mask8(6, 5, 3), PACK_LZSS},
            {"ev01.bmp", false, 0, 0, make_bmp24(37, -5, 4), PACK_LZSS},
            {"bogus", false, 0, 0,
             [] {
                 Bytes b = make_bmp24(1, 1, 5);
                 put_le32(b, 2, 54);
                 return b;
             }(),
             PACK_LZSS}};
}

// The pixels of a file as the kit reads it, top-down RGBA.
Bytes rgba_of(const Bytes &file) {
    // The size is asked for first, then a tightly packed 4-channel buffer is made with a stride of
    // w * 4; size_t{w} keeps w * h * 4 from being computed in 32 bits.
    uint32_t w = 0, h = 0, channels = 0;
    EXPECT_EQ(kegkit_decode_size(file.data(), file.size(), &w, &h, &channels), KEGKIT_OK);
    Bytes pixels(size_t{w} * h * 4);
    kegkit_image image{pixels.data(), w, h, 4, size_t{w} * 4};
    EXPECT_EQ(kegkit_decode(file.data(), file.size(), &image), KEGKIT_OK);
    return pixels;
}

}  // namespace

TEST(Library, EntriesAreTheProgramsFiles) {
    for (const ArchiveLayout *layout : LAYOUTS) {
        SCOPED_TRACE(layout->revision);
        TempDir dir;
        const Bytes archive = build_archive(*layout, entries_with_mask());
        write_file_bytes(dir.file("a.cgf"), archive);
        std::filesystem::create_directory(dir.file("ks"));
        std::filesystem::create_directory(dir.file("ks/cg"));
        // kegsplit runs inside ks with "../a.cgf", so its files land in ks, and ks/cg must exist
        // beforehand for cg/bg02.bmp.
        ASSERT_EQ(run_program(kegsplit_path(*layout), {"../a.cgf"}, dir.file("ks")).status, 0);
        // The PNGs used for the pixel comparison are extracted with the same revision forced, into
        // the folder png.
        ASSERT_EQ(
            run_program(kegkit_path(), {"extract", "--png", "-r", layout->revision, "-o", "png", "a.cgf"}, dir.path)
                .status,
            0);
        kegkit_options *options = nullptr;
        ASSERT_EQ(kegkit_options_new(&options), KEGKIT_OK);
        ASSERT_EQ(kegkit_options_set_revision(options, layout->revision), KEGKIT_OK);
        kegkit_archive *a = nullptr;
        ASSERT_EQ(kegkit_archive_open_memory(archive.data(), archive.size(), options, &a), KEGKIT_OK)
            << kegkit_archive_message(a);
        EXPECT_STREQ(kegkit_archive_revision(a), layout->revision);
        ASSERT_EQ(kegkit_archive_count(a), 5u);
        // These are the expected names by entry index; the mask has an empty name.
        const char *files[] = {"bg01.bmp", "cg/bg02.bmp", "", "ev01+x-4y6.bmp", "bogus+x-4y6.bmp"};
        for (uint32_t i = 0; i < 5; ++i) {
            kegkit_entry e;
            // struct_size is set before the call.
            e.struct_size = sizeof e;
            ASSERT_EQ(kegkit_archive_entry(a, i, &e), KEGKIT_OK);
            EXPECT_STREQ(e.file_name, files[i]);
            // A mask has no BMP of its own, so even asking for its size is an argument error.
            if (e.is_mask) {
                size_t size = 0;
                EXPECT_EQ(kegkit_archive_bmp(a, i, nullptr, 0, &size), KEGKIT_ERROR_ARGUMENT);
                continue;
            }
            size_t size = 0;
            const kegkit_status asked = kegkit_archive_bmp(a, i, nullptr, 0, &size);
            // On 2.12 and 2.13 the size query already skips bogus and names it in the message,
            // while on 2.11 bogus is read and compared like the other entries.
            if (i == 4 && layout != &LAYOUT_2_11) {
                EXPECT_EQ(asked, KEGKIT_ERROR_SKIPPED);
                EXPECT_STREQ(kegkit_archive_message(a), "bogus+x-4y6.bmp: bogus image (skipped)");
                continue;
            }
            ASSERT_EQ(asked, KEGKIT_OK) << kegkit_archive_message(a);
            Bytes bmp(size);
            ASSERT_EQ(kegkit_archive_bmp(a, i, bmp.data(), bmp.size(), &size), KEGKIT_OK);
            EXPECT_EQ(bmp, read_file_bytes(dir.file(std::string("ks/") + files[i]))) << files[i];
            uint32_t w, h;
            int alpha;
            ASSERT_EQ(kegkit_archive_picture_size(a, i, &w, &h, &alpha), KEGKIT_OK);
            Bytes pixels(size_t{w} * h * 4);
            // A buffer one byte short must be refused with KEGKIT_ERROR_BUFFER before the exact
            // size succeeds.
            ASSERT_EQ(kegkit_archive_pixels(a, i, KEGKIT_RGBA8, pixels.data(), pixels.size() - 1), KEGKIT_ERROR_BUFFER);
            ASSERT_EQ(kegkit_archive_pixels(a, i, KEGKIT_RGBA8, pixels.data(), pixels.size()), KEGKIT_OK);
            // The last three characters are swapped, so "ev01+x-4y6.bmp" becomes "ev01+x-4y6.png".
            const std::string png = std::string(files[i]).replace(std::strlen(files[i]) - 3, 3, "png");
            EXPECT_EQ(pixels, rgba_of(read_file_bytes(dir.file("png/" + png)))) << png;
            // Only indexes 3 and 4, the entries after the mask, report alpha.
            EXPECT_EQ(alpha, i >= 3);
        }
        // Index 5 is one past the count of 5, so it is refused even with a null entry pointer.
        EXPECT_EQ(kegkit_archive_entry(a, 5, nullptr), KEGKIT_ERROR_ARGUMENT);
        kegkit_archive_close(a);
        kegkit_options_free(options);
    }
}

// The blend of decoded pictures is palimp's, to the byte, for a 24-bit and a
// 32-bit base.
TEST(Library, BlendIsThePalimpMerge) {
    TempDir dir;
    for (const bool alpha_base : {false, true}) {
        SCOPED_TRACE(alpha_base);
        // The 32-bit and 24-bit base passes share the folder; each pass rewrites every input and
        // reruns palimp, so ev.bmp is always the current pass's result.
        const Bytes base = alpha_base ? make_bmp32(11, 9, 1) : make_bmp24(11, 9, 1), delta = make_bmp32(5, 4, 2);
        write_file_bytes(dir.file("bg.bmp"), base);
        write_file_bytes(dir.file("fc+x3y2.bmp"), delta);
        write_file_bytes(dir.file("evinfo.bin"), make_event_table({{"ev", "bg", "fc"}}));
        ASSERT_EQ(run_program(palimp_path(), {"evinfo.bin"}, dir.path).status, 0);
        kegkit_events *table = nullptr;
        ASSERT_EQ(kegkit_events_open_path(dir.file("evinfo.bin").c_str(), nullptr, &table), KEGKIT_OK);
        const char *folders[] = {dir.path.c_str()}, *base_path, *delta_path, *event_file;
        int64_t dx, dy;
        // Record 0 is looked up in one folder, which gives the matched paths, the delta's offset
        // relative to the base and the output file name.
        ASSERT_EQ(kegkit_events_find(table, 0, folders, 1, &base_path, &delta_path, &dx, &dy, &event_file), KEGKIT_OK);
        EXPECT_EQ(std::string(event_file), "ev.bmp");
        EXPECT_EQ(std::string(delta_path), dir.file("fc+x3y2.bmp"));
        // One comparison checks dx = 3 and dy = 2, the offset in "fc+x3y2".
        EXPECT_EQ(dx * 10 + dy, 32);
        const uint32_t channels = alpha_base ? 4 : 3;
        Bytes b(11 * 9 * channels), d(5 * 4 * 4);
        // Rows are packed with no padding: 11 * channels bytes for the base, 5 * 4 for the delta.
        kegkit_image bi{b.data(), 11, 9, channels, 11 * channels}, di{d.data(), 5, 4, 4, 20};
        ASSERT_EQ(kegkit_decode(base.data(), base.size(), &bi), KEGKIT_OK);
        ASSERT_EQ(kegkit_decode(delta.data(), delta.size(), &di), KEGKIT_OK);
        // At x = 7 the 5-wide delta reaches 12 on an 11-wide base, so it is refused. The following
        // blend and the byte comparison with ev.bmp also show that this refusal left the base
        // unchanged.
        EXPECT_EQ(kegkit_blend(&bi, &di, 7, 2), KEGKIT_ERROR_NO_FIT);
        ASSERT_EQ(kegkit_blend(&bi, &di, dx, dy), KEGKIT_OK);
        void *file = nullptr;
        size_t size = 0;
        // kegkit_encode_bmp allocates the file, which is released with kegkit_free after the
        // comparison.
        ASSERT_EQ(kegkit_encode_bmp(&bi, &file, &size), KEGKIT_OK);
        EXPECT_EQ(Bytes(static_cast<uint8_t *>(file), static_cast<uint8_t *>(file) + size),
                  read_file_bytes(dir.file("ev.bmp")));
        kegkit_free(file);
        kegkit_events_close(table);
    }
}

// An archive built from pixels and an alpha channel gives them back, as
// kegkit extract --png would write them; the listing names the same files.
TEST(Library, WrittenArchivesGiveBackTheirPictures) {
    Bytes rgb(4 * 3 * 3), alpha(4 * 3);
    // i * 7 and i * 20 stay under 256 for these sizes, so every byte is distinct and nothing
    // wraps.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(i * 20);
    kegkit_writer *w = nullptr;
    ASSERT_EQ(kegkit_writer_new("2.12", nullptr, &w), KEGKIT_OK);
    kegkit_image image{rgb.data(), 4, 3, 3, 12};
    ASSERT_EQ(kegkit_writer_add_image(w, "bg", &image), KEGKIT_OK);
    // The mask, placed at 7,-1, attaches its alpha to the next image added, so "画像" is entry 2
    // after "bg" and "m".
    ASSERT_EQ(kegkit_writer_add_mask_alpha(w, "m", alpha.data(), 4, 3, 7, -1), KEGKIT_OK);
    ASSERT_EQ(kegkit_writer_add_image(w, "画像", &image), KEGKIT_OK);
    // An empty name is refused.
    EXPECT_EQ(kegkit_writer_add_image(w, "", &image), KEGKIT_ERROR_ARGUMENT);
    void *data = nullptr;
    size_t size = 0;
    ASSERT_EQ(kegkit_writer_to_memory(w, &data, &size), KEGKIT_OK) << kegkit_writer_message(w);
    const Bytes archive(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
    kegkit_free(data);
    kegkit_writer_free(w);

    kegkit_archive *a = nullptr;
    ASSERT_EQ(kegkit_archive_open_memory(archive.data(), archive.size(), nullptr, &a), KEGKIT_OK);
    EXPECT_STREQ(kegkit_archive_revision(a), "2.12");
    // kegkit_archive_names is expected to report "cp932" for the names in an archive written this
    // way.
    EXPECT_STREQ(kegkit_archive_names(a), "cp932");
    Bytes rgba(4 * 3 * 4);
    ASSERT_EQ(kegkit_archive_pixels(a, 2, KEGKIT_RGBA8, rgba.data(), rgba.size()), KEGKIT_OK);
    for (size_t p = 0; p < 12; ++p) {
        // Each RGBA pixel must carry the source RGB in its first three bytes and the mask's alpha
        // in the fourth.
        EXPECT_EQ(Bytes(rgba.begin() + 4 * p, rgba.begin() + 4 * p + 3),
                  Bytes(rgb.begin() + 3 * p, rgb.begin() + 3 * p + 3));
        EXPECT_EQ(rgba[4 * p + 3], alpha[p]) << p;
    }
    kegkit_entry e;
    e.struct_size = sizeof e;
    ASSERT_EQ(kegkit_archive_entry(a, 2, &e), KEGKIT_OK);
    EXPECT_STREQ(e.file_name, "画像+x7y-1.bmp");
    // raw_name holds the stored name bytes and is read with raw_name_size, not as a C string.
    EXPECT_EQ(std::string(e.raw_name, e.raw_name_size), "\x89\xE6\x91\x9C");
    kegkit_archive_close(a);

    // kegkit list --json, through the API's own kegkit_run, names the same file.
    TempDir dir;
    write_file_bytes(dir.file("a.cgf"), archive);
    const std::string path = dir.file("a.cgf");
    // The argument list has no program name; it starts at the subcommand.
    const char *argv[] = {"list", "--json", path.c_str()};
    int status = -1;
    char *output = nullptr, *errors = nullptr;
    // kegkit_run returns the exit status and the captured output and error text, and the test
    // releases both strings with kegkit_free.
    ASSERT_EQ(kegkit_run(3, argv, &status, &output, &errors), KEGKIT_OK);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(errors, "");
    EXPECT_NE(std::string(output).find("\"file_name\": \"画像+x7y-1.bmp\""), std::string::npos) << output;
    kegkit_free(output);
    kegkit_free(errors);
}

// Hostile bytes: a status and a message, within the limits, never more.
TEST(Library, HostileBytesGiveAStatus) {
    const Bytes good = build_archive(LAYOUT_2_13, entries_with_mask());
    uint32_t seed = 1;
    for (int round = 0; round < 300; ++round) {
        Bytes bytes = good;
        for (int k = 0; k < 1 + round % 8; ++k) {
            // A linear congruential step: each round overwrites 1 to 8 bytes, 1 + round % 8, at
            // positions and with values taken from the seed.
            seed = seed * 1103515245u + 12345u;
            bytes[seed % bytes.size()] = static_cast<uint8_t>(seed >> 16);
        }
        // Every fifth round also cuts the archive to seed % size bytes, which can leave it empty.
        if (round % 5 == 0) bytes.resize(seed % bytes.size());
        kegkit_options *o = nullptr;
        kegkit_options_new(&o);
        // Both limits are set to 1 MiB.
        kegkit_options_set_limit(o, KEGKIT_LIMIT_PICTURE_BYTES, 1 << 20);
        kegkit_options_set_limit(o, KEGKIT_LIMIT_ALLOCATION, 1 << 20);
        kegkit_archive *a = nullptr;
        const kegkit_status opened = kegkit_archive_open_memory(bytes.data(), bytes.size(), o, &a);
        if (opened != KEGKIT_OK) {
            // A failed open still leaves a readable, non-empty message.
            EXPECT_STRNE(kegkit_archive_message(a), "");
        }
        // Stops at 64 entries, however many a corrupted count claims.
        for (uint32_t i = 0; opened == KEGKIT_OK && i < kegkit_archive_count(a) && i < 64; ++i) {
            uint32_t w = 0, h = 0;
            if (kegkit_archive_picture_size(a, i, &w, &h, nullptr) != KEGKIT_OK) {
                EXPECT_STRNE(kegkit_archive_message(a), "");
                continue;
            }
            Bytes pixels(size_t{w} * h * 4);
            // Once picture_size has succeeded, decoding into exactly w * h * 4 bytes must succeed
            // too.
            EXPECT_EQ(kegkit_archive_pixels(a, i, KEGKIT_RGBA8, pixels.data(), pixels.size()), KEGKIT_OK);
        }
        kegkit_archive_close(a);
        kegkit_options_free(o);
    }
    kegkit_options *o = nullptr;
    kegkit_options_new(&o);
    kegkit_options_set_limit(o, KEGKIT_LIMIT_ENTRIES, 4);
    kegkit_archive *a = nullptr;
    // The good archive has 5 entries, one over the entries limit of 4.
    EXPECT_EQ(kegkit_archive_open_memory(good.data(), good.size(), o, &a), KEGKIT_ERROR_LIMIT);
    EXPECT_STREQ(kegkit_archive_message(a), "archive: 5 entries: 5 over the entries limit of 4");
    kegkit_archive_close(a);
    kegkit_options_free(o);
    EXPECT_EQ(kegkit_archive_open_path("no-such.cgf", nullptr, &a), KEGKIT_ERROR_IO);
    // The message wraps the platform's ENOENT text, taken from open_error_text.
    EXPECT_EQ(std::string(kegkit_archive_message(a)), "cannot open no-such.cgf (" + open_error_text(ENOENT) + ")");
    kegkit_archive_close(a);
}
