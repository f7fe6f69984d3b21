/*
 * Checks the random generator, the recording of polled input as runs, the playback of those runs,
 * and the replay block of a save. A log is two parallel lists, a code and a value per entry, and
 * playback counts a run's code down in place. The generator's state outlives a call, so the tests
 * that depend on it seed it first.
 */
#include <gtest/gtest.h>

#include "base/save_stream.h"
#include "system/game_random.h"
#include "system/replay_log.h"
#include "system/run_state.h"

namespace {

TEST(GameRandom, ParkMillerSequenceSkippingLargeValues) {
    EXPECT_EQ(gameRandom(kRandomSet, 1), 1);
    // From seed 1 each step multiplies by 16807 modulo 2147483647, so the second value is 16807 x
    // 16807 = 282475249. kRandomGet returns the last value without stepping.
    EXPECT_EQ(gameRandom(kRandomNext), 16807);
    EXPECT_EQ(gameRandom(kRandomNext), 282475249);
    EXPECT_EQ(gameRandom(kRandomNext), 1622650073);
    EXPECT_EQ(gameRandom(kRandomGet), 1622650073);
    for (int i = 0; i < 10000; ++i) {
        const std::int32_t v = gameRandom(kRandomNext);
        ASSERT_GT(v, 0);
        ASSERT_LE(v, 2000000000);
    }
    EXPECT_NE(gameRandom(kRandomSet, 0), 0);   // 0 would stay 0: the clock seeds instead
}

TEST(ReplayLog, RecordsRunsOfAtMost240Polls) {
    gameRandom(kRandomSet, 77);
    ReplayLog log;
    ASSERT_EQ(log.codes.size(), 1u);
    EXPECT_EQ(log.codes[0], kReplaySeedRecord);
    EXPECT_EQ(log.values[0], 77);
    // A run closes when it is full or the input changes: 500 equal polls give 240 + 240 + 20, and
    // the poll of 0 closes the 20. That last poll stays pending until flushRun.
    for (int i = 0; i < 500; ++i) log.record(kReplayConfirm);
    log.record(0);
    EXPECT_EQ(log.codes, (std::vector<std::uint8_t>{250, 240, 240, 20}));
    EXPECT_EQ(log.values[3], kReplayConfirm);
    log.flushRun();
    EXPECT_EQ(log.codes.back(), 1);
    EXPECT_EQ(log.runLength, 0);
}

TEST(ReplayLog, PlaybackChecksSeedsAndEndsOnce) {
    ReplaySession session;
    // Code 2 stands for two polls of kReplayUp. The seed check uses up no poll, and the fourth
    // call finds no entry left, so it returns 0 and sets ended.
    session.log.codes = {250, 2, kReplaySeedCheck, 1};
    session.log.values = {5, kReplayUp, 12345, kReplayDown};
    session.playing = true;
    EXPECT_EQ(replayStep(session).bits, kReplayUp);
    EXPECT_EQ(replayStep(session).bits, kReplayUp);
    EXPECT_EQ(replayStep(session).bits, kReplayDown);   // a seed check this early is not tested
    EXPECT_FALSE(session.ended);
    EXPECT_EQ(replayStep(session).bits, 0);
    EXPECT_TRUE(session.ended);
    EXPECT_EQ(session.log.framesPlayed, 4);
    EXPECT_EQ(session.log.codes[1], 0);
}

std::vector<std::uint8_t> replayBlock(std::initializer_list<std::uint8_t> bytes) { return bytes; }

TEST(ReadReplayLog, ReadsEntriesAndRefusesShortBlocks) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool ok;
        std::size_t entries;
    };
    // A refused block leaves the new log's seed entry in place, except when the cut comes after a
    // plausible count: the log has been emptied by then.
    const Case cases[] = {
        {"flag 1, count 0", replayBlock({1, 0, 0, 0, 0}), true, 0},
        {"flag 2 keeps the log", replayBlock({2}), true, 1},
        {"two entries", replayBlock({1, 2, 0, 0, 0, 250, 9, 0, 0, 0, 3, 16}), true, 2},
        {"cut in an entry", replayBlock({1, 2, 0, 0, 0, 250, 9, 0}), false, 0},
        {"huge count", replayBlock({1, 0xFF, 0xFF, 0xFF, 0x7F, 3, 16}), false, 1},
        {"negative count", replayBlock({1, 0xFF, 0xFF, 0xFF, 0xFF}), false, 1},
        {"empty", replayBlock({}), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveStream stream;
        stream.beginRead(c.bytes);
        ReplayLog log;
        EXPECT_EQ(readReplayLog(log, stream), c.ok);
        EXPECT_EQ(stream.overflow != 0, !c.ok);
        EXPECT_EQ(log.codes.size(), c.entries);
        EXPECT_EQ(log.values.size(), c.entries);
    }
}

TEST(ReadReplayLog, WritesTheFlagZero) {
    SaveStream stream;
    stream.beginWrite(false, 0);
    writeReplayBlock(stream);
    EXPECT_EQ(stream.buffer, (std::vector<std::uint8_t>{0}));
}

}  // namespace
