/*
 * Writes a variable store to save bytes and reads them back, checking what survives and which
 * sections are refused. A section holds the random state, then map self numbers, number sets,
 * strings, common self numbers and common self strings, each list led by its count. Filled stores
 * are written through sectionOf, while SectionBuilder puts together damaged or older sections;
 * both kinds are read through readerOf. Reading merges into a store already sized from the system
 * database and the common event list, so those have to be set up before a store is made.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/save_stream.h"
#include "support/save_section.h"
#include "system/game_random.h"
#include "variables/game_variables.h"
#include "variables_fixture.h"

namespace {

// Writes a store's section the way the save writer does: a measuring pass, then the bytes.
std::vector<std::uint8_t> sectionOf(const Game_Variables& variables) {
    return support::writtenSection([&](SaveStream& out) { variables.writeSave(out); });
}

// The bytes are taken by value and moved into the stream, so a test can open one saved section
// several times. At version 138 string byte counts have 32 bits.
SaveStream readerOf(std::vector<std::uint8_t> bytes, std::int16_t version = 138) {
    return support::sectionReader(std::move(bytes), version);
}

// Builds a section by hand, for counts a store would never write.
struct SectionBuilder {
    std::vector<std::uint8_t> bytes;
    SectionBuilder& i32(std::int32_t v) {
        // Low byte first. The cast to unsigned keeps the shift well defined for negative counts,
        // so -1 becomes four 0xFF bytes.
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
        return *this;
    }
    SectionBuilder& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    SectionBuilder& i16(std::int16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
        return *this;
    }
    // Adds the closing zero but no count. The caller writes the count first and includes the zero,
    // so abc has 4; keeping the two apart lets a test state a wrong count.
    SectionBuilder& text(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return *this;
    }
};

TEST_F(VariableStore, SectionRoundTrip) {
    store.mapOverride = 2;
    store.setVariable(1000123, 5);
    store.setVariable(2000010, -9);
    store.setVariable(2900002, 3);
    store.setStringVariable(3000001, nullptr, "one");
    store.setStringVariable(3000003, nullptr, std::string(40000, 'x'));
    store.setVariable(15000150, 77);
    store.setStringVariable(15000209, nullptr, "self");
    // Seeded before the section is written, because the random state is its first field.
    gameRandom(kRandomSet, 4242);
    const auto bytes = sectionOf(store);

    Game_Variables loaded;
    // Emptied so that the set sizes compared below can only come from the file.
    loaded.numberSets.assign(10, {});
    SaveStream in = readerOf(bytes);
    ASSERT_TRUE(loaded.readSave(in, false));
    // The read must end exactly at the last byte, or data following the section would be read from
    // the wrong place.
    EXPECT_EQ(in.position, static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(loaded.mapSelfNumbers, store.mapSelfNumbers);
    EXPECT_EQ(loaded.numberSets, store.numberSets);
    EXPECT_EQ(loaded.strings, store.strings);
    EXPECT_EQ(loaded.strings[3].size(), 40000u);
    EXPECT_EQ(loaded.commonSelfNumbers, store.commonSelfNumbers);
    EXPECT_EQ(loaded.commonSelfStrings, store.commonSelfStrings);

    // The random state goes back into the generator only when asked.
    gameRandom(kRandomSet, 1);
    SaveStream again = readerOf(bytes);
    ASSERT_TRUE(loaded.readSave(again, false));
    EXPECT_EQ(gameRandom(kRandomGet), 1);
    SaveStream restoring = readerOf(bytes);
    ASSERT_TRUE(loaded.readSave(restoring, true));
    EXPECT_EQ(gameRandom(kRandomGet), 4242);
}

TEST_F(VariableStore, EmptyStoreWritesZeroCounts) {
    Game_Variables empty;
    // A new store sizes these from the system database and the common event list, so they are
    // emptied by hand.
    empty.numberSets.clear();
    empty.commonSelfNumbers.clear();
    empty.commonSelfStrings.clear();
    const auto bytes = sectionOf(empty);
    EXPECT_EQ(bytes.size(), 4u + 4 * 5);   // the random state, then five zero counts
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 4, bytes.begin() + 8), std::vector<std::uint8_t>(4, 0));
}

// The longer of the two sizes wins. Cells past the saved ones are reset rather than kept: with 800
// saved into 1000, cell 800 reads 0, not the old 5.
TEST_F(VariableStore, SetsKeepTheirSizeUnlessTheFileHoldsMore) {
    Game_Variables saved;
    saved.numberSets.assign(10, {});
    saved.numberSets[0].assign(800, 8);
    saved.strings = {"a", "b", "c"};
    const auto bytes = sectionOf(saved);

    Game_Variables larger;
    larger.numberSets[0].assign(1000, 5);
    larger.strings.assign(10, "old");
    SaveStream in = readerOf(bytes);
    ASSERT_TRUE(larger.readSave(in, false));
    ASSERT_EQ(larger.numberSets[0].size(), 1000u);
    EXPECT_EQ(larger.numberSets[0][799], 8);
    EXPECT_EQ(larger.numberSets[0][800], 0);
    EXPECT_EQ(larger.numberSets[0][999], 0);
    ASSERT_EQ(larger.strings.size(), 10u);
    EXPECT_EQ(larger.strings[2], "c");
    EXPECT_EQ(larger.strings[3], "");
    EXPECT_EQ(larger.strings[9], "");

    Game_Variables smaller;
    smaller.numberSets[0].assign(500, 5);
    SaveStream again = readerOf(bytes);
    ASSERT_TRUE(smaller.readSave(again, false));
    EXPECT_EQ(smaller.numberSets[0].size(), 800u);
}

TEST_F(VariableStore, CommonEventsAddedSinceTheSaveKeepFreshEntries) {
    resizeCommonEventList(commonEventList(), 120);
    Game_Variables saved;
    saved.commonSelfNumbers[119][99] = 1;
    const auto bytes = sectionOf(saved);
    // The list has to grow before the store is made, as a new store takes its entry count from it.
    resizeCommonEventList(commonEventList(), 150);
    Game_Variables fresh;
    SaveStream in = readerOf(bytes);
    ASSERT_TRUE(fresh.readSave(in, false));
    ASSERT_EQ(fresh.commonSelfNumbers.size(), 150u);
    ASSERT_EQ(fresh.commonSelfStrings.size(), 150u);
    EXPECT_EQ(fresh.commonSelfNumbers[119][99], 1);
    EXPECT_EQ(fresh.commonSelfNumbers[149], std::vector<std::int32_t>(100, 0));
    EXPECT_EQ(fresh.commonSelfStrings[149], std::vector<std::string>(5));
}

// The overflow flag tells two kinds of refusal apart: 1 when the data ran out, 0 when the count
// itself was out of range.
TEST_F(VariableStore, DamagedCountsAreRefused) {
    struct Case {
        const char* name;
        SectionBuilder section;
        bool overflow;
    };
    // Returned by value, so the copy outlives the temporary builder the chain works on.
    const auto head = [] { return SectionBuilder{}.i32(1).i32(0); };   // random state, no maps
    const Case cases[] = {
        {"negative map count", SectionBuilder{}.i32(1).i32(-1), false},
        {"map count past the data", SectionBuilder{}.i32(1).i32(2000000000), true},
        {"negative event count", SectionBuilder{}.i32(1).i32(1).i32(-4), false},
        {"event count past the data", SectionBuilder{}.i32(1).i32(1).i32(100000), true},
        {"slots cut short", SectionBuilder{}.i32(1).i32(1).i32(1).u8(10).i32(5), true},
        {"set count 10000", head().i32(10000), false},
        {"negative set count", head().i32(-1), false},
        {"set size past the data", head().i32(1).i32(0x7FFFFFFF), true},
        {"negative string count", head().i32(0).i32(-2), false},
        {"string count past the data", head().i32(0).i32(1000), true},
        {"string longer than the data", head().i32(0).i32(1).i32(50).text("short"), true},
        {"common count 10001", head().i32(0).i32(0).i32(10001), false},
        {"negative common count", head().i32(0).i32(0).i32(-1), false},
        {"common values cut short", head().i32(0).i32(0).i32(1).u8(100).i32(1), true},
        {"common string count 10001", head().i32(0).i32(0).i32(0).i32(10001), false},
        {"cut in the random state", SectionBuilder{}.u8(1).u8(2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveStream in = readerOf(c.section.bytes);
        Game_Variables target;
        EXPECT_FALSE(target.readSave(in, false));
        EXPECT_EQ(in.overflow, c.overflow ? 1 : 0);
        // A huge map count must be refused before anything is sized by it. One entry is allowed
        // because some rows give a valid count of one map and fail later.
        EXPECT_LE(target.mapSelfNumbers.size(), 1u);
    }
}

TEST_F(VariableStore, OlderSavesCountStringBytesInSixteenBits) {
    // Version 110: int16 byte counts; before 125 old two-byte control sequences are upgraded.
    const auto section = SectionBuilder{}
                             .i32(1).i32(0).i32(0)
                             .i32(2).i16(4).text("abc").i16(0)
                             .i32(1).u8(0)
                             .i32(1).u8(1).i16(3).text("hi");
    SaveStream in = readerOf(section.bytes, 110);
    Game_Variables target;
    ASSERT_TRUE(target.readSave(in, false));
    ASSERT_EQ(target.strings.size(), 2u);
    EXPECT_EQ(target.strings[0], "abc");
    // A count of 0 has no bytes after it, not even a closing zero, so the next field follows at
    // once.
    EXPECT_EQ(target.strings[1], "");
    // An entry the file does hold is taken at its saved length, here no numbers at all, and is not
    // padded.
    EXPECT_TRUE(target.commonSelfNumbers[0].empty());
    ASSERT_EQ(target.commonSelfStrings[0].size(), 1u);
    EXPECT_EQ(target.commonSelfStrings[0][0], "hi");
    // Common events the file does not reach get full entries.
    EXPECT_EQ(target.commonSelfNumbers[2].size(), 100u);
}

}  // namespace
