// name_glob_test.cpp: the patterns of kegkit extract --only.
#include "name_glob.h"

#include <gtest/gtest.h>

// Each row pairs a pattern with a name: '*' does not cross '/', '?' matches the whole character 顔,
// '[!' and '[^' both negate, an unclosed '[' is literal, ']' first in a set is literal, and case
// counts.
TEST(NameGlob, Patterns) {
    const struct {
        const char *pattern, *name;
        bool matches;
    } cases[] = {
        {"cg/*", "cg/ev01.bmp", true}, {"*.bmp", "cg/ev01.bmp", true}, {"cg/*", "bg/cg/a.bmp", false},
        {"ev0?", "ev01", true},        {"ev0?", "ev0", false},         {"?.bmp", "顔.bmp", true},
        {"ev[0-2]1", "ev11", true},    {"ev[!0-2]1", "ev11", false},   {"ev[^a]1", "ev11", true},
        {"ev[0", "ev[0", true},        {"EV*", "ev01", false},         {"*", "", true},
        {"a*b*c", "aXbYbZc", true},    {"a*b*c", "aXbYbZ", false},     {"[]]x", "]x", true},
    };
    for (const auto &c : cases) EXPECT_EQ(glob_match(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}
