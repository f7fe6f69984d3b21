/*
 * Reads a seven-byte array through ByteCursor and pins its failure rules. The first read that
 * finds too few bytes marks the cursor failed and freezes its offset, which LoadError then
 * reports.
 */
#include "gamedata/byte_cursor.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace {

const std::array<std::uint8_t, 7> kBytes = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12};

TEST(ByteCursor, ReadsLittleEndianNumbers) {
    ByteCursor in(kBytes);
    EXPECT_EQ(in.u8(), 0x01);
    EXPECT_EQ(in.u16le(), 0x1234);
    EXPECT_EQ(in.u32le(), 0x12345678u);
    EXPECT_TRUE(in.ok());
    EXPECT_TRUE(in.atEnd());
}

TEST(ByteCursor, FirstShortReadIsRecordedAndLaterReadsGiveZero) {
    ByteCursor in(kBytes);
    in.u16le();
    // Two bytes are gone, so 12 78 56 34 are read, low byte first.
    EXPECT_EQ(in.u32le(), 0x34567812u);
    EXPECT_EQ(in.u16le(), 0u);  // one byte left: fails here, at offset 6
    EXPECT_FALSE(in.ok());
    EXPECT_EQ(in.offset(), 6u);
    EXPECT_EQ(in.u8(), 0u);  // the last byte is not handed out after a failure
    EXPECT_TRUE(in.take(0).empty());
    EXPECT_EQ(in.offset(), 6u);
}

TEST(ByteCursor, CanHoldRefusesCountsBeyondTheBytesLeftWithoutOverflow) {
    ByteCursor in(kBytes);
    in.u8();
    // Six bytes are left after u8(): three items of two bytes fit exactly, four would need eight.
    EXPECT_TRUE(in.canHold(3, 2));
    EXPECT_FALSE(in.canHold(4, 2));
    EXPECT_FALSE(in.canHold(UINT64_MAX, 8));
    EXPECT_TRUE(in.canHold(0, 1000));
    EXPECT_TRUE(in.ok());  // asking does not fail the cursor
}

TEST(ByteCursor, SeekAndSemanticFailure) {
    ByteCursor in(kBytes);
    // The end itself is a valid position; 8 is refused and the offset stays at 7.
    EXPECT_TRUE(in.seek(7));
    EXPECT_FALSE(in.seek(8));
    EXPECT_EQ(in.offset(), 7u);
    ByteCursor other(kBytes);
    other.u8();
    other.fail();
    EXPECT_EQ(other.offset(), 1u);
}

TEST(LoadError, FailRecordsWhatAndWhere) {
    ByteCursor in(kBytes);
    // Nothing was read before this, so the failure is recorded at offset 0.
    in.take(100);
    LoadError err;
    std::optional<int> result = err.fail(in, "record");
    EXPECT_FALSE(result);
    EXPECT_EQ(err.what, "record");
    EXPECT_EQ(err.offset, 0u);
}

}  // namespace
