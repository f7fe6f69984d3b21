/*
 * Drives pictures through showing, moving, erasing, updating and drawing, and checks what is in
 * force after each step. A show or move sets targets, each update counts one frame down, and the
 * value in force lies between the start and the target by the share of frames left. Delayed
 * commands wait in the picture until a later update runs them. The tests work on the live picture
 * list, the image cache, the map and a counter of reports, so the table tests clear the list
 * before each case.
 */
#include "picture/picture_draw_detail.h"
#include "picture_fixture.h"

namespace {

// The value at this moment of the fade; the field p.opacity holds the target the fade is heading
// for.
int opacityInForce(const Game_Picture& p) { return pictureFrameOf(p).opacity; }

// Each pass is one frame for the whole list. It can remove pictures whose erase has finished, so
// look a picture up again afterwards instead of holding a reference.
void updateTimes(int n) {
    for (int i = 0; i < n; ++i) updateAllPictures();
}

}  // namespace

// With 15 of 30 frames left, a fade from 0 to 255 stands at 127.5, which is cut to 127. With 0
// frames the target holds before any update has run.
TEST_F(PictureTest, FreshPicturesFadeInOverTheirFrames) {
    writeImage("a.png", 10, 10);
    struct Case {
        const char* name;
        int frames, updates, opacity;
    };
    const Case cases[] = {
        {"30 frames, at the start", 30, 0, 0},
        {"30 frames, halfway", 30, 15, 127},
        {"30 frames, done", 30, 30, 255},
        {"at once", 0, 0, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the next show would find the old picture and start from its opacity, not
        // from 0.
        livePictureList().clear(true);
        PictureShowValues v = showValues("a.png");
        v.frames = c.frames;
        showOne(1, v);
        updateTimes(c.updates);
        EXPECT_EQ(opacityInForce(picture(1)), c.opacity);
    }
}

TEST_F(PictureTest, ShowingAgainStartsFromWhatIsShown) {
    writeImage("a.png", 100, 60);
    showOne(1, showValues("a.png", 40, 30));
    PictureShowValues again = showValues("a.png", 40, 30);
    again.opacity = 55, again.frames = 20, again.pattern = kKeepValue;
    showOne(1, again);
    EXPECT_EQ(opacityInForce(picture(1)), 255);
    updateTimes(10);
    // The fade runs from the 255 in force to 55, and with 10 of 20 frames left it stands at 55 +
    // 200 * 10 / 20 = 155.
    EXPECT_EQ(opacityInForce(picture(1)), 155);
    EXPECT_EQ(picture(1).pattern, 1);

    // Anchor 0 to 1: the start moves by half the picture, so it glides from where it was.
    PictureShowValues centred = showValues("a.png", 40, 30);
    centred.anchor = 1;
    showOne(1, centred);
    // The image is 100 by 60, so the old corner at 40, 30 has its centre at 40 + 50 = 90 and 30 +
    // 30 = 60.
    EXPECT_EQ(picture(1).posXAtMoveStart, 90);
    EXPECT_EQ(picture(1).posYAtMoveStart, 60);
}

// Zero columns count as one, so 0 by 5 gives 5 cells, with a report only in test play. Too many
// cells leave the picture erased and without cells. The product of the huge case is 4 * 10^18, far
// past int32, so the limit must be tested on a wider type or a wrapped product could slip under
// it.
TEST_F(PictureTest, CellChecksOfAShow) {
    writeImage("a.png", 10, 10);
    struct Case {
        const char* name;
        int columns, rows;
        bool testPlay;
        bool erased;
        int reports;
        std::size_t cells;
    };
    const Case cases[] = {
        {"columns 0, outside test play", 0, 5, false, false, 0, 5},
        {"columns 0, in test play", 0, 5, true, false, 1, 5},
        {"100 x 100", 100, 100, false, true, 1, 0},
        {"huge product", 2000000000, 2000000000, false, true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        livePictureList().clear(true);
        reports = 0;
        startupState().testPlay = c.testPlay;
        PictureShowValues v = showValues("a.png");
        v.columns = c.columns, v.rows = c.rows;
        showOne(1, v);
        EXPECT_EQ(bool(picture(1).erased), c.erased);
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(picture(1).cellGraphs.size(), c.cells);
    }
}

TEST_F(PictureTest, MapLinkedPicturesKeepMapCoordinates) {
    writeImage("a.png", 10, 10);
    liveMap().displayX = 640;
    PictureShowValues v = showValues("a.png", 10, 0);
    v.blendFlags = 0x100;
    showOne(1, v);
    // The map position counts 4 to a pixel: 640 is 160 pixels, added to the 10 given.
    EXPECT_EQ(picture(1).posX, 170);
    v.x = 5, v.relative = true;
    showOne(1, v);
    // A relative show adds 5 to the stored 170. Adding the scroll a second time would give 335.
    EXPECT_EQ(picture(1).posX, 175);
    picture(1).draw(false);
    // Drawing takes the scroll off again: 175 - 160 = 15.
    EXPECT_EQ(picture(1).drawnX1, 15);
}

TEST_F(PictureTest, ADelayedShowWaitsInADefaultPicture) {
    writeImage("a.png", 10, 10);
    PictureShowValues v = showValues("a.png", 7, 8);
    // A delay of 1 is still waiting after the first update and runs in the second. Until then the
    // arguments are held in the picture, which is not ready, and the list is emptied once they are
    // used.
    v.delay = 1;
    showOne(4, v);
    EXPECT_TRUE(picture(4).notReady);
    EXPECT_EQ(picture(4).delayedArgs.size(), 1u);
    EXPECT_EQ(picture(4).delayedArgs[0].size(), 16u);
    updateTimes(1);
    EXPECT_TRUE(picture(4).notReady);
    updateTimes(1);
    EXPECT_FALSE(picture(4).notReady);
    EXPECT_EQ(picture(4).fileName, "a.png");
    EXPECT_EQ(picture(4).posX, 7);
    EXPECT_TRUE(picture(4).delayedArgs.empty());
}

TEST_F(PictureTest, MovesStartFromWhatIsShownAndTakeTheirKeepRules) {
    writeImage("a.png", 10, 10);
    showOne(1, showValues("a.png"));
    PictureMoveValues m;
    m.x = 100, m.frames = 10;
    picture(1).move(m);
    updateTimes(5);
    m.x = 0;
    // A move issued in mid-flight takes its start from the interpolated value, not from the old
    // target: 100 - 100 * 4 / 10 = 60.
    picture(1).move(m);   // one frame step first: 4 of 10 left, 60 shown
    EXPECT_EQ(picture(1).posXAtMoveStart, 60);
    EXPECT_EQ(picture(1).moveFramesLeft, 10);

    PictureMoveValues zoom;
    // One zoom value to keep holds back the other as well, so the 150 is not taken until both are
    // given.
    zoom.zoomX = 150, zoom.zoomY = kKeepValue;
    picture(1).move(zoom);
    EXPECT_EQ(picture(1).zoomX, 100);
    EXPECT_EQ(picture(1).zoomY, 100);
    zoom.zoomY = 50;
    picture(1).move(zoom);
    EXPECT_EQ(picture(1).zoomX, 150);
    EXPECT_EQ(picture(1).zoomY, 50);

    PictureMoveValues relative;
    relative.x = 5, relative.y = 6, relative.relative = true, relative.color = kNeutralColor;
    picture(1).move(relative);
    EXPECT_EQ(picture(1).posX, 5);
    EXPECT_EQ(picture(1).posY, 6);
    EXPECT_EQ(picture(1).moveFramesTotal, 0);
    EXPECT_EQ(picture(1).colorR, 0);
}

// Two columns give two cells, so pattern 3 has none. The pattern is stored, but the move ends
// before it takes over the 30 frames, and drawing must cope with a pattern that has no cell.
TEST_F(PictureTest, APatternPastTheCellsIsReportedButKept) {
    writeImage("a.png", 20, 10);
    PictureShowValues v = showValues("a.png");
    v.columns = 2;
    showOne(1, v);
    PictureMoveValues m;
    m.pattern = 3, m.frames = 30;
    picture(1).move(m);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(picture(1).pattern, 3);
    EXPECT_NE(picture(1).moveFramesTotal, 30);
    drawPictureLayer(0);   // nothing to draw, and no crash
    EXPECT_EQ(pixel(0, 0), 0xFF000000u);
}

TEST_F(PictureTest, ADelayedMoveRunsInTheNextFramesUpdate) {
    writeImage("a.png", 10, 10);
    showOne(1, showValues("a.png"));
    PictureMoveValues m;
    m.x = 30, m.delay = 1;
    picture(1).move(m);
    updateTimes(1);
    EXPECT_EQ(picture(1).posX, 0);
    updateTimes(1);
    EXPECT_EQ(picture(1).posX, 30);
}

// The first erase fades from 200 over 10 frames: 200, 180 and so on down to 20. Had the second one
// counted, the picture would be gone after 2 updates. The tenth update drops the picture, and its
// image leaves the cache.
TEST_F(PictureTest, ErasesFadeOutAndASecondEraseIsIgnored) {
    writeImage("a.png", 10, 10);
    PictureShowValues v = showValues("a.png");
    v.opacity = 200;
    showOne(1, v);
    picture(1).erase(10, 0, kKeepColor);
    picture(1).erase(2, 0, kKeepColor);
    for (int left = 10; left >= 1; --left) {
        ASSERT_FALSE(livePictureList().pictures.empty());
        EXPECT_EQ(opacityInForce(picture(1)), 200 * left / 10);
        updateTimes(1);
    }
    EXPECT_TRUE(livePictureList().pictures.empty());
    EXPECT_EQ(pictureImageCache().size(), 0u);
}

TEST_F(PictureTest, AnEraseAtOnceDoesNotOfferTheImageForRelease) {
    writeImage("a.png", 10, 10);
    showOne(1, showValues("a.png"));
    picture(1).erase(0, 0, kKeepColor);
    EXPECT_TRUE(picture(1).erased);
    EXPECT_EQ(picture(1).graph, 0);
    EXPECT_TRUE(pictureImageCache().releaseCandidates.empty());
    // The fade counter of the next update finishes the erase, which offers the image then.
    updateTimes(1);
    EXPECT_TRUE(livePictureList().pictures.empty());
    EXPECT_EQ(pictureImageCache().size(), 0u);
}

// Pictures 1 and 2 are a run at the front and 4 stands at the end. Removing them during the walk
// must neither skip picture 3 nor update it twice, which its 49 of 50 frames show.
TEST_F(PictureTest, UpdateDropsRunsOfErasedPicturesAndUpdatesTheRestOnce) {
    writeImage("a.png", 10, 10);
    for (int n = 1; n <= 4; ++n) {
        PictureShowValues v = showValues("a.png");
        v.frames = 50;
        showOne(n, v);
    }
    picture(1).eraseNow();
    picture(2).eraseNow();
    picture(4).eraseNow();
    updateAllPictures();
    ASSERT_EQ(livePictureList().pictures.size(), 1u);
    EXPECT_EQ(livePictureList().pictures[0].number, 3);
    EXPECT_EQ(livePictureList().pictures[0].moveFramesLeft, 49);
    EXPECT_EQ(livePictureList().indexedCount, 1);
}

TEST_F(PictureTest, LinkedPicturesWrapAroundALoopingMap) {
    writeImage("a.png", 16, 8);
    Game_Map& map = liveMap();
    map.width = 2, map.height = 2, map.loopX = 1;   // 64 pixels across, as wide as the screen
    PictureShowValues v = showValues("a.png", 10, 5);
    v.blendFlags = 0x100;
    showOne(1, v);
    // The scroll changes after the show, so the picture stays at map x 10. 10 - 20 = -10 lies off
    // the left edge, and one map width of 64 further it is drawn at 54.
    map.displayX = 80;   // 20 pixels on: the box starts at -10
    picture(1).draw(false);
    EXPECT_EQ(picture(1).drawnX1, 54);
    EXPECT_EQ(picture(1).drawOffsetX, 64);
    // Without looping the offset must return to 0; the one from the last draw may not linger.
    map.loopX = 0;
    picture(1).draw(false);
    EXPECT_EQ(picture(1).drawnX1, -10);
    EXPECT_EQ(picture(1).drawOffsetX, 0);
}
