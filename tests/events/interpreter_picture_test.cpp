/*
 * Runs single picture commands against the live picture list and checks what they leave there. A
 * test builds the argument vector, run() hands it to a new interpreter, and the handler's result
 * is read from the pictures themselves. Number and string variables are answered by the fixture's
 * own members through the interpreter services. The pictures outlast the interpreter, so later
 * lines in a test act on what earlier ones showed.
 */
#include <map>

#include "base/debug_log.h"
#include "picture/picture_fixture.h"
#include "system/event_interpreter.h"
#include "variables/picture_watch.h"

namespace {

// These go in the low four bits of the flag word. The tests add the picture kind from bit 4, the
// anchor from bit 12, the zoom selector from bit 20 and 0x1000000 for a range of numbers.
constexpr std::int32_t kShow = 0, kMove = 1, kErase = 2, kDelayReset = 3;

// A picture command line: the flag word and the arguments after it (index 2 on).
EventCommand pictureLine(std::int32_t flags, std::vector<std::int32_t> rest, std::string name = "a.png") {
    EventCommand line;
    line.arguments = {150, flags};
    line.arguments.insert(line.arguments.end(), rest.begin(), rest.end());
    line.strings = {std::move(name)};
    return line;
}

// A full show line: number, frames, divisions, pattern, opacity, x, y, zoom, angle, string
// variable, colour word, delay, end number, three colour operands, zoom y.
std::vector<std::int32_t> showArgs(std::int32_t number, std::int32_t end = 0) {
    // The divisions take two entries, so positions run: x at 6, zoom at 8, string variable at 10,
    // colour word at 11, delay at 12, end number at 13, colour operands from 14 and zoom y at 17.
    // In the finished command each lies two places further on.
    return {number, 0, 1, 1, 1, 255, 5, 6, 100, 0, 0, kNeutralColor, 0, end, 0, 0, 0, 100};
}

class PictureCommand : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        writeImage("a.png", 8, 8);
        // A number id not set by the test reads as 0, because the map creates the entry. The
        // string service ignores the id and returns the one stringVariable.
        interpreterServices().getNumber = [this](VariableId id, std::int32_t) { return variables[id]; };
        interpreterServices().getString = [this](VariableId, std::int32_t) { return stringVariable; };
    }
    void TearDown() override {
        // Both services capture this fixture, so they must be replaced before it is destroyed. The
        // watch list and the debug log are shared too and would carry over into the next test.
        interpreterServices() = InterpreterServices{};
        pictureWatchList().clear();
        debugLog() = DebugLog{};
        PictureTest::TearDown();
    }
    void run(const EventCommand& line) {
        EventInterpreter interpreter;
        interpreter.runOwnCommands({line});
        interpreter.currentCommandIndex = 0;
        interpreter.cmdPicture();
    }
    static std::vector<std::int32_t> numbers() {
        std::vector<std::int32_t> out;
        for (const auto& p : livePictureList().pictures) out.push_back(p.number);
        return out;
    }

    std::map<VariableId, std::int32_t> variables;
    std::string stringVariable;
};

}  // namespace

TEST_F(PictureCommand, ARangeGivenBackwardsShowsItsNumbersInOrder) {
    // The first number is 10 and the end number 5; the pictures must still be created from 5 up to
    // 10, each with the same position.
    run(pictureLine(kShow | 0x1000000, showArgs(10, 5)));
    EXPECT_EQ(numbers(), (std::vector<std::int32_t>{5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(picture(7).posX, 5);
    EXPECT_EQ(picture(7).posY, 6);
}

TEST_F(PictureCommand, ColourOperandsAreClampedAndZoomSelectorsPickTheirValues) {
    auto args = showArgs(1);
    args[11] = 0x2000000;          // colour from the three operands
    args[14] = 2000000, args[15] = 2000001, args[16] = 2000002;
    // An operand of 100 gives the neutral 0, while 250 and -5 lie far enough out to end at the
    // limits 255 and -255.
    variables[2000000] = 250, variables[2000001] = -5, variables[2000002] = 100;
    args[8] = 150;                 // zoom
    args[17] = 40;                 // zoom y
    // Selector 3 takes the two zooms from separate arguments: x from entry 8 and y from entry 17.
    run(pictureLine(kShow | (3 << 20), args));
    EXPECT_EQ(picture(1).colorR, 255);
    EXPECT_EQ(picture(1).colorG, -255);
    EXPECT_EQ(picture(1).colorB, 0);
    EXPECT_EQ(picture(1).zoomX, 150);
    EXPECT_EQ(picture(1).zoomY, 40);

    args[8] = 20;
    run(pictureLine(kShow | (4 << 20), args));   // selector 4 keeps both
    EXPECT_EQ(picture(1).zoomX, 150);
    EXPECT_EQ(picture(1).zoomY, 40);
    // The value for zoom y comes from entry 8, which is 20, and not from entry 17, which still
    // holds 40; zoom x goes to 100.
    run(pictureLine(kShow | (1 << 20), args));   // selector 1: zoom y only
    EXPECT_EQ(picture(1).zoomX, 100);
    EXPECT_EQ(picture(1).zoomY, 20);
}

TEST_F(PictureCommand, AShortLineTakesTheDefaults) {
    // The line stops after y, so zoom, colour, delay and end number are absent and must not be
    // read past the end of the arguments.
    run(pictureLine(kShow | (2 << 12), {3, 0, 1, 1, 1, 200, 7, 8}));
    EXPECT_EQ(picture(3).zoomX, 100);
    EXPECT_EQ(picture(3).zoomY, 100);
    EXPECT_EQ(picture(3).colorR, 0);
    EXPECT_EQ(picture(3).opacity, 200);
    EXPECT_EQ(picture(3).anchor, 2);
    EXPECT_TRUE(picture(3).delayedArgs.empty());
}

TEST_F(PictureCommand, ModeBitsAndFileNamesFromStringVariables) {
    auto args = showArgs(2);
    run(pictureLine(kShow | 0x2000000, args));
    EXPECT_TRUE(picture(2).followsMapScroll);
    // With both bits set the second one wins: the picture gets the window option and no longer
    // follows the map scroll.
    run(pictureLine(kShow | 0x2000000 | 0x8000000, args));
    EXPECT_FALSE(picture(2).followsMapScroll);
    EXPECT_TRUE(picture(2).windowOption);

    // The variable holds a real line break, which must be stored in the file name as a backslash
    // and an n.
    stringVariable = "<SQUARE>\nFRAME";
    args[10] = 3000000;
    run(pictureLine(kShow | (4 << 4), args));
    EXPECT_EQ(picture(2).fileName, "<SQUARE>\\nFRAME");
    EXPECT_TRUE(picture(2).isWindowPicture);
    EXPECT_EQ(picture(2).figureFilled, 0);

    // Window kinds ignore the four-corner bit; kind 2 shows a string picture.
    run(pictureLine(kShow | (3 << 4) | 0x4000000, showArgs(4), "<LINE>"));
    EXPECT_EQ(picture(4).figureKind, 1);
    run(pictureLine(kShow | (2 << 4), showArgs(5), "text"));
    EXPECT_TRUE(picture(5).isStringPicture);
}

TEST_F(PictureCommand, MovesTouchOnlyExistingPicturesAndRecordTheMover) {
    for (std::int32_t n : {3, 7, 12}) run(pictureLine(kShow, showArgs(n)));
    runLocation() = RunLocation{6, -1, 21};
    // The range 1 to 10 covers pictures 3 and 7 but not 12. The numbers in it that have no picture
    // must not be created by a move.
    auto args = showArgs(1, 10);
    args[6] = 40;   // x
    run(pictureLine(kMove | 0x1000000 | (15 << 8), args));
    EXPECT_EQ(numbers(), (std::vector<std::int32_t>{3, 7, 12}));
    EXPECT_EQ(picture(3).posX, 40);
    EXPECT_EQ(picture(7).posX, 40);
    EXPECT_EQ(picture(12).posX, 5);
    EXPECT_EQ(picture(7).movedMapEventId, 6);
    EXPECT_EQ(picture(7).movedLine, 21);
    // Still -1 because picture 12 lay outside the range and no mover was recorded for it.
    EXPECT_EQ(picture(12).movedLine, -1);
    // The run location is shared, so it is put back for the tests that follow.
    runLocation() = RunLocation{};
}

TEST_F(PictureCommand, ErasesAndDelayResetsWithTheWatchLine) {
    for (std::int32_t n : {1, 3, 6}) run(pictureLine(kShow, showArgs(n)));
    pictureSettings().debugWindowOpen = true;
    pictureWatchList()[3] = 1;
    runLocation() = RunLocation{2, -1, 4};
    // An erase with a delay of 10 over the numbers 1 to 5. Picture 1 is in the range as well, but
    // the log opens with 3, the one on the watch list, and the delayed erase waits in that
    // picture's queue.
    run(pictureLine(kErase | 0x1000000, {1, 0, 10, 0, 5}));
    // The log is kept in the data language's code page: only its ASCII part is compared.
    EXPECT_TRUE(debugLog().text.starts_with("# PictureWatch=> 3 <Delete(D10)>\r\n     -->[MapEv2/4")) << debugLog().text;
    EXPECT_TRUE(debugLog().text.ends_with("]\r\n"));
    EXPECT_EQ(picture(3).delayedArgs.size(), 1u);
    EXPECT_TRUE(picture(6).delayedArgs.empty());
    // For this operation the end number comes straight after the first number, so the range is 0
    // to 5.
    run(pictureLine(kDelayReset | 0x1000000, {0, 5}));
    EXPECT_TRUE(picture(3).delayedArgs.empty());
    EXPECT_TRUE(picture(3).delayedTexts.empty());
    // With a delay of 0 the picture is erased at once and nothing is queued.
    run(pictureLine(kErase, {6, 0}));
    EXPECT_TRUE(picture(6).erased);
    runLocation() = RunLocation{};
}
