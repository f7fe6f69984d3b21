// The sample game's picture event, its commands run through the picture command one frame
// after another (the frame update and the layers as the map scene calls them), on a 640 x 480
// screen: the logo fades in, the sign's cut-out shows the tile sheet, frame 60 is a golden.

#include <filesystem>

#include "picture/picture_draw_detail.h"
#include "picture/picture_fixture.h"
#include "support/golden_frames.h"
#include "support/sample_game.h"
#include "support/sample_game_pictures.h"
#include "system/event_interpreter.h"

namespace {

class SamplePictures : public PictureTest {
protected:
    static void SetUpTestSuite() {
        setenv("ZOKA_MAX_FRAMES", "0", 1);
        kitSetScreenMode(640, 480, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
    }
    void SetUp() override {
        PictureTest::SetUp();
        startupState().screenWidth = 640, startupState().screenHeight = 480;
        support::writeSampleGame(folder_.path);
    }
    // Runs the lines of a list the way the run loop does for these codes: picture lines at
    // once, a wait as that many frames.
    void runLines(const std::vector<EventCommand>& lines) {
        for (const EventCommand& line : lines) {
            if (line.code() == 150) {
                EventInterpreter interpreter;
                interpreter.runOwnCommands({line});
                interpreter.currentCommandIndex = 0;
                interpreter.cmdPicture();
            } else if (line.code() == 180) {
                frames(line.arguments.at(1));
            }
        }
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            ++frame;
            updateAllPictures();
            kitSetDrawTarget(kKitBackBuffer);
            kitClearScreen();
            for (int layer : {-2, -1}) drawPictureLayer(layer);
            kitDrawShapeRect(0, 0, 640, 480, kitMakeColor(40, 120, 60), 1);   // the map
            for (int layer : {0, 1}) drawPictureLayer(layer);
            if (frame == 15) logoAt15 = pictureFrameOf(picture(support::kSampleLogoPicture)).opacity;
        }
    }

    int frame = 0;
    int logoAt15 = -1;
};

}  // namespace

TEST_F(SamplePictures, TheLogoFadesInTheSignShowsItsCutOutAndFrame60IsStable) {
    const CommonEventData event = support::samplePictureCommonEvent(2);
    runLines(event.commands);
    EXPECT_EQ(logoAt15, 127);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(picture(-100000).followsMapScroll, 1);
    EXPECT_EQ(picture(40).isMovie, 1);
    EXPECT_EQ(picture(30).delayedArgs.size(), 8u);   // the first turn runs in frame 31

    runLines(support::sampleSignPictureCommands());
    frames(60 - frame);
    ASSERT_EQ(frame, 60);
    EXPECT_EQ(reports, 0);
    // The flowers tile, three times its size, centred at (320, 200): the second pixel of its
    // top row is the lighter border of the tile (80 + 30, 160 + 30, 70 + 30).
    const Game_Picture& cut = picture(support::kSampleCutOutPicture);
    EXPECT_EQ(cut.cellWidth, 32);
    EXPECT_EQ(pixel(320 - 48 + 4, 200 - 48 + 1) & 0xFFFFFF, 0x6EBE64u);
    EXPECT_TRUE(support::matchesGoldenFrame(kitState().backBuffer,
                                            std::filesystem::path(ZOKA_TEST_SOURCE_DIR) / "events" / "golden",
                                            "sample_pictures_frame60"));

    runLines(support::samplePlatePictureCommands());
    EXPECT_EQ(picture(support::kSampleCapturePicture).captureSlot, 2);
    frames(25);
    EXPECT_FALSE(livePictureList().pictures.empty());
    EXPECT_EQ(findPictureIndex(support::kSampleCapturePicture), findPictureIndex(support::kSampleCapturePicture + 1));
}
