/*
 * Checks the map from names to record numbers: lookups while it grows, the first number winning
 * for a repeated name, -1 for an absent one, and equality regardless of insertion order.
 */
#include "gamedata/database_name_index.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DatabaseNameIndex, FindsEveryNameThroughGrowth) {
    DatabaseNameMap map;
    EXPECT_EQ(map.find("absent"), -1);
    // Names of every length around the hash's word size, and empty, and a name used twice.
    for (int i = 0; i < 3000; ++i) EXPECT_TRUE(map.tryEmplace(std::string(static_cast<std::size_t>(i % 20), 'x') + std::to_string(i), i));
    EXPECT_TRUE(map.tryEmplace("", -7));
    EXPECT_FALSE(map.tryEmplace("x1", 99));  // the first number stays
    EXPECT_EQ(map.size(), 3001u);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(map.find(std::string(static_cast<std::size_t>(i % 20), 'x') + std::to_string(i)), i);
    EXPECT_EQ(map.find(""), -7);
    EXPECT_EQ(map.find("x"), -1);
    // A default string_view has a null data pointer, yet must match the stored empty name.
    EXPECT_EQ(map.find(std::string_view()), -7);
    map.clear();
    EXPECT_EQ(map.find("x1"), -1);
    EXPECT_EQ(map.size(), 0u);
}

TEST(DatabaseNameIndex, ComparesAsSetsAndEditsNumbersInPlace) {
    DatabaseNameMap a{{"p", 1}, {"q", 2}};
    const DatabaseNameMap b{{"q", 2}, {"p", 1}};
    EXPECT_EQ(a, b);
    for (DatabaseNameMap::Entry& entry : a) entry.number += 10;
    EXPECT_EQ(a.find("q"), 12);
    EXPECT_FALSE(a == b);
    EXPECT_FALSE((DatabaseNameMap{{"p", 1}}) == b);
}

}  // namespace
