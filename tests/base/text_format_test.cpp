#include "base/text_format.h"

#include <gtest/gtest.h>

#include <string>

// A replacement can form a new occurrence with the bytes before it, up to one byte short of the
// whole pattern; each must be folded too, and overlapping occurrences go leftmost first.
TEST(FoldEverywhere, FoldsUntilNoneIsLeft) {
    struct Case {
        const char* name;
        std::string from, to, text, expected;
    };
    const Case cases[] = {
        {"doubled slashes", "//", "/", "a///b//c/", "a/b/c/"},
        {"new pair one byte back", "ab", "b", "aaab", "b"},
        {"new match two bytes back", "xyz", "z", "xyxyzz", "zz"},
        {"stored backslash blocks", "\x01\x02\x01", "\\", "a\x01\x02\x01\x02\x01" "b", "a\\\x02\x01" "b"},
        {"to empty", "ab", "", "aabb", ""},
        {"nothing to fold", "//", "/", "a/b", "a/b"},
        {"empty text", "//", "/", "", ""},
        // Folds that might never end are refused: the text stays as it was.
        {"to as long", "a", "b", "aa", "aa"},
        {"to longer", "a", "aa", "aa", "aa"},
        {"from empty", "", "", "abc", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        foldEverywhere(text, c.from, c.to);
        EXPECT_EQ(text, c.expected);
    }
}
