/*
 * Checks that move routes and event commands come back from stored bytes as they were written, and
 * that the reader stops at the right byte. A sentinel after a route, or a cursor at the end, shows
 * that the stream is in step. Routes also have a save form, which goes through the one shared save
 * stream: a test writes after beginWrite, hands the buffer to beginRead and releases the stream at
 * the end. A route with too many steps is refused with the stream still usable, while cut or
 * damaged data fails the stream itself.
 */
#include "gamedata/event_command.h"

#include <gtest/gtest.h>

#include "base/save_stream.h"
#include "gamedata/data_file_stream.h"
#include "gamedata/move_route.h"
#include "support/data_file_writer.h"
#include "support/event_command_writer.h"

namespace {

// The utf8 flag tells the reader whether command strings need conversion from the legacy code
// page; step texts ignore it.
DataFileStream streamOver(const std::vector<std::uint8_t>& body, bool utf8 = true) {
    DataFileStream stream;
    stream.load(body);
    stream.isUtf8 = utf8 ? 1 : 0;
    return stream;
}

// A route, then an int32 sentinel that shows whether the reader stopped where the route ends.
std::vector<std::uint8_t> routeThenSentinel(const MoveRoute& route) {
    support::DataBodyWriter body;
    support::writeMoveRoute(body, route);
    body.i32(0x5EED);
    return body.data();
}

TEST(MoveRoute, ReadsTheStoredFormIncludingLimits) {
    for (int steps : {0, 5, kMaxMoveRouteSteps}) {
        SCOPED_TRACE(steps);
        const MoveRoute written = support::makeRoute(steps);
        DataFileStream stream = streamOver(routeThenSentinel(written));
        MoveRoute read;
        EXPECT_TRUE(read.read(stream));
        EXPECT_EQ(read, written);
        EXPECT_EQ(stream.readI32(), 0x5EED);
    }
}

TEST(MoveRoute, TooManyStepsAreRefusedButReadPast) {
    MoveRoute written = support::makeRoute(kMaxMoveRouteSteps + 1);
    DataFileStream stream = streamOver(routeThenSentinel(written));
    // The route starts with two steps of its own, so the test can see that a refused read does not
    // touch them.
    MoveRoute read = support::makeRoute(2);
    const auto before = read.commands;
    EXPECT_FALSE(read.read(stream));
    EXPECT_EQ(read.commands, before);
    EXPECT_EQ(read.routeFlags, written.routeFlags);  // the settings before the count were read
    EXPECT_EQ(stream.readI32(), 0x5EED);              // and the stream is still in step

    // The same from a save: refused without the overflow flag, and in step.
    SaveStream& save = saveStream();
    save.beginWrite(false);
    written.writeSave(save);
    save.writeI32(0x5EED);
    save.beginRead(save.buffer);
    EXPECT_FALSE(read.read(save));
    EXPECT_EQ(save.overflow, 0);
    std::int32_t sentinel = 0;
    EXPECT_TRUE(save.readI32(sentinel));
    EXPECT_EQ(sentinel, 0x5EED);
    save.release();
}

TEST(MoveRoute, DamagedStepsFailTheStream) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
    };
    const auto settings = support::DataBodyWriter().bytes("\x01\x02\x03\x04\x05\x06");
    // Six settings bytes and an int32 step count come first. A step is a code, an argument count,
    // the int32 arguments, a text count and the text. So the second case holds one whole step
    // where 1000 are claimed, the third one argument of three, and the fourth two text bytes of
    // nine.
    const Case cases[] = {
        {"negative step count", support::DataBodyWriter(settings).i32(-1).data()},
        {"count past the end", support::DataBodyWriter(settings).i32(1000).u8(1).u8(0).u8(1).u8(0).data()},
        {"cut in the arguments", support::DataBodyWriter(settings).i32(1).u8(7).u8(3).i32(1).data()},
        {"cut in the text", support::DataBodyWriter(settings).i32(1).u8(7).u8(0).u8(9).bytes("ab").data()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataFileStream stream = streamOver(c.body);
        MoveRoute route;
        EXPECT_FALSE(route.read(stream));
        EXPECT_FALSE(stream.ok());
    }
}

TEST(MoveRoute, StepTextsEndAtTheirNulOrTheirCountAndAreNeverConverted) {
    support::DataBodyWriter body;
    body.bytes("\x01\x02\x03\x04\x05\x06").i32(3);
    body.u8(1).u8(0).u8(0);                                     // count 0: empty
    body.u8(2).u8(0).u8(3).bytes("abc");                        // no NUL: the count ends it
    body.u8(3).u8(0).u8(5).bytes("\x82\xA0").u8(0).bytes("xy");  // legacy bytes stay as stored
    DataFileStream stream = streamOver(body.data(), /*utf8=*/false);
    MoveRoute route;
    ASSERT_TRUE(route.read(stream));
    ASSERT_EQ(route.commands.size(), 3u);
    EXPECT_EQ(route.commands[0].text, "");
    EXPECT_EQ(route.commands[1].text, "abc");
    EXPECT_EQ(route.commands[2].text, "\x82\xA0");
    // The third text ends at its NUL after two bytes, but all five counted bytes must be consumed,
    // or the next read would start at the leftover xy.
    EXPECT_TRUE(stream.cursor.atEnd());
}

TEST(MoveRoute, SaveFormRoundTripsAndMeasures) {
    const MoveRoute route = support::makeRoute(7);
    SaveStream& save = saveStream();
    save.beginWrite(true);
    EXPECT_TRUE(route.writeSave());
    // Six settings bytes and the four-byte step count. A step then takes a code, two one-byte
    // counts, four bytes per argument, and its text with a NUL.
    std::size_t expected = 10;
    for (const auto& step : route.commands) expected += 2 + 4 * step.arguments.size() + 1 + step.text.size() + 1;
    EXPECT_EQ(static_cast<std::size_t>(save.position), expected);
    EXPECT_EQ(moveRouteSaveSize(route), expected);
    EXPECT_TRUE(save.buffer.empty());

    save.beginWrite(false, expected);
    route.writeSave();
    save.beginRead(save.buffer);
    MoveRoute read;
    EXPECT_TRUE(read.read(true));
    EXPECT_EQ(read, route);
    EXPECT_EQ(save.position, save.size);
    save.release();
}

TEST(MoveRoute, SaveFormCutsStepsItCannotHoldSoTheSaveStaysReadable) {
    MoveRoute route;
    MoveCommand step;
    step.code = 9;
    step.arguments.assign(300, 4);
    step.text = std::string(300, 'x');
    route.commands = {step, step};
    SaveStream& save = saveStream();
    save.beginWrite(false);
    route.writeSave(save);
    save.writeI32(0x5EED);
    // Counts are one byte, so 300 arguments become 255 and the text becomes 254 characters plus
    // its NUL. A step takes 2 + 1020 + 1 + 255 = 1278 bytes and the route 10 + 2 * 1278 = 2566;
    // the sentinel adds 4. The measured size must follow the same cuts, or a buffer sized by it
    // would not match.
    EXPECT_EQ(static_cast<std::size_t>(save.position), moveRouteSaveSize(route) + 4);
    save.beginRead(save.buffer);
    MoveRoute read;
    ASSERT_TRUE(read.read(save));
    ASSERT_EQ(read.commands.size(), 2u);
    for (const MoveCommand& cut : read.commands) {
        EXPECT_EQ(cut.arguments.size(), 255u);
        EXPECT_EQ(cut.text, std::string(254, 'x'));
    }
    std::int32_t sentinel = 0;
    EXPECT_TRUE(save.readI32(sentinel));
    EXPECT_EQ(sentinel, 0x5EED);
    save.release();
}

TEST(MoveRoute, ShortSavesSetTheOverflowFlag) {
    const MoveRoute route = support::makeRoute(3);
    SaveStream& save = saveStream();
    save.beginWrite(false);
    route.writeSave(save);
    const auto whole = save.buffer;
    // Cut inside the settings, inside the count, inside the arguments of the third step.
    for (std::size_t keep : {std::size_t{3}, std::size_t{8}, whole.size() - 7}) {
        SCOPED_TRACE(keep);
        save.beginRead({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep)});
        MoveRoute read;
        EXPECT_FALSE(read.read(save));
        // A cut save raises overflow, unlike the route with too many steps, which leaves it at 0.
        EXPECT_EQ(save.overflow, 1);
    }
    save.release();
}

TEST(EventCommand, ReadsArgumentsStringsAndRoutes) {
    EventCommand written = support::makeCommand(150, {1, -2, 3}, {"こんにちは", ""}, 4);
    written.moveRoute = {support::makeRoute(2)};
    // Legacy strings are converted back on reading, so both forms must give the same command.
    for (bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8);
        support::DataBodyWriter body;
        support::writeEventCommand(body, written, utf8);
        DataFileStream stream = streamOver(body.data(), utf8);
        EventCommand read;
        EXPECT_TRUE(read.read(stream));
        EXPECT_EQ(read, written);
        EXPECT_TRUE(stream.cursor.atEnd());
    }
}

TEST(EventCommand, RouteFlagAndCounts) {
    EventCommand holder;
    holder.moveRoute = {support::makeRoute(1), support::makeRoute(2)};
    const MoveRoute fresh = support::makeRoute(4);

    support::DataBodyWriter withRoute;  // no arguments at all, route flag 2
    // The four bytes are the argument count, one further byte, the string count and the route
    // flag.
    withRoute.u8(0).u8(0).u8(0).u8(2);
    support::writeMoveRoute(withRoute, fresh);
    DataFileStream stream = streamOver(withRoute.data());
    EXPECT_TRUE(holder.read(stream));
    EXPECT_TRUE(holder.arguments.empty());
    // A route that is read replaces the whole list, so the two old ones are gone.
    ASSERT_EQ(holder.moveRoute.size(), 1u);
    EXPECT_EQ(holder.moveRoute[0], fresh);

    stream = streamOver(support::DataBodyWriter().u8(1).i32(7).u8(0).u8(0).u8(0).data());
    EXPECT_TRUE(holder.read(stream));  // flag 0: the route stays
    EXPECT_EQ(holder.code(), 7);
    EXPECT_EQ(holder.moveRoute.size(), 1u);

    // Count bytes with the top bit set are refused, first as the argument count and then as the
    // string count.
    for (std::uint8_t badCount : {0x80, 0xFF}) {
        stream = streamOver(support::DataBodyWriter().u8(badCount).data());
        EXPECT_FALSE(holder.read(stream));
        stream = streamOver(support::DataBodyWriter().u8(0).u8(0).u8(badCount).data());
        EXPECT_FALSE(holder.read(stream));
    }
}

TEST(EventCommand, ListsEndWithTheEndOfListCode) {
    support::DataBodyWriter body;
    support::writeEventCommand(body, support::makeCommand(101, {5}), true);
    body.u8(0).u8(0).u8(0).u8(0);  // a last line without arguments
    DataFileStream stream = streamOver(body.data());
    std::vector<EventCommand> commands(5);
    ASSERT_TRUE(readCommandList(stream, 2, commands));
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].arguments, (std::vector<std::int32_t>{101, 5}));
    // The last line was stored without arguments; the reader gives it the end-of-list code, so a
    // walk over the list finds its end.
    EXPECT_EQ(commands[1].arguments, (std::vector<std::int32_t>{kEndOfListCode}));
}

}  // namespace
