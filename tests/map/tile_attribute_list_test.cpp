/*
 * Checks the version number by which a holder of a TileAttributeList can tell that its numbers
 * changed. Each case starts from a fresh list of 1, 2, 3, acts on it and compares the version
 * before and after. Writes must change it, while reads must not, even through the non-const [].
 */
#include "map/tile_attribute_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Every way of changing the numbers gives a new version; reads and copies keep it.
TEST(TileAttributeList, ChangesTakeANewVersionAndReadsAndCopiesKeepIt) {
    struct Case {
        const char* name;
        std::function<void(TileAttributeList&)> act;
        bool changes;
    };
    const Case cases[] = {
        {"write through []", [](TileAttributeList& l) { l[1] = 9; }, true},
        {"or through []", [](TileAttributeList& l) { l[1] |= 0x20; }, true},
        {"assign a vector", [](TileAttributeList& l) { l = std::vector<std::int32_t>{1, 2}; }, true},
        {"assign", [](TileAttributeList& l) { l.assign(4, 0); }, true},
        {"resize", [](TileAttributeList& l) { l.resize(8); }, true},
        {"iterate to write", [](TileAttributeList& l) { for (std::int32_t& a : l) a = 1; }, true},
        {"read through []", [](TileAttributeList& l) { EXPECT_EQ(static_cast<std::int32_t>(l[2]), 3); }, false},
        {"read as const", [](TileAttributeList& l) {
             const TileAttributeList& c = l;
             // The first number, 1, plus the size, 3.
             EXPECT_EQ(c[0] + c.size(), 4u);
         }, false},
        {"copy from it", [](TileAttributeList& l) {
             const std::vector<std::int32_t> copy = l;
             EXPECT_EQ(copy.size(), 3u);
         }, false},
        {"take another list's copy", [](TileAttributeList& l) {
             TileAttributeList other = std::vector<std::int32_t>{7};
             l = other;
             // Assignment takes over the source's version instead of making a new one. It still
             // counts as a change, because two lists built separately have different versions.
             EXPECT_EQ(l.version(), other.version());
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TileAttributeList list = std::vector<std::int32_t>{1, 2, 3};
        const std::uint64_t before = list.version();
        // The copy is made before the action, while both lists must still agree.
        const TileAttributeList copy = list;
        EXPECT_EQ(copy.version(), before);
        c.act(list);
        EXPECT_EQ(list.version() != before, c.changes);
    }
}
