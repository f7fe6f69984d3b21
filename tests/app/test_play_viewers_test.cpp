/*
 * Drives the test-play picture list and variable board inside the test process, on a headless kit.
 * The helpers that decide a step, cut text and filter pictures are called directly with made-up
 * input, while the viewers themselves run through the Viewers fixture. There a test fills the
 * picture list or system database, start() brings up the kit with an input script, and the viewer
 * blocks until the script makes it leave. Results are read from presented frames, the saved page,
 * the scene and golden images. Nearly everything is program-wide state, so tests without the
 * fixture put back what they change themselves.
 */
#include "app/test_play_viewers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "catalogue/translate.h"
#include "variables/game_variables.h"
#include "gamedata/database_load.h"
#include "kit/files.h"
#include "kit/font.h"
#include "kit/image_decode.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/kit_state.h"
#include "kit/timing.h"
#include "picture/game_picture.h"
#include "picture/picture_list.h"
#include "app/function_keys.h"
#include "system/input_state.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "support/golden_frames.h"
#include "support/temp_folder.h"

namespace {


// Builds a picture at rest: position and opacity equal their values at the move's start, so
// nothing is part way through a move. The box arguments fill the drawn box as well, since no
// drawing pass runs here to compute it. With the defaults that box is empty.
Game_Picture picture(int number, double x1 = 0, double y1 = 0, double x2 = 0, double y2 = 0) {
    Game_Picture p;
    p.number = number;
    p.fileName = "Picture/pic" + std::to_string(number) + ".png";
    p.posX = p.posXAtMoveStart = x1;
    p.posY = p.posYAtMoveStart = y1;
    p.cellWidth = static_cast<int>(x2 - x1);
    p.cellHeight = static_cast<int>(y2 - y1);
    p.opacity = p.opacityAtMoveStart = 255;
    p.drawnX1 = x1, p.drawnY1 = y1, p.drawnX2 = x2, p.drawnY2 = y2;
    return p;
}

// Each picture is a 40 x 30 box, set 10 right of and 5 below the one before, so neighbours overlap
// and one mouse position can be over several of them.
void setPictures(int count) {
    livePictureList().pictures.clear();
    for (int n = 1; n <= count; ++n) livePictureList().pictures.push_back(picture(n, n * 10, n * 5, n * 10 + 40, n * 5 + 30));
}

// Gives a type exactly as many records as names, so the two lists agree in length; an empty list
// leaves a type that exists but has no records. The tables only ever grow here, so types named
// earlier keep their contents.
void nameType(Game_Database& db, std::size_t type, const std::vector<std::string>& names) {
    if (db.tables.size() <= type) db.tables.resize(type + 1);
    if (db.typeDefs.size() <= type) db.typeDefs.resize(type + 1);
    db.tables[type].records.assign(names.size(), DbRecord());
    db.typeDefs[type].recordNames = names;
}

// A headless kit whose input comes from the script, the way the player's keys come while a
// viewer waits; two polls first, so the wheel counts.
class Viewers : public testing::Test {
protected:
    // Replaces the whole input state and turns test play on, so a test that needs a held key, a
    // mouse position or test play off must set it after this call. Pictures and databases are left
    // alone and can be prepared before. The flat colour drawn last gives the golden images a known
    // background under the viewer.
    void start(const std::string& script) {
        std::ofstream(folder.path / "input.txt") << script;
        setenv("ZOKA_HEADLESS_INPUT", (folder.path / "input.txt").c_str(), 1);
        setenv("ZOKA_MAX_FRAMES", "0", 1);
        kitSetScreenMode(640, 480, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
        resetRunState();
        liveRunState().scene = SceneMap;
        inputState() = InputState{};
        resetInputState();
        pollInput(InputPollSource::LiveDevices);
        pollInput(InputPollSource::LiveDevices);
        startupState().testPlay = true;
        kitSetDrawTarget(kKitBackBuffer);
        kitDrawShapeRect(0, 0, 640, 480, kitMakeColor(40, 90, 160), 1);
    }
    // Clears the shared state a viewer test touches, including the saved page, which would
    // otherwise decide where the next test's picture list opens.
    void TearDown() override {
        kitShutdown();
        unsetenv("ZOKA_HEADLESS_INPUT");
        startupState().testPlay = false;
        livePictureList().pictures.clear();
        testPlayViewerState() = TestPlayViewerState{};
        resetRunState();
        SystemDatabase = Game_Database();
        SystemLanguage = language;
    }
    support::TempFolder folder{false};
    // Read when the fixture is built, before a test body sets SystemLanguage, so TearDown can put
    // the earlier value back.
    int language = SystemLanguage;
};

}  // namespace

// The two ways of leaving differ in what the viewer remembers: LeaveFromStart makes it open on the
// first page next time, LeaveKeepingPage on the page it was left on.
TEST(PictureViewerStep, PagesAndLeavesByKeysWheelAndHeldKeys) {
    struct Case {
        const char* name;
        void (*set)(InputState&);
        // Both count from zero, so a last page of 2 means three pages.
        int page, lastPage;
        PictureViewerStep step;
    };
    const Case cases[] = {
        {"down", [](InputState& in) { in.downPressed = in.down = 1; }, 0, 2, PictureViewerStep::Next},
        {"down on the last page", [](InputState& in) { in.downPressed = in.down = 1; }, 2, 2, PictureViewerStep::Stay},
        {"wheel down", [](InputState& in) { in.wheel = -1; }, 1, 2, PictureViewerStep::Next},
        {"wheel up", [](InputState& in) { in.wheel = 1; }, 1, 2, PictureViewerStep::Previous},
        {"up on the first page", [](InputState& in) { in.upPressed = in.up = 1; }, 0, 2, PictureViewerStep::Stay},
        {"confirm", [](InputState& in) { in.confirmPressed = in.confirmHeld = 1; }, 0, 2, PictureViewerStep::Next},
        {"confirm on the last page", [](InputState& in) { in.confirmPressed = in.confirmHeld = 1; }, 2, 2,
         PictureViewerStep::LeaveFromStart},
        {"click on the last page", [](InputState& in) { in.mousePressed[kMouseLeft] = in.mouseHeld[kMouseLeft] = 1; },
         0, 0, PictureViewerStep::LeaveFromStart},
        {"ctrl", [](InputState& in) { in.ctrlPressed = 1; }, 1, 2, PictureViewerStep::LeaveKeepingPage},
        {"cancel held", [](InputState& in) { in.cancelHeld = 1; }, 1, 2, PictureViewerStep::LeaveKeepingPage},
        {"right button", [](InputState& in) { in.mouseHeld[kMouseRight] = 1; }, 1, 2, PictureViewerStep::LeaveKeepingPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputState input;
        c.set(input);
        // New for each case, as it carries the count of held polls from one call to the next.
        PictureViewerKeys keys;
        EXPECT_EQ(pictureViewerStep(input, keys, c.page, c.lastPage), c.step);
    }

    // Held keys act after twelve polls: down stops at the last page, confirm leaves there.
    InputState held;
    // Only the held flag is set, not downPressed, so the first twelve calls have no new press to
    // act on and the thirteenth turns the page through the count in keys.
    held.down = 1;
    PictureViewerKeys keys;
    for (int poll = 1; poll <= 12; ++poll) EXPECT_EQ(pictureViewerStep(held, keys, 0, 2), PictureViewerStep::Stay);
    EXPECT_EQ(pictureViewerStep(held, keys, 0, 2), PictureViewerStep::Next);
    EXPECT_EQ(pictureViewerStep(held, keys, 2, 2), PictureViewerStep::Stay);
    held = InputState{};
    held.confirmHeld = 1;
    // Started again so that the polls counted for the down key do not shorten the wait for
    // confirm.
    keys = {};
    for (int poll = 1; poll <= 12; ++poll) pictureViewerStep(held, keys, 2, 2);
    EXPECT_EQ(pictureViewerStep(held, keys, 2, 2), PictureViewerStep::LeaveFromStart);
    held = InputState{};
    held.up = 1;
    keys = {};
    for (int poll = 1; poll <= 12; ++poll) EXPECT_EQ(pictureViewerStep(held, keys, 1, 2), PictureViewerStep::Stay);
    EXPECT_EQ(pictureViewerStep(held, keys, 1, 2), PictureViewerStep::Previous);
}

TEST(PictureViewerText, CutsAtCharactersAndPagesHoldAtLeastOne) {
    EXPECT_EQ(cutAtCharacter("abc", 32), "abc");
    const std::string kana = "ああああああああああああああ";   // 14 x 3 bytes
    // A cut at exactly 32 bytes would split the eleventh character, which takes bytes 31 to 33, so
    // the text ends after ten whole ones.
    EXPECT_EQ(cutAtCharacter(kana, 32), "ああああああああああ");   // 30 bytes, not 32
    EXPECT_EQ(cutAtCharacter(kana + "abcdefgh", 150), kana + "abcdefgh");
    EXPECT_EQ(pictureListPerPage(480, 10), 10);
    // Too little room for even one entry still gives 1, never 0.
    EXPECT_EQ(pictureListPerPage(20, 10), 1);
}

// Line ends and other control characters in texts and names show as spaces, so an entry never
// spills onto the lines below it.
TEST(PictureViewerText, ControlCharactersKeepAnEntryOnItsLine) {
    // Each control byte becomes one space, so the CR LF pair gives two, while the bytes of a
    // multi-byte character pass unchanged. The literal is split after \x1b because a hex escape
    // takes in every hex digit that follows, and the d would become part of it.
    EXPECT_EQ(textOnOneLine("a\r\nb\tc\x1b" "d\x7f" "あ"), "a  b c d あ");
    Game_Picture text = picture(2);
    text.isStringPicture = 1;
    text.fileName.clear();
    text.textState.sourceText = "Line one\nLine two";
    Game_Picture file = picture(3);
    file.fileName = "Picture/a\nb.png";
    for (const Game_Picture& p : {text, file}) {
        const std::string line = pictureListFirstLine(p);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    }
    EXPECT_NE(pictureListFirstLine(text).find("Line one Line two"), std::string::npos);
}

// The Shift filter asks each picture's mouse-over test, so a turned picture is listed only
// where it is drawn, not over the whole of its box.
TEST(PictureViewerText, TheShiftFilterListsWhatTheMouseOverTestFinds) {
    // Kept by hand and put back at the end, since this test has no fixture to do it.
    const int version = startupState().gameDataVersion;
    startupState().gameDataVersion = 230;
    Game_PictureList list;
    for (int n = 1; n <= 5; ++n) list.pictures.push_back(picture(n, n * 10, n * 5, n * 10 + 40, n * 5 + 30));
    Game_Picture turned = picture(6, 100, 100, 200, 200);
    // The angle counts tenths of a degree, so 450 is 45 degrees. The point (104, 104) is 46 + 46 =
    // 92 from the centre (150, 150) measured along the axes, while even a full 100-wide square
    // turned this far reaches only about 71.
    turned.angle = turned.angleAtMoveStart = 450;   // a diamond inside its 100 x 100 box
    list.pictures.push_back(turned);
    Game_Picture erased = picture(7, 0, 0, 400, 400);
    // Its box covers three of the four mouse positions below, so its absence from the filtered
    // lists shows that erased pictures fail the mouse-over test. Without the filter it is still
    // listed.
    erased.erased = 1;
    list.pictures.push_back(erased);

    // The mouse position goes in through the shared input state, as picturesToList takes only the
    // list and the filter flag.
    const auto numbersAt = [&](int x, int y, bool filter) {
        inputState().mouseX = x;
        inputState().mouseY = y;
        std::vector<int> numbers;
        for (const Game_Picture* p : picturesToList(list, filter)) numbers.push_back(p->number);
        return numbers;
    };
    // At (35, 12), picture 1 covers x 10 to 50 and y 5 to 35, and picture 2 covers x 20 to 60 and
    // y 10 to 40. Picture 3 begins at y 15, just below the mouse.
    const struct {
        int x, y;
        bool filter;
        std::vector<int> listed;
    } cases[] = {
        {35, 12, false, {1, 2, 3, 4, 5, 6, 7}},
        {35, 12, true, {1, 2}},
        {150, 150, true, {6}},
        {104, 104, true, {}},   // inside the box, outside the diamond
        {500, 400, true, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(numbersAt(c.x, c.y, c.filter), c.listed) << c.x << "," << c.y;
    inputState() = InputState{};
    startupState().gameDataVersion = version;
}

// An empty list still shows one page, which is also the last, so the first confirm leaves.
TEST_F(Viewers, PictureListEmptyPageGoldenAndConfirmLeaves) {
    SystemLanguage = 0;
    start("1 press Enter\n");
    runPictureListViewer();
    EXPECT_EQ(testPlayViewerState().savedPage, 0);
    EXPECT_EQ(kitPresentedFrameCount(), 1);
    EXPECT_TRUE(support::matchesGoldenFrame(kitState().backBuffer, support::goldenFolder("app"), "picture_list_empty"));
}

// Runs the viewer four times on one script, whose frame numbers go on counting from one run to the
// next. Escape stays down from frame 3 to frame 6, so the second and third runs each show one page
// and leave at once, keeping it.
TEST_F(Viewers, PictureListRemembersThePageItWasLeftOn) {
    setPictures(25);   // ten a page: three pages
    start("1 wheel -1\n2 wheel -1\n3 key Escape down\n6 key Escape up\n6 key Enter down\n");
    runPictureListViewer();   // pages 1, 2, 3, then cancel
    EXPECT_EQ(testPlayViewerState().savedPage, 2);
    EXPECT_EQ(kitPresentedFrameCount(), 3);
    kitIsCloseRequested(1);
    pollInput(InputPollSource::LiveDevices);

    runPictureListViewer();   // frame 4, escape still held: the third page again
    EXPECT_EQ(testPlayViewerState().savedPage, 2);
    pollInput(InputPollSource::LiveDevices);

    // The saved page 2 no longer exists with twelve pictures, so it has to be brought down to 1,
    // the new last page.
    setPictures(12);   // two pages now: the viewer opens on the last
    runPictureListViewer();   // frame 5, escape still held
    EXPECT_EQ(testPlayViewerState().savedPage, 1);
    pollInput(InputPollSource::LiveDevices);
    runPictureListViewer();   // frame 6 on the last page: confirm leaves for the first
    EXPECT_EQ(testPlayViewerState().savedPage, 0);
    EXPECT_EQ(liveRunState().scene, SceneMap);
}

TEST_F(Viewers, PictureListShiftListsOnlyThePicturesUnderTheMouse) {
    setPictures(25);
    start("1 wheel -1\n2 key LCtrl down\n");
    // Set after start(), which would have wiped it.
    inputState().shiftHeld = 1;
    inputState().mouseX = 35;   // over pictures 1 and 2 only
    inputState().mouseY = 12;
    runPictureListViewer();   // one page: the wheel stays, Ctrl leaves
    // A step of Stay does not present the page again, so the ignored wheel adds no frame.
    EXPECT_EQ(kitPresentedFrameCount(), 1);
    EXPECT_EQ(testPlayViewerState().savedPage, 0);
}

// Puts three kinds of entry on one page: a file picture half way through a move (10 of 20 frames
// left), a string picture and a free-transformed one. The close request arrives while the viewer
// waits, and must end the program rather than just the viewer.
TEST_F(Viewers, PictureListGoldenPageAndAWindowCloseEndsTheProgram) {
    SystemLanguage = 0;
    Game_Picture shown = picture(1, 100, 80, 300, 230);
    shown.moveFramesTotal = 20;
    shown.moveFramesLeft = 10;
    shown.posXAtMoveStart = 0;
    shown.shownMapId = 2, shown.shownMapEventId = 5, shown.shownLine = 12;
    shown.movedCommonEventId = 30, shown.movedLine = 4;
    Game_Picture text = picture(2, 10, 10, 200, 40);
    text.isStringPicture = 1;
    text.fileName.clear();
    text.textState.sourceText = "こんにちは World";
    Game_Picture quad = picture(3);
    quad.freeTransform = 1;
    // Read with the y values, the corners are (0, 0), (320, 40), (0, 240) and (320, 200): top
    // left, top right, bottom left, bottom right. The left side is 240 high and the right 160.
    quad.cornerX = quad.cornerXAtMoveStart = {0, 320, 0, 320};
    quad.cornerY = quad.cornerYAtMoveStart = {0, 40, 240, 200};
    livePictureList().pictures = {shown, text, quad};
    start("1 close\n");
    runPictureListViewer();
    EXPECT_EQ(liveRunState().scene, SceneQuit);
    EXPECT_TRUE(support::matchesGoldenFrame(kitState().backBuffer, support::goldenFolder("app"), "picture_list_page"));
}

TEST_F(Viewers, VariableViewerGoldenFirstPageWithTwoColumns) {
    SystemLanguage = 0;
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) names.push_back("変数" + std::to_string(i));
    nameType(SystemDatabase, 14, names);
    nameType(SystemDatabase, 4, {"名前", "長い文"});
    nameType(SystemDatabase, 5, {});
    nameType(SystemDatabase, 6, {"システム0"});
    nameType(SystemDatabase, 23, {});   // the spare sets' types exist, without records
    // Relies on the nameType call for type 23 above, which grew the tables to 24; without it the
    // second loop would index past their end. After both loops only types 4, 6 and 14 have
    // records.
    for (std::size_t t : {0, 1, 2, 3, 5, 7, 8, 9, 10, 11, 12, 13}) SystemDatabase.tables[t].records.clear();
    for (std::size_t t = 15; t <= 23; ++t) SystemDatabase.tables[t].records.clear();
    resetLiveVariables();
    liveVariables().setVariable(2000003, 1234);
    liveVariables().setStringVariable(3000001, nullptr, std::string(40, 'x'));
    // By the time the viewer returns, the back buffer has moved on to the second page, so the
    // first is caught as a dumped png of frame 1 and decoded again. The variables are removed
    // after the run so later tests do not dump.
    setenv("ZOKA_HEADLESS_DUMP", "1", 1);
    setenv("ZOKA_HEADLESS_DUMP_DIR", folder.path.c_str(), 1);
    start("1 press Enter\n2 mouse-down left\n");
    runVariableViewer(true);
    unsetenv("ZOKA_HEADLESS_DUMP");
    unsetenv("ZOKA_HEADLESS_DUMP_DIR");
    const auto bytes = kitReadWholeFile((folder.path / "frame-000001.png").string());
    ASSERT_TRUE(bytes);
    const auto firstPage = kitDecodePng(*bytes);
    ASSERT_TRUE(firstPage);
    EXPECT_TRUE(support::matchesGoldenFrame(firstPage->pixels, support::goldenFolder("app"), "variable_viewer_first_page"));
    EXPECT_EQ(kitPresentedFrameCount(), 2);   // a full board, then the rest
    EXPECT_EQ(liveRunState().scene, SceneMap);
}

TEST_F(Viewers, VariableViewerWithoutNamingTypesAndAHeldClick) {
    start("");
    // Applied straight to the kit instead of through the script, because the button has to be down
    // before the viewer's first poll.
    kitApplyEvent(kitState(), {KitEventType::MouseDown, 1});
    pollInput(InputPollSource::LiveDevices);   // held before the viewer opens
    const int started = kitGetTimeMs();
    runVariableViewer(true);
    // 31 x 16 = 496 ms at least: a button that was already down does not end the viewer at once,
    // as a new click would.
    EXPECT_GE(kitGetTimeMs() - started, 31 * 16);
    EXPECT_EQ(kitPresentedFrameCount(), 1);
    // The headings alone, and the scroll bar's track with no thumb.
    EXPECT_EQ(kitState().backBuffer.at(320, 475) & 0xFFFFFF, kitState().backBuffer.at(10, 475) & 0xFFFFFF);
}

TEST_F(Viewers, OutsideTestPlayF7DoesNothingAndF9OnlyTogglesTheCursorLock) {
    setPictures(3);
    // No viewer should open, but if one did, the close request would end it and leave SceneQuit
    // behind, failing the scene check at the end.
    start("1 close\n");
    startupState().testPlay = false;
    liveRunState().cursorClipAllowed = 1;
    liveRunState().cursorClipOn = 1;
    // Both keys are pressed at once, so a single handleFunctionKeys call has to ignore F7 and
    // still let F9 release the cursor.
    inputState().functionKeyPressed[7] = 1;
    inputState().functionKeyPressed[9] = 1;
    handleFunctionKeys();
    EXPECT_EQ(kitPresentedFrameCount(), 0);
    EXPECT_EQ(liveRunState().cursorClipOn, 0);
    EXPECT_EQ(liveRunState().infoMode, -10);
    EXPECT_EQ(liveRunState().scene, SceneMap);
}
