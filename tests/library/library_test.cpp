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

const ArchiveLayout *const LAYOUTS[] = {&LAYOUT_2_11, &LAYOUT_2_12, &LAYOUT_2_13};

std::vector<TestEntry> entries_with_mask() {
    return {{"bg01.bmp", false, 0, 0, make_bmp24(9, 7, 1), PACK_LZSS},
            {"cg\\bg02", false, 0, 0, make_bmp24(5, 3, 2), PACK_RLE},
            {"m", true, -4, 6, make_mask8(6, 5, 3), PACK_LZSS},
            {"ev01.bmp", false, 0, 0, make_bmp24(6, 5, 4), PACK_LZSS},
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
        ASSERT_EQ(run_program(kegsplit_path(*layout), {"../a.cgf"}, dir.file("ks")).status, 0);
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
        const char *files[] = {"bg01.bmp", "cg/bg02.bmp", "", "ev01+x-4y6.bmp", "bogus+x-4y6.bmp"};
        for (uint32_t i = 0; i < 5; ++i) {
            kegkit_entry e;
            e.struct_size = sizeof e;
            ASSERT_EQ(kegkit_archive_entry(a, i, &e), KEGKIT_OK);
            EXPECT_STREQ(e.file_name, files[i]);
            if (e.is_mask) {
                size_t size = 0;
                EXPECT_EQ(kegkit_archive_bmp(a, i, nullptr, 0, &size), KEGKIT_ERROR_ARGUMENT);
                continue;
            }
            size_t size = 0;
            const kegkit_status asked = kegkit_archive_bmp(a, i, nullptr, 0, &size);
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
            ASSERT_EQ(kegkit_archive_pixels(a, i, KEGKIT_RGBA8, pixels.data(), pixels.size() - 1), KEGKIT_ERROR_BUFFER);
            ASSERT_EQ(kegkit_archive_pixels(a, i, KEGKIT_RGBA8, pixels.data(), pixels.size()), KEGKIT_OK);
            const std::string png = std::string(files[i]).replace(std::strlen(files[i]) - 3, 3, "png");
            EXPECT_EQ(pixels, rgba_of(read_file_bytes(dir.file("png/" + png)))) << png;
            EXPECT_EQ(alpha, i >= 3);
        }
        EXPECT_EQ(kegkit_archive_entry(a, 5, nullptr), KEGKIT_ERROR_ARGUMENT);
        kegkit_archive_close(a);
        kegkit_options_free(options);
    }
}
