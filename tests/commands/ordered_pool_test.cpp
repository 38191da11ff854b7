// ordered_pool_test.cpp: work done on several threads is committed in the
// order it was given, whatever order it finishes in, and a failure ends the
// commits at its own place.
#include "ordered_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Work that finishes late when it was given early.
Work slow_first(int i, int count, std::vector<int> &committed) {
    return [i, count, &committed]() -> Commit {
        std::this_thread::sleep_for(std::chrono::microseconds(50 * (count - i)));
        if (i == 37) throw std::runtime_error("work 37");
        return [i, &committed] { committed.push_back(i); };
    };
}

}  // namespace

TEST(OrderedPool, CommitsInOrderAndStopsAtAFailure) {
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        std::vector<int> committed;
        bool failed = false;
        try {
            OrderedPool pool(threads);
            for (int i = 0; i < 60; ++i) {
                if (i % 7 == 3)
                    give_commit(pool, [i, &committed] { committed.push_back(i); });
                else
                    give_work(pool, slow_first(i, 60, committed));
            }
            commit_all(pool);
        } catch (const std::runtime_error &e) {
            failed = true;
            EXPECT_STREQ(e.what(), "work 37");
        }
        EXPECT_TRUE(failed);
        std::vector<int> expected;
        for (int i = 0; i < 37; ++i) expected.push_back(i);
        EXPECT_EQ(committed, expected);  // nothing after the failure
    }
}
