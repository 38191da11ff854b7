// output_file_test.cpp: an output is either there whole under its name or
// not there at all, and a file it replaces stays until it is whole.
#include "output_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support.h"

TEST(OutputFile, TemporaryOutputsArePutInPlaceOnlyWhenWhole) {
    TempDir dir;
    const std::string target = dir.file("a.png");
    write_file_bytes(target, Bytes{1, 2, 3});
    OutputFile out;
    OutputError error;
    ASSERT_TRUE(open_temporary_output(out, target, error));
    ASSERT_TRUE(write_output(out, "new", 3, error));
    ASSERT_TRUE(close_output(out, false, error));
    EXPECT_EQ(read_file_bytes(target), (Bytes{1, 2, 3}));  // the old file until the commit
    EXPECT_EQ(list_tree(dir.path).size(), 2u);             // and the temporary beside it
    ASSERT_TRUE(commit_output(out, error));
    EXPECT_EQ(read_file_bytes(target), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(list_tree(dir.path), std::vector<std::string>{"a.png"});

    // One given up is gone, and the file it would have replaced stays.
    {
        OutputFile dropped;
        ASSERT_TRUE(open_temporary_output(dropped, target, error));
        ASSERT_TRUE(write_output(dropped, "xx", 2, error));
    }
    EXPECT_EQ(list_tree(dir.path), std::vector<std::string>{"a.png"});
    EXPECT_EQ(read_file_bytes(target), (Bytes{'n', 'e', 'w'}));
}

#if !defined(_WIN32)
TEST(OutputFile, AFullDiskLeavesNothingBehind) {
    TempDir dir;
    // A direct output onto a full disk: the write fails with ENOSPC, and
    // the link to the device is not removed as a file would be.
    ASSERT_EQ(symlink("/dev/full", dir.file("full.bmp").c_str()), 0);
    OutputFile out;
    OutputError error;
    ASSERT_TRUE(open_direct_output(out, dir.file("full.bmp"), error));
    std::vector<uint8_t> data(1 << 16, 7);
    const bool written = write_output(out, data.data(), data.size(), error) && finish_output(out, false, error);
    EXPECT_FALSE(written);
    EXPECT_EQ(error.step, OUTPUT_WRITE);
    EXPECT_EQ(error.error_number, ENOSPC);
    EXPECT_EQ(list_tree(dir.path), std::vector<std::string>{"full.bmp"});
}
#endif
