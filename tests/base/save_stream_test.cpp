/*
 * Sends numbers and texts through SaveStream in its measuring, writing and reading modes. The same
 * writeSample drives the measuring and the writing run, so both must end at the same position, and
 * reading back takes the fields in that order. Damaged counts and legacy text are then fed in as
 * raw bytes.
 */
#include "base/save_stream.h"

#include <gtest/gtest.h>

#include "catalogue/text_encoding.h"

namespace {

void writeSample(SaveStream& s) {
    s.writeU8(7);
    s.writeI16(-3);
    s.writeI32(123456789);
    s.writeString16("");
    s.writeString32("テキスト");
}

TEST(SaveStream, MeasureThenWriteThenReadBack) {
    SaveStream s;
    s.beginWrite(/*measuring=*/true);
    writeSample(s);
    const std::int32_t measured = s.position;
    EXPECT_TRUE(s.buffer.empty());
    s.beginWrite(false, static_cast<std::size_t>(measured) + 100);
    writeSample(s);
    EXPECT_EQ(s.position, measured);
    // The numbers before it take 1 + 2 + 4 bytes, so the text starts at offset 7 with a two-byte
    // count, low byte first.
    EXPECT_EQ(s.buffer[7], 1);  // the empty text: count 1, then its NUL
    EXPECT_EQ(s.buffer[8], 0);
    EXPECT_EQ(s.buffer[9], 0);

    // The write asked for 100 bytes to spare; only the measured part is passed on, so that size
    // equals the written length.
    s.beginRead(std::vector<std::uint8_t>(s.buffer.begin(), s.buffer.begin() + measured));
    s.isUtf8 = 1;
    std::uint8_t u8 = 0;
    std::int16_t i16 = 0;
    std::int32_t i32 = 0;
    std::string empty = "x", text;
    EXPECT_TRUE(s.readU8(u8) && s.readI16(i16) && s.readI32(i32) && s.readString16(empty) && s.readString32(text));
    EXPECT_EQ(u8, 7);
    EXPECT_EQ(i16, -3);
    EXPECT_EQ(i32, 123456789);
    EXPECT_EQ(empty, "");
    EXPECT_EQ(text, "テキスト");
    EXPECT_EQ(s.position, s.size);  // ending exactly at the size is fine
    EXPECT_FALSE(s.readU8(u8));  // one byte further is not
    EXPECT_EQ(s.overflow, 1);
}

TEST(SaveStream, DamagedCountsSetOverflowAndFetchNothing) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int32_t positionAfter;
    };
    // The count 0x0010 asks for 16 bytes where 2 remain, and 0xFFFF reads as -1: both stop behind
    // the count. A single byte cannot hold a count, so the position stays 0.
    const Case cases[] = {
        {"count past the end", {0x10, 0x00, 'a', 'b'}, 2},
        {"negative count", {0xFF, 0xFF, 'a', 0}, 2},
        {"cut count", {0x05}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveStream s;
        s.beginRead(c.bytes);
        s.isUtf8 = 1;
        std::string text = "kept";
        EXPECT_FALSE(s.readString16(text));
        EXPECT_EQ(text, "kept");
        EXPECT_EQ(s.overflow, 1);
        EXPECT_EQ(s.position, c.positionAfter);
    }
}

TEST(SaveStream, LegacyTextsKeepTheirControlBlocks) {
    DataLanguageIndex = 1;
    SaveStream s;
    // The count 7 includes the NUL. Bytes 82 A0 are one character of code page 932, while 01 02 01
    // is a control block that must come through untouched.
    s.beginRead({0x07, 0x00, 0x82, 0xA0, 0x01, 0x02, 0x01, 'A', 0x00});
    std::string text;
    ASSERT_TRUE(s.readString16(text));
    EXPECT_EQ(text, "\xE3\x81\x82\x01\x02\x01" "A");
}

}  // namespace
