// archive_fit_test.cpp: the choice of layout for archives that carry no
// revision mark, damaged ones included.
#include "archive_fit.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

LayoutChoice choice_for(const Bytes &archive) {
    return choose_archive_layout(read_from_memory(archive), archive.size());
}

}  // namespace

TEST(ArchiveFit, TheLayoutThatReadsTheMostEntriesWins) {
    std::vector<TestEntry> entries;
    for (uint32_t i = 0; i < 4; ++i) {
        const char name[] = {'p', static_cast<char>('0' + i), '\0'};
        entries.push_back({name, false, 0, 0, make_bmp24(4, 3, i), PACK_STORED});
    }
    Bytes archive = build_archive(LAYOUT_2_13, entries);
    LayoutChoice c = choice_for(archive);
    ASSERT_EQ(c.layout, &LAYOUT_2_13);
    EXPECT_EQ(c.fit.count, 4u);
    EXPECT_EQ(c.fit.readable, 4u);

    // Two entries written over: 2.13 still reads two of four, and no other
    // layout reads any, so 2.13 is taken and counted exactly.
    put_le32(archive, entry_position(archive, LAYOUT_2_13, 1) + 1, 0xFFFFFFF0u);
    put_le32(archive, 4 + 3 * 20 + 16, 0x7FFFFFF0u);
    c = choice_for(archive);
    ASSERT_EQ(c.layout, &LAYOUT_2_13);
    EXPECT_EQ(c.fit.readable, 2u);
    EXPECT_EQ(measure_layout_fit(read_from_memory(archive), archive.size(), LAYOUT_2_11).readable, 0u);

    // An empty table fits every layout alike: no choice.
    c = choice_for(Bytes{0, 0, 0, 0});
    EXPECT_EQ(c.layout, nullptr);
    EXPECT_EQ(c.best.size(), all_layouts().size());
    // No table inside the file: no layout at all.
    c = choice_for(Bytes{9, 0, 0, 0, 1});
    EXPECT_EQ(c.layout, nullptr);
    EXPECT_TRUE(c.best.empty());
}
