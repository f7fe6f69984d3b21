/*
 * Checks the numbered system variables and system strings that Game_Variables reads and writes,
 * from layout defaults and clamping to the clock, map view, window, fonts, downloads and paths.
 * Some values live in the store's own system state, others in globals such as the run state, the
 * player settings and the kit's window, so several tests put those back by hand. Writes that
 * concern other parts of the game go through the hooks in variableEffects(), which must be
 * installed before the write that should reach them.
 */
#include "variables/system_variables.h"

#include <gtest/gtest.h>

#include <ctime>

#include "app/graphics_restore.h"
#include "kit/kit_core.h"
#include "map/game_map.h"
#include "net/download_job.h"
#include "system/game_ini.h"
#include "system/game_random.h"
#include "system/run_state.h"
#include "text/text_resources.h"
#include "variables/game_variables.h"
#include "variables_fixture.h"

namespace {

constexpr VariableId sys(std::int32_t n) {
    return kVarSystem + n;
}
// Strings count from their own base, so sys(10) and sysString(10) are unrelated.
constexpr VariableId sysString(std::int32_t n) {
    return kVarSystemString + n;
}

TEST_F(VariableStore, LayoutDefaultsFollowTheTileSize) {
    startupState().tileSize = 32;
    startupState().screenScale = 1;
    // Writing -1 to these four asks for the layout default instead of storing -1. At tile size 16
    // and scale 2 the defaults are half those at 32 and scale 1: 304 becomes 152 and 170 becomes
    // 85. Another value, such as the 7 below, is kept as written.
    for (int n = 1; n <= 4; ++n) store.setVariable(sys(n), -1);
    EXPECT_EQ(store.getVariable(sys(1)), 16);
    EXPECT_EQ(store.getVariable(sys(2)), 304);
    EXPECT_EQ(store.getVariable(sys(3)), 320);
    EXPECT_EQ(store.getVariable(sys(4)), 170);
    startupState().tileSize = 16;
    startupState().screenScale = 2;
    store.setVariable(sys(2), -1);
    store.setVariable(sys(4), -1);
    EXPECT_EQ(store.getVariable(sys(2)), 152);
    EXPECT_EQ(store.getVariable(sys(4)), 85);
    store.setVariable(sys(1), 7);
    EXPECT_EQ(store.getVariable(sys(1)), 7);
}

TEST_F(VariableStore, WritesAreNarrowedAndClamped) {
    struct Case {
        std::int32_t n, written, read;
    };
    // Some numbers keep only the low bits: 0x18000 cut to 16 signed bits is -32768, and 0x1FF cut
    // to 8 is -1. Others are limited to a range, as 125 is to 1 to 10. Neighbours can differ: -20
    // becomes 0 in 100 but stays -20 in 102.
    const Case cases[] = {
        {5, 0x18000, -32768},  {14, 0x1FF, -1},      {15, 0, 1},          {16, -4, 1},
        {22, 9, 3},            {22, -1, 0},          {23, -5, 0},         {36, 0x10005, 5},
        {42, 4, 3},            {100, -20, 0},        {101, 55, 55},       {102, -20, -20},
        {120, 7, 2},           {122, 2, 1},          {125, 0, 1},         {125, 11, 10},
        {127, -1, 0},          {129, 20000, 10000},  {131, -100000, -99999}, {134, 0, 0},
        {134, 5, 1},           {87, 41, 41},         {91, 45, 45},        {0, 12345, 12345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        store.setVariable(sys(c.n), c.written);
        EXPECT_EQ(store.getVariable(sys(c.n)), c.read);
    }
    // A global outside the store, cleared so that the writes above leave nothing behind in it.
    titleReturnReason = 0;
}

TEST_F(VariableStore, ReadOnlyAndMeaninglessNumbers) {
    for (std::int32_t n : {34, 38, 58, 86, 92, 99, 103, 106, 109, 124, 126, 128, 133, 136, 139, 142, 144, 99999})
        EXPECT_EQ(store.getVariable(sys(n)), -1) << n;
    // Asked directly, because sys(-1) would be an id below the system variables' base and so
    // belong to another range.
    EXPECT_EQ(store.readSystemVariable(-1), -1);
    EXPECT_EQ(store.getVariable(sys(143)), 0);
    EXPECT_EQ(store.getVariable(sys(115)), 313);
    const Game_SystemState before = liveSystemState();
    // Writes to these numbers are dropped without a report; the three fields compared below stand
    // for the state as a whole.
    for (std::int32_t n : {12, 13, 20, 24, 31, 32, 39, 49, 50, 121, 139, 144}) store.setVariable(sys(n), 77);
    EXPECT_EQ(liveSystemState().fileSynced, before.fileSynced);
    EXPECT_EQ(liveSystemState().framesPerSecond, before.framesPerSecond);
    EXPECT_EQ(liveSystemState().tileDrawMode, before.tileDrawMode);
    EXPECT_EQ(store.readSystemString(56), "");
    EXPECT_TRUE(reports.empty());
}

TEST_F(VariableStore, ASnapshotStoreKeepsItsOwnStateButReadsLiveValues) {
    Game_SystemState snapshotState;
    Game_Variables snapshot = store;
    snapshot.system = &snapshotState;
    liveRunState().messageValue = 31;
    // Even an empty command list makes the main interpreter count as running, so variable 13 reads
    // 1 until clear(). The snapshot sees this although it has its own system state.
    liveSystemState().mainInterpreter.runOwnCommands(CommandList{});
    EXPECT_EQ(snapshot.getVariable(sys(12)), 31);
    EXPECT_EQ(snapshot.getVariable(sys(13)), 1);
    liveSystemState().mainInterpreter.clear();
    EXPECT_EQ(snapshot.getVariable(sys(13)), 0);

    // The speed mode stores what was written in the snapshot, but runs the live game at the
    // nearest mode there is.
    snapshot.setVariable(sys(33), 5);
    // The written 5 is kept for the snapshot, while the live game and the player's frame skip get
    // 2, with a speed factor of 0.25. The font size written next has no such live side and changes
    // the snapshot alone.
    EXPECT_EQ(snapshotState.speedMode, 5);
    EXPECT_EQ(liveSystemState().speedMode, 2);
    EXPECT_EQ(playerSettings().frameSkip, 2);
    EXPECT_FLOAT_EQ(liveSystemState().speedFactor, 0.25f);
    snapshot.setVariable(sys(8), 20);
    EXPECT_EQ(snapshotState.messageFontSize, 20);
    EXPECT_NE(liveSystemState().messageFontSize, 20);
    playerSettings().frameSkip = 0;

    // A store without a system state reads 0.
    snapshot.system = nullptr;
    EXPECT_EQ(snapshot.getVariable(sys(8)), 0);
    // A number without a meaning reads -1 even when there is no system state to look in.
    EXPECT_EQ(snapshot.getVariable(sys(144)), -1);
}

TEST_F(VariableStore, KeyboardKeysSwapAndRefuseOutOfRange) {
    KeyConfig& keys = liveSystemState().keyConfig;
    keys.keyboard[0] = 100;
    keys.keyboard[1] = 144;
    // Variable 52 + i is keyboard[i]. Code 144 already sits in slot 1, so slot 1 receives the old
    // 100 of slot 0 and no key ends up in both.
    store.setVariable(sys(52), 144);
    EXPECT_EQ(store.getVariable(sys(52)), 144);
    EXPECT_EQ(store.getVariable(sys(53)), 100);
    // The codes 99 and 0 are refused with test play off, and a refused write leaves both slots as
    // they were.
    startupState().testPlay = false;
    store.setVariable(sys(52), 99);
    store.setVariable(sys(53), 0);
    EXPECT_EQ(keys.keyboard[0], 144);
    EXPECT_EQ(keys.keyboard[1], 100);

    struct Case {
        std::int32_t mask, code;
    };
    // Variable 55 + i reads pad[i] and turns a mask with one bit set into 297 plus the bit's
    // index: 16 is bit 4, giving 301, and 65536 is bit 16, giving 313. A mask of 3 has two bits
    // set and reads 0.
    for (const Case& c : {Case{16, 301}, Case{65536, 313}, Case{3, 0}}) {
        keys.pad[2] = c.mask;
        EXPECT_EQ(store.getVariable(sys(57)), c.code) << c.mask;
    }
    store.setVariable(sys(55), 303);
    EXPECT_EQ(store.getVariable(sys(55)), 303);
}

TEST_F(VariableStore, ClockOutsideTheConvertibleSpanReadsMinusOne) {
    Game_RunState& run = liveRunState();
    // The first value switches the clock to UTC, so it can be compared with gmtime_r; the second
    // is an offset in seconds.
    run.systemValues = {1, 0};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    EXPECT_EQ(store.getVariable(sys(77)), utc.tm_year + 1900);
    const std::int32_t month = store.getVariable(sys(78));
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    // About 68 years back. It is written as a subtraction because 2147483648 does not fit an int,
    // so its negative cannot be written as an int literal.
    run.systemValues[1] = -2147483647 - 1;   // before 1970
    for (std::int32_t n = 77; n <= 82; ++n) EXPECT_EQ(store.getVariable(sys(n)), -1) << n;
    // One year on through the offset.
    run.systemValues[1] = 366 * 86400;
    // At least one year on, not exactly one: 366 days after 31 December 2026 is 1 January 2028.
    EXPECT_GE(store.getVariable(sys(77)), utc.tm_year + 1901);
}

// The clock's switch and offset are set by writing them: 75 takes UTC on or off, any value
// being taken as the nearer of 0 and 1; 83 takes the offset in seconds.
TEST_F(VariableStore, ClockSwitchAndOffsetAreWritable) {
    struct Case {
        std::int32_t n, written, read;
    };
    for (const Case& c : {Case{75, 1, 1}, Case{75, 5, 1}, Case{75, -3, 0}, Case{83, -3600, -3600}, Case{83, 86400, 86400}}) {
        store.setVariable(sys(c.n), c.written);
        EXPECT_EQ(store.getVariable(sys(c.n)), c.read) << c.n << " " << c.written;
    }
    EXPECT_EQ(liveSystemState().partyValues[0], -1);   // party value 0 is left alone
}

TEST_F(VariableStore, MapDisplayPositionWithoutAMapIsZero) {
    startupState().tileSize = 32;
    // Only the live store moves the view.
    Game_Variables& store = liveVariables();
    store = Game_Variables();
    EXPECT_EQ(store.getVariable(sys(104)), 0);
    EXPECT_EQ(store.getVariable(sys(105)), 0);
    store.setVariable(sys(104), 50);   // nothing to move
    MapDisplay shown;
    bool moved = false;
    // Both hooks refer to the local variables above, so the test can shape the map and see what
    // was written to it.
    variableEffects().mapDisplay = [&] { return shown; };
    variableEffects().setMapDisplay = [&](std::int32_t x, std::int32_t y) {
        shown.displayX = x;
        shown.displayY = y;
        moved = true;
    };
    // The hooks are there now, but a map of width and height 0 still counts as no map, so
    // setMapDisplay is not called.
    store.setVariable(sys(104), 50);
    EXPECT_FALSE(moved);

    shown.width = 40;
    shown.height = 30;
    store.setVariable(sys(104), 50);
    // The display position is kept in quarter pixels: 50 * 4 = 200.
    EXPECT_EQ(shown.displayX, 200);
    EXPECT_EQ(store.getVariable(sys(104)), 50);
    store.setVariable(sys(104), 100000);   // not looping: at most (40 - 20) * 32
    EXPECT_EQ(store.getVariable(sys(104)), 640);
    store.setVariable(sys(105), -5);
    EXPECT_EQ(shown.displayY, 0);
    store.setVariable(sys(105), 100000);   // (30 - 15) * 32 + 1
    EXPECT_EQ(shown.displayY, 481 * 4);
    // A copy of the live store is not the live store, so its write of 8 leaves the view at 481
    // pixels.
    Game_Variables snapshot = store;
    snapshot.setVariable(sys(105), 8);
    EXPECT_EQ(shown.displayY, 481 * 4);
}

TEST_F(VariableStore, TheLiveMapAnswersOnceInstalled) {
    installMapVariableEffects();
    Game_Variables& live = liveVariables();
    live = Game_Variables();
    Game_Map& map = liveMap();
    map = Game_Map();
    // Map event ids hold the event and slot: 1000013 is event 1, slot 3, of the current map.
    // Without a map the write is dropped and creates no entry; with map 2 loaded the same id lands
    // in 2, 1, 3.
    live.setVariable(1000013, 9);   // no map loaded yet
    EXPECT_TRUE(live.mapSelfNumbers.empty());
    map.mapId = 2;
    map.width = 40;
    map.height = 30;
    live.setVariable(1000013, 9);
    EXPECT_EQ(live.mapSelfNumbers.at(2).at(1).at(3), 9);
    live.setVariable(sys(104), 64);
    live.setVariable(sys(105), 32);
    EXPECT_EQ(map.displayX, 256);
    EXPECT_EQ(map.displayY, 128);
    EXPECT_EQ(live.getVariable(sys(104)), 64);
    map = Game_Map();
    live = Game_Variables();
}

TEST(MapDisplayPosition, FoldsLoopingViewsAndLimitsWrites) {
    MapDisplay map;
    map.width = 20;
    map.height = 15;
    map.displayX = 4 * 700;   // 700 mod 640 = 60
    map.displayY = 4 * 470;   // 470 > (15 - 7.5) * 32 = 240: 470 - 480
    EXPECT_EQ(mapDisplayPosition(map, true, 32), 60);
    EXPECT_EQ(mapDisplayPosition(map, false, 32), -10);
    map.displayX = 4 * 400;   // 400 > (20 - 10) * 32: 400 - 640
    EXPECT_EQ(mapDisplayPosition(map, true, 32), -240);
    // On a looping map the limits are half the map's size to either side: 20 * 32 / 2 = 320 across
    // and 15 * 32 / 2 = 240 down. The exact ends differ by axis: -319 to 320 across, -241 to 241
    // down.
    map.loopX = map.loopY = true;
    EXPECT_EQ(limitMapDisplay(map, true, 32, -1000), 1 - 320);
    EXPECT_EQ(limitMapDisplay(map, true, 32, 1000), 320);
    EXPECT_EQ(limitMapDisplay(map, false, 32, -1000), -241);
    EXPECT_EQ(limitMapDisplay(map, false, 32, 1000), 241);
    map.loopX = map.loopY = false;
    map.width = 10;   // narrower than the screen: the bound below 0 is the answer
    // The upper limit is (10 - 20) * 32 = -320, and it wins over the lower limit of 0.
    EXPECT_EQ(limitMapDisplay(map, true, 32, 5), -320);
    map.width = map.height = 0;
    // displayX still holds 4 * 400 here. Folding takes a remainder by the map's width, which does
    // not exist for 0, so an empty map reads 0.
    EXPECT_EQ(mapDisplayPosition(map, true, 32), 0);
}

TEST_F(VariableStore, WindowScaleAndMode) {
    startupState().screenWidth = 640;
    startupState().screenHeight = 480;
    // The scale is written in percent, and 10 is raised to the lowest allowed, 25.
    store.setVariable(sys(137), 10);
    EXPECT_DOUBLE_EQ(kitGetWindowScale(), 0.25);
    EXPECT_EQ(store.getVariable(sys(137)), 25);
    variableEffects().desktopSize = [](int& w, int& h) {
        w = 1920;
        h = 1080;
    };
    // The request is cut to what fits the desktop. The height decides here: 1920 * 100 / 640 would
    // allow 300, but 1080 * 100 / 480 only 225.
    store.setVariable(sys(137), 100000);
    EXPECT_EQ(store.getVariable(sys(137)), 225);   // 1080 * 100 / 480
    // A desktop that would hold more than the kit can scale: a maximised window stays as it is.
    variableEffects().desktopSize = [](int& w, int& h) { w = h = 100000; };
    kitSetWindowMaximized(true);
    store.setVariable(sys(137), 100000);
    EXPECT_TRUE(kitIsWindowMaximized());
    EXPECT_EQ(store.getVariable(sys(137)), 225);
    store.setVariable(sys(137), 1600);
    EXPECT_FALSE(kitIsWindowMaximized()) << "the largest scale the kit makes";
    EXPECT_EQ(store.getVariable(sys(137)), 1600);
    variableEffects().desktopSize = nullptr;
    kitSetWindowScale(1.0);

    const std::int32_t flag = playerSettings().windowModeFlag;
    playerSettings().windowModeFlag = 1;
    kitSetWindowScale(1.5);
    // With the real reload installed, run.tilesetChanged shows whether a mode change rebuilt the
    // images, so it is set back to 0 before each step that is checked.
    variableEffects().reloadGraphics = reloadGraphicResources;
    Game_RunState& run = liveRunState();
    run.tilesetChanged = 0;
    // The modes are 0 for a normal window, 1 for a maximised one and 2 for full screen; 3 is out
    // of range and gives 0.
    store.setVariable(sys(138), 3);
    EXPECT_FALSE(kitIsFullScreen());
    EXPECT_EQ(store.getVariable(sys(138)), 0);
    // A normal window keeps the scale the player gave it.
    store.setVariable(sys(138), 0);
    EXPECT_DOUBLE_EQ(kitGetWindowScale(), 1.5);
    // Going into or out of full screen makes every image anew (the restore marks the tilemap);
    // a window to a window reloads nothing.
    EXPECT_EQ(run.tilesetChanged, 0);
    store.setVariable(sys(138), 2);
    EXPECT_TRUE(kitIsFullScreen());
    EXPECT_EQ(playerSettings().windowModeFlag, 0);
    EXPECT_EQ(store.getVariable(sys(138)), 2);
    EXPECT_EQ(run.tilesetChanged, 1);
    run.tilesetChanged = 0;
    store.setVariable(sys(138), 1);
    EXPECT_FALSE(kitIsFullScreen());
    EXPECT_TRUE(kitIsWindowMaximized());
    EXPECT_EQ(playerSettings().windowModeFlag, 1);
    EXPECT_EQ(store.getVariable(sys(138)), 1);
    EXPECT_EQ(run.tilesetChanged, 1);
    run.tilesetChanged = 0;
    // Back from a maximised window the window starts again at scale 1.
    store.setVariable(sys(138), 0);
    EXPECT_FALSE(kitIsWindowMaximized());
    EXPECT_DOUBLE_EQ(kitGetWindowScale(), 1.0);
    EXPECT_EQ(store.getVariable(sys(138)), 0);
    EXPECT_EQ(run.tilesetChanged, 0);
    playerSettings().windowModeFlag = flag;
    kitSetFullScreen(false);
}

TEST_F(VariableStore, MousePositionWritesTakeAnyNumber) {
    startupState().screenScale = 2;
    // With a screen scale of 2, doubling either extreme would overflow 32 bits and halving 5 would
    // lose a pixel, so each value has to come back exactly as written.
    for (std::int32_t value : {5, -2147483647 - 1, 2147483647}) {
        store.setVariable(sys(71), value);
        store.setVariable(sys(72), value);
        EXPECT_EQ(store.getVariable(sys(71)), value);
        EXPECT_EQ(store.getVariable(sys(72)), value);
    }
    store.setVariable(sys(71), 0);
    store.setVariable(sys(72), 0);
}

TEST_F(VariableStore, RandomStateAndEffectsOfOtherParts) {
    store.setVariable(sys(110), 12345);
    EXPECT_EQ(gameRandom(kRandomGet), 12345);
    EXPECT_EQ(store.getVariable(sys(110)), 12345);

    std::vector<std::string> calls;
    installFontVariableEffects();
    installDownloadVariableEffects();
    VariableEffects& e = variableEffects();
    // The recorders are set after the install calls so that these cannot replace them. They note
    // each call in order, and the list is compared as a whole at the end.
    e.fogImageChanged = [&] { calls.push_back("fog"); };
    e.channelVolumeChanged = [&](SoundChannel c, std::int32_t v) { calls.push_back("volume" + std::to_string(c) + "=" + std::to_string(v)); };
    e.masterVolumeChanged = [&](SoundChannel c, std::int32_t v) { calls.push_back("master" + std::to_string(c) + "=" + std::to_string(v)); };
    store.setVariable(sys(61), 4);
    store.setVariable(sys(125), 5);
    // The count serves as a marker: it survives writing the same 5 again and drops to 0 when 6
    // empties the font cache.
    fontCache().creationCount = 7;
    store.setVariable(sys(125), 5);   // unchanged: the cache stays
    EXPECT_EQ(fontCache().creationCount, 7);
    store.setVariable(sys(125), 6);
    EXPECT_EQ(fontCache().creationCount, 0);
    // The download job's figures; writing -1 to the last stops the transfer.
    downloadStatus() = {1, 2, 3, 4, 5, 6};
    // A transfer whose worker waits for its cancel.
    auto transfer = std::make_shared<DownloadTransfer>();
    downloadJob().transfer = transfer;
    downloadJob().busy = true;
    // The thread holds its own shared pointer, so the transfer outlives the job letting go of it.
    // The wait tests the cancelled flag as well, so a cancel that comes before the wait is not
    // missed.
    downloadJob().worker = std::thread([transfer] {
        std::unique_lock lock(transfer->cancelMutex);
        transfer->cancelWake.wait(lock, [&] { return transfer->cancelled.load(); });
        transfer->finished = true;
    });
    EXPECT_EQ(store.getVariable(sys(43)), 1);
    EXPECT_EQ(store.getVariable(sys(48)), 6);
    // Only -1 written to 48 stops the transfer. Neither 0 in 48 nor -1 in 43 does, so the job is
    // still busy.
    store.setVariable(sys(48), 0);
    store.setVariable(sys(43), -1);
    EXPECT_TRUE(downloadJob().busy);
    store.setVariable(sys(48), -1);
    EXPECT_FALSE(downloadJob().busy);
    EXPECT_EQ(store.getVariable(sys(48)), -1);
    // The worker must be joined before the test ends, since destroying a std::thread that is still
    // joinable ends the program.
    joinStoppedDownloads();
    downloadStatus() = {};
    store.setVariable(sys(97), 80);
    store.setVariable(sys(100), 60);
    EXPECT_EQ(calls, (std::vector<std::string>{"fog", "volume1=80", "master0=60"}));
    EXPECT_EQ(store.getVariable(sys(97)), 80);
    EXPECT_EQ(liveRunState().soundValues2[1], 80);
    EXPECT_EQ(store.getVariable(sys(96)), 100);   // no sound manager: the normal tempo
}

TEST_F(VariableStore, SystemStrings) {
    // Each run of the control bytes 1, 2, 1 becomes a slash, and doubled slashes shrink to one.
    // The literal is split before the b because b is a hex digit and would be read as part of the
    // escape.
    store.setStringVariable(sysString(10), nullptr, std::string("a\x01\x02\x01" "b//c", 8));
    EXPECT_EQ(livePlayer().graphicName, "a/b/c");
    EXPECT_EQ(store.getStringVariable(sysString(10)), "a/b/c");
    store.setStringVariable(sysString(15), nullptr, "last.png");
    // The followers start at string 11, so 15 is followers[4].
    EXPECT_EQ(livePlayer().followers[4].graphicName, "last.png");
    EXPECT_EQ(graphicPathFromText(std::string("x\x01\x02\x01\x01\x02\x01y", 8)), "x/y");

    // This write has a second effect: it marks the panorama as changed in the run state, besides
    // storing the name.
    store.setStringVariable(sysString(30), nullptr, "pano.png");
    EXPECT_EQ(liveSystemState().panoramaFileName, "pano.png");
    EXPECT_EQ(liveRunState().panoramaChanged, 1);
    liveRunState().choiceStrings[3] = "third";
    // Choice strings start at 40, so 43 is choiceStrings[3].
    EXPECT_EQ(store.getStringVariable(sysString(43)), "third");
    EXPECT_EQ(store.getStringVariable(sysString(52)), "Data/");
    store.setStringVariable(sysString(33), nullptr, "ignored");
    EXPECT_EQ(store.getStringVariable(sysString(33)), "");
    // The proxy lives in the player settings, outside the store, so the old one is kept here and
    // put back below.
    const std::string proxy = playerSettings().proxy;
    store.setStringVariable(sysString(20), nullptr, "proxy.example");
    EXPECT_EQ(store.getStringVariable(sysString(20)), "proxy.example");
    playerSettings().proxy = proxy;
    EXPECT_TRUE(reports.empty());
}

}  // namespace
