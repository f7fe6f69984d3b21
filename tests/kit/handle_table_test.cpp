/*
 * Checks the contract of HandleTable: add gives a positive handle, get turns it into a pointer or
 * null, and a removed handle stays dead even when its slot holds a new object.
 */
#include "kit/handle_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(HandleTable, HandlesArePositiveAndFindTheirObject) {
    HandleTable<std::string> table;
    const int a = table.add("a");
    const int b = table.add("b");
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(*table.get(a), "a");
    EXPECT_EQ(*table.get(b), "b");
    EXPECT_EQ(table.count(), 2);
}

TEST(HandleTable, StaleAndMadeUpHandlesAreHarmless) {
    HandleTable<int> table;
    const int h = table.add(7);
    EXPECT_TRUE(table.remove(h));
    EXPECT_EQ(table.get(h), nullptr);
    EXPECT_FALSE(table.remove(h));
    for (int bogus : {0, -1, -2, 1 << 20, 0x7FFFFFFF}) EXPECT_EQ(table.get(bogus), nullptr) << bogus;
    // The slot is reused with a new generation: the old handle still finds nothing.
    const int again = table.add(8);
    EXPECT_NE(again, h);
    // Asked again because the slot is occupied now, so an empty slot no longer explains the null.
    EXPECT_EQ(table.get(h), nullptr);
    EXPECT_EQ(*table.get(again), 8);
}

TEST(HandleTable, NoHandleIsEverGivenOutTwice) {
    HandleTable<int> table;
    std::set<int> seen;
    // One slot cycled past its last generation retires; the next handle comes from a new slot.
    for (std::uint32_t i = 0; i <= HandleTable<int>::kMaxGeneration + 5; ++i) {
        const int h = table.add(1);
        ASSERT_GT(h, 0);
        ASSERT_TRUE(seen.insert(h).second) << "handle " << h << " reused after " << i;
        // Removing before the next add frees the slot for reuse; with the objects left in, its
        // generation would not advance. The loop makes kMaxGeneration + 6 handles, enough to pass
        // the last generation.
        table.remove(h);
    }
}

TEST(HandleTable, ClearRemovesEverythingAndForEachVisitsLiveObjects) {
    HandleTable<int> table;
    const int a = table.add(1);
    const int b = table.add(2);
    table.remove(a);
    int sum = 0;
    table.forEach([&](int handle, int& value) {
        EXPECT_EQ(handle, b);
        sum += value;
    });
    // The check inside the callback would also pass if nothing were visited; a sum of 2 shows b
    // was visited once and the removed 1 skipped.
    EXPECT_EQ(sum, 2);
    table.clear();
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.get(b), nullptr);
}
