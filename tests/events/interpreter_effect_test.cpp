// The effect command over pictures, the map zoom and the screen mask, and the picture
// command's string and four-corner shows.

#include <map>

#include "base/debug_log.h"
#include "map/game_character.h"
#include "picture/picture_fixture.h"
#include "system/event_interpreter.h"
#include "variables/picture_watch.h"

namespace {

// An effect line: target kind and effect number, frames, first, last, three values.
EventCommand effectLine(std::int32_t kind, std::int32_t effect, std::vector<std::int32_t> rest,
                        std::string name = "") {
    // Argument 0 is the command number and argument 1 packs two values: the target kind in the low
    // four bits, the effect number above them. Effect 10 on kind 3 gives 3 | 160 = 163. The values
    // in rest therefore start at argument 2. The string slot exists even when no name is given.
    EventCommand line;
    line.arguments = {290, kind | (effect << 4)};
    line.arguments.insert(line.arguments.end(), rest.begin(), rest.end());
    line.strings = {std::move(name)};
    return line;
}

// Calls one command handler at a time on a fresh interpreter, so that what lasts between two calls
// sits in the live pictures, map, mask and player, not in the interpreter. Number lookups go to
// the variables map below instead of the game's store.
class EffectCommand : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        writeImage("a.png", 8, 8);
        writeImage("spot.png", 4, 4, 0xFFFFFFFF);
        // The second parameter is ignored: a variable that no test has set reads as 0, because
        // operator[] inserts it.
        interpreterServices().getNumber = [this](VariableId id, std::int32_t) { return variables[id]; };
        pictureSettings().debugWindowOpen = true;
    }
    void TearDown() override {
        // The getNumber lambda holds this fixture's address, so the services must be reset before
        // the fixture is destroyed. The watch list and the log are global too and would carry over
        // into the next test.
        interpreterServices() = InterpreterServices{};
        pictureWatchList().clear();
        debugLog() = DebugLog{};
        PictureTest::TearDown();
    }
    template <typename Handler>
    void run(const EventCommand& line, Handler handler) {
        EventInterpreter interpreter;
        interpreter.runOwnCommands({line});
        // The handler is called directly and takes no arguments, so the index of its line is set
        // by hand.
        interpreter.currentCommandIndex = 0;
        (interpreter.*handler)();
    }
    void effect(const EventCommand& line) { run(line, &EventInterpreter::cmdEffect); }
    void pictureCommand(const EventCommand& line) { run(line, &EventInterpreter::cmdPicture); }

    std::map<VariableId, std::int32_t> variables;
};

TEST_F(EffectCommand, PictureRangeInEitherOrderWithTheWatchLine) {
    // Pictures 2 and 11 lie one step outside the range 3 to 10, while 3 and 10 are its ends:
    // together they prove that both ends belong to it and nothing beyond does.
    for (std::int32_t n : {2, 3, 7, 10, 11}) showOne(n, showValues("a.png"));
    pictureWatchList()[7] = 1;
    variables[2000000] = 30;
    effect(effectLine(0, 0, {2000000, 10, 3, 200, 0, 0}));   // flash, frames from a variable
    for (std::int32_t n : {3, 7, 10}) EXPECT_EQ(picture(n).effect0Frames, 30) << n;
    for (std::int32_t n : {2, 11}) EXPECT_EQ(picture(n).effect0Frames, 0) << n;
    EXPECT_NE(debugLog().text.find("# PictureWatch=> 7 <Effect>"), std::string::npos);
    EXPECT_EQ(debugLog().text.find("=> 2 "), std::string::npos);

    // Opacity offset over 0 frames: the target at once.
    effect(effectLine(0, 14, {0, 3, 3, -100, 0, 0}));
    // The drawn opacity is checked after one update and one draw: 255 with the offset -100 gives
    // 155.
    picture(3).update();
    picture(3).draw(true);
    EXPECT_EQ(picture(3).drawnOpacity, 155);
}

TEST_F(EffectCommand, MapZoomFreezesARunningZoom) {
    Game_Map& map = liveMap();
    effect(effectLine(2, 1, {30, 0, 0, 100, 100, 150}));   // effect number not 0: nothing
    EXPECT_EQ(map.zoom.targetPercent, 100);
    effect(effectLine(2, 0, {30, 0, 0, 100, 80, 0}));      // zoom 0 counts as 1
    EXPECT_EQ(map.zoom.targetPercent, 1);
    EXPECT_EQ(map.zoom.startCentreX, 100);                  // from 100 %: the new centre
    // Back to 100 % with no zoom running, so that the next command starts from there and not from
    // the zoom to 1 % begun above.
    map.zoom = MapZoom{};
    effect(effectLine(2, 0, {30, 0, 0, 100, 80, 150}));
    EXPECT_EQ(map.zoom.duration, 30);
    map.zoom.remaining = 15;   // halfway
    // The new zoom starts from where the old one stands. With 15 of 30 frames left between 100 %
    // and 150 % that is 100 + 50 * 15 / 30 = 125. The old centre began and ended at 100, 80, so it
    // is still there at the halfway point.
    effect(effectLine(2, 0, {10, 0, 0, 200, 40, 100}));
    EXPECT_EQ(map.zoom.startPercent, 125);
    EXPECT_EQ(map.zoom.startCentreX, 100);
    EXPECT_EQ(map.zoom.startCentreY, 80);
    EXPECT_EQ(map.zoom.targetCentreX, 200);
    EXPECT_EQ(map.zoom.targetPercent, 100);
    EXPECT_EQ(map.zoom.remaining, 10);
}

TEST_F(EffectCommand, ScreenMaskOperations) {
    showOne(1, showValues("a.png"));
    showOne(5, showValues("a.png"));
    Game_ScreenMask& mask = liveScreenMask();
    effect(effectLine(3, 3, {0}));
    effect(effectLine(3, 3, {0}));
    EXPECT_EQ(mask.active, 1);
    ASSERT_EQ(mask.history.size(), 1u);   // each fill restarts the history
    effect(effectLine(3, 4, {0}));
    // The third value of the newest history entry is 1 after effect 4; effect 0 at the end of the
    // test leaves 0 there.
    EXPECT_EQ(mask.history.back()[2], 1);

    effect(effectLine(3, 1, {0, 5, 1}));   // flags 1..5, range given backwards
    EXPECT_EQ(picture(1).maskMode, 1);
    EXPECT_EQ(picture(5).maskMode, 1);
    // First and last are both 5, so picture 1 keeps its flag, which the last step of this test
    // relies on.
    effect(effectLine(3, 2, {0, 5, 5}));
    EXPECT_EQ(picture(5).maskMode, 0);

    // The spot is 4 x 4, so centring it on 10, 12 puts its upper-left corner at 10 - 2 = 8 and 12
    // - 2 = 10. The entry is added behind the fill's, which makes two.
    effect(effectLine(3, 5, {0, 0, 0, 10, 12, 1}, "spot.png"));
    EXPECT_EQ(mask.history.size(), 2u);
    EXPECT_EQ(mask.history.back(), (std::vector<std::int32_t>{8, 10, 0}));   // centred
    effect(effectLine(3, 6, {0, 0, 0, 10, 12, 0}, "../spot.png"));           // outside the game folder
    EXPECT_EQ(mask.history.size(), 2u);
    EXPECT_EQ(reports, 0);

    effect(effectLine(3, 9, {0}));
    EXPECT_EQ(liveSystemState().effectValue, 1);
    effect(effectLine(3, 10, {0}));
    EXPECT_EQ(liveSystemState().effectValue, 0);

    // Picture 1 still has the flag set by the range above, so this shows that effect 0 clears
    // picture flags as well.
    effect(effectLine(3, 0, {0}));
    EXPECT_EQ(picture(1).maskMode, 0);
    EXPECT_EQ(mask.history.back()[2], 0);
}

TEST_F(EffectCommand, CharacterEffects) {
    Game_Player& player = livePlayer();
    // The live player is shared with other tests and is put back on the last line. A failing
    // EXPECT does not leave the function, so that line is still reached; an ASSERT in between
    // could skip it.
    const Game_Player saved = player;
    player = Game_Player{};
    player.followers.resize(2);
    // Characters are named by negative numbers here: -2 is the player, -3 follower 0 and -4
    // follower 1. Numbers such as 999 look for a map event.
    effect(effectLine(1, 6, {0, -2, 0, 12, 0, 0}));
    EXPECT_EQ(player.height, 12);
    effect(effectLine(1, 6, {0, 999, 0, 30, 0, 0}));   // no such map event: nothing
    EXPECT_EQ(player.height, 12);

    // The parts 150, -150 and 0 are limited to 100, -100 and 0, then stored with 100 added, which
    // gives the bytes 200, 0 and 100.
    effect(effectLine(1, 0, {20, -2, 0, 150, -150, 0}));   // colour, each part limited to -100..100
    EXPECT_EQ(player.flashColor, 200 * 65536 + 0 * 256 + 100);
    EXPECT_EQ(player.flashTimer, 20);
    effect(effectLine(1, 1, {0, -2, 0, 3, 4, 100000}));    // shake, half period 0 counts as 1
    EXPECT_EQ(player.shakeHalfPeriod, 1);
    EXPECT_EQ(player.shakeTimer, 2);
    EXPECT_EQ(player.shakeCount, 100000);
    effect(effectLine(1, 3, {8, -3, 0, 0, 0, 100}));       // flash of follower 0, one-period cycle
    EXPECT_EQ(player.followers[0].blinkPeriod, 8);
    EXPECT_EQ(player.followers[0].blinkMode, 1);
    effect(effectLine(1, 4, {10, -2, 0, -100, 0, 0}));     // opacity change
    EXPECT_EQ(player.opacityShiftTarget, -100);
    player.opacityShiftRemaining = 5;                       // halfway: -50 is the next start
    effect(effectLine(1, 4, {10, -2, 0, 0, 0, 0}));
    EXPECT_EQ(player.opacityShiftStart, -50);

    variables[2000000] = 0;   // a variable reference is taken as it stands, not read
    // A stored value above 0 turns the flag on. The variable behind 2000000 holds 0, so reading it
    // would give flag 0 instead of the expected 1.
    for (const auto& [stored, flag] : std::vector<std::pair<int, int>>{{5, 1}, {-3, 0}, {2000000, 1}}) {
        effect(effectLine(1, 8, {0, -2, 0, stored, 0, 0}));
        EXPECT_EQ(player.walkInPlace, flag) << stored;
    }

    effect(effectLine(3, 7, {0, -2, -2}));   // the mask flag of the player only
    EXPECT_EQ(player.maskLayer, 1);
    EXPECT_EQ(player.followers[0].maskLayer, 0);
    effect(effectLine(3, 7, {0, -4, -3}));
    EXPECT_EQ(player.followers[0].maskLayer, 1);
    EXPECT_EQ(player.followers[1].maskLayer, 1);
    // The range -7 to 0 is wider than the party of three; the numbers that name no character do no
    // harm to the rest, and all three flags are cleared.
    effect(effectLine(3, 8, {0, -7, 0}));
    EXPECT_EQ(player.maskLayer + player.followers[0].maskLayer + player.followers[1].maskLayer, 0);
    player = saved;
}

TEST_F(EffectCommand, PictureCommandShowsStringsAndFourCornerPictures) {
    // Show kind 2: the text's codes are expanded.
    std::vector<std::int32_t> args = {4, 0, 1, 1, 1, 255, 5, 6, 100, 0, 0, kNeutralColor, 0};
    EventCommand line;
    // The show kind sits above the low four bits: 0x20 is 2 << 4. The low bits are 0 for a show
    // and 1 for the move further down.
    line.arguments = {150, 0x20};
    line.arguments.insert(line.arguments.end(), args.begin(), args.end());
    line.strings = {"Hi"};
    pictureCommand(line);
    EXPECT_EQ(picture(4).isStringPicture, 1);
    EXPECT_EQ(pictureFileName(4), "Hi");

    // Bit 26: four corners from x, y and arguments 20..25.
    std::vector<std::int32_t> corners = {6, 0, 1, 1, 1, 255, 1, 2, 100, 0, 0, kNeutralColor, 0, 0, 0, 0, 0, 100,
                                         30, 2, 1, 40, 30, 40};
    line.arguments = {150, 0x4000000};
    line.arguments.insert(line.arguments.end(), corners.begin(), corners.end());
    line.strings = {"a.png"};
    pictureCommand(line);
    Game_Picture& p = picture(6);
    EXPECT_EQ(p.freeTransform, 1);
    // The first corner is x, y = 1, 2 and the others follow as pairs from argument 20: 30, 2 then
    // 1, 40 then 30, 40. The order is upper left, upper right, lower left, lower right.
    EXPECT_EQ(p.cornerX, (std::array<double, 4>{1, 30, 1, 30}));
    EXPECT_EQ(p.cornerY, (std::array<double, 4>{2, 2, 40, 40}));

    // Move with bit 26 moves the corners.
    line.arguments[1] = 0x4000000 | 1;
    // The 2 skips the command number and the flags, so these are entries 6 and 7 of the corners
    // list, its x and y.
    line.arguments[2 + 6] = 11, line.arguments[2 + 7] = 12;
    pictureCommand(line);
    // No update runs between the command and this check, so the move has to reach its target at
    // once.
    EXPECT_EQ(p.cornerX[0], 11);
    EXPECT_EQ(p.cornerY[0], 12);
}

}  // namespace
