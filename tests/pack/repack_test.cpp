// repack_test.cpp: the entries repack makes of a folder: plain pictures
// first, then one mask for each placement and alpha channel, shared by the
// pictures that have both, and names as the extractor would write them back.
#include <gtest/gtest.h>

#include <filesystem>

#include "packing.h"
#include "test_support.h"

TEST(Repack, PicturesOfOnePlacementAndAlphaShareAMask) {
    TempDir dir;
    const Bytes mask_a = make_mask8(6, 4, 1), mask_b = make_mask8(6, 4, 2);
    std::filesystem::create_directory(dir.file("cg"));
    write_file_bytes(dir.file("bg.bmp"), make_bmp24(3, 3, 1));
    write_file_bytes(dir.file("cg/ev1+x5y-3.bmp"), expected_composed(make_bmp24(6, 4, 2), mask_a));
    write_file_bytes(dir.file("cg/ev2+x5y-3.bmp"), expected_composed(make_bmp24(6, 4, 3), mask_b));
    write_file_bytes(dir.file("ev3.v2+x5y-3.bmp"), expected_composed(make_bmp24(6, 4, 4), mask_a));
    write_file_bytes(dir.file("ev4+x1y1.bmp"), expected_composed(make_bmp24(6, 4, 5), mask_a));
    std::vector<PackEntry> entries;
    size_t split = 0;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(repack_folder(dir.path, LAYOUT_2_13, MODE_LZSS, entries, split, notes, error)) << error;
    std::vector<std::string> names;
    for (const PackEntry &e : entries) {
        std::string line = e.name;
        if (e.mask) line = "mask " + line + " " + std::to_string(e.x) + "," + std::to_string(e.y);
        names.push_back(line);
    }
    // The files in byte order of their paths: cg\ev1, cg\ev2, ev3.v2, ev4.
    EXPECT_EQ(names, (std::vector<std::string>{"bg", "mask m1 5,-3", "cg\\ev1", "ev3.v2.bmp", "mask m2 5,-3", "cg\\ev2",
                                               "mask m3 1,1", "ev4"}));
    EXPECT_EQ(split, 1u);  // the placement 5,-3 needed two masks
    EXPECT_TRUE(notes.empty());

    write_file_bytes(dir.file("bg.png"), Bytes{1});
    EXPECT_FALSE(repack_folder(dir.path, LAYOUT_2_13, MODE_LZSS, entries, split, notes, error));
    EXPECT_EQ(error,
              dir.file("bg.bmp") + " and " + dir.file("bg.png") + " are one picture in an archive (keep one of them)");
}
