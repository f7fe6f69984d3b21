/*
 * Checks how pictures get and give back their graphics through pictureImageCache(), the screen
 * captures and the movies. A typical case writes a file into the fixture's folder, shows it with
 * showOne, then erases, reloads or captures, and compares handles kept from before. Cases that
 * expect an entry to go call updateAllPictures after eraseNow, because the entry is looked for
 * once that update has run. The report count belongs to the fixture, so loops over cases set it
 * back to zero before each show.
 */
#include "picture_fixture.h"
#include "kit/movie/movie.h"
#include "kit/timing.h"
#include "system/screen_effects.h"
#include "support/movie_writer.h"

namespace {

// Counts entries instead of looking for one, since the same file may stand in the cache once for
// each way it is divided.
std::size_t entriesNamed(const std::string& name) {
    const auto& names = pictureImageCache().entryNames;
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

// Five frames of flat grey (level 40 i) at fps frames a second, written to the folder under each name.
void writeGreyMovies(const std::filesystem::path& folder, int fps, std::initializer_list<const char*> names) {
    // Multiplying by 0x010101 copies the level into all three colour bytes: frame 2 has level 80,
    // so 0xFF505050. The last of five frames reaches 160; a level above 255 would carry into the
    // next channel.
    auto grey = [](int i) { return KitSurface(32, 16, 0xFF000000u | static_cast<std::uint32_t>(40 * i) * 0x010101u); };
    // Encoded once and written under every name, so movies that behave differently in a test do so
    // because of their names.
    const auto bytes = support::writeTheoraMovie(32, 16, 5, fps, grey);
    for (const char* name : names) {
        std::FILE* f = std::fopen((folder / name).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

}  // namespace

TEST_F(PictureTest, TwoDivisionsOfOneFileAreTwoEntriesThatGoTogether) {
    writeImage("face.png", 12, 8);
    showOne(1, showValues("face.png"));
    PictureShowValues cells = showValues("face.png");
    // The 12 x 8 image cut into 3 columns and 2 rows gives six cells of 4 x 4, and a second entry
    // beside the undivided one.
    cells.columns = 3, cells.rows = 2;
    showOne(2, cells);
    EXPECT_EQ(entriesNamed("face.png"), 2u);
    EXPECT_EQ(picture(2).cellGraphs.size(), 6u);
    EXPECT_EQ(picture(2).cellWidth, 4);
    EXPECT_EQ(picture(2).cellHeight, 4);

    picture(2).erase(0, 0, kKeepColor);
    picture(2).eraseNow();
    updateAllPictures();
    EXPECT_EQ(entriesNamed("face.png"), 2u);   // picture 1 still shows the file

    // Picture 1 is the last to show the file, so the count falls from 2 straight to 0: the divided
    // entry outlived its own picture and leaves with the other.
    picture(1).eraseNow();
    updateAllPictures();
    EXPECT_EQ(entriesNamed("face.png"), 0u);
    EXPECT_TRUE(livePictureList().pictures.empty());
}

TEST_F(PictureTest, AnEraseAndAShowOfTheSameFileInOneFrameKeepTheEntry) {
    writeImage("face.png", 8, 8);
    showOne(1, showValues("face.png"));
    const int graph = picture(1).graph;
    picture(1).eraseNow();
    // Shown before the update runs, so by then the file is in use again and the entry stays with
    // the same handle.
    showOne(2, showValues("face.png"));
    updateAllPictures();
    EXPECT_EQ(entriesNamed("face.png"), 1u);
    EXPECT_EQ(picture(2).graph, graph);
}

TEST_F(PictureTest, OversizedDivisionsFallBackToOneCellWithOneReport) {
    writeImage("thin.png", 4, 6);
    PictureShowValues v = showValues("thin.png");
    // Five columns do not fit in 4 pixels, as 4 / 5 is 0 in whole pixels. The picture is still
    // shown, as one cell of the full width.
    v.columns = 5;
    showOne(1, v);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(picture(1).xDivisions, 1);
    EXPECT_EQ(picture(1).cellGraphs.size(), 1u);
    EXPECT_EQ(picture(1).cellWidth, 4);
    EXPECT_FALSE(picture(1).erased);
}

TEST_F(PictureTest, MissingFilesFailAndOnlyRealNamesAreReported) {
    struct Case {
        const char* name;
        int reports;
    };
    const Case cases[] = {{"", 0}, {"<<ERROR>>", 0}, {"missing.png", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports = 0;
        showOne(1, showValues(c.name));
        EXPECT_EQ(reports, c.reports);
        EXPECT_TRUE(picture(1).erased);
        EXPECT_EQ(pictureImageCache().size(), 0u);
    }
}

TEST_F(PictureTest, NamesThatLeaveTheGameFolderOrAreNoImageShowNothing) {
    // This file lies inside the folder while the names below point outside it, so a loader that
    // merely dropped the folder part would find it and fail the erased check.
    writeImage("ok.png", 4, 4);
    {
        std::FILE* f = std::fopen((folder_.path / "junk.png").c_str(), "wb");
        std::fputs("not an image", f);
        std::fclose(f);
    }
    struct Case {
        const char* name;
        bool testPlay;
        int reports;
    };
    // Names leading outside are reported in test play and silent otherwise; junk.png, inside the
    // folder but unreadable as an image, is reported even without test play.
    const Case cases[] = {
        {"../ok.png", false, 0}, {"..\\ok.png", true, 1}, {"/etc/passwd", true, 1}, {"C:\\ok.png", false, 0},
        {"junk.png", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports = 0;
        startupState().testPlay = c.testPlay;
        showOne(1, showValues(c.name));
        EXPECT_TRUE(picture(1).erased);
        EXPECT_EQ(reports, c.reports);
    }
}

TEST_F(PictureTest, OtherAngleNamesReadNoFileAndDrawNothing) {
    showOne(1, showValues("<SQUARE>"));
    EXPECT_FALSE(picture(1).erased);
    EXPECT_TRUE(picture(1).cellGraphs.empty());
    EXPECT_EQ(reports, 0);
    drawPictureLayer(0);
    EXPECT_EQ(pixel(0, 0), 0xFF000000u);
}

// A released capture graphic leaves its slot empty, so the next frame captures again.
TEST_F(PictureTest, AReleasedMapCaptureIsCapturedAgain) {
    Game_SystemState& system = liveSystemState();
    ASSERT_EQ(captureScreen(system, 1), 1);
    showOne(1, showValues("<MAP_SCREENSHOT>"));
    const int first = system.captures.image[0];
    EXPECT_EQ(picture(1).graph, first);
    EXPECT_EQ(picture(1).cellWidth, kWidth);
    picture(1).eraseNow();
    // The update after the erase empties the slot to -1, which lets the capture below fill it with
    // a new handle.
    updateAllPictures();
    EXPECT_EQ(system.captures.image[0], -1);
    updateScreenTimers(system, 1);
    EXPECT_EQ(captureScreen(system, 1), 1);
    EXPECT_NE(system.captures.image[0], -1);
    EXPECT_NE(system.captures.image[0], first);
}

TEST_F(PictureTest, ANewCaptureReloadsThePicturesShowingIt) {
    Game_SystemState& system = liveSystemState();
    showOne(1, showValues("<SCREENSHOT>"));
    showOne(2, showValues("<SCREENSHOT>"));   // same frame: one capture
    const int captured = system.captures.image[1];
    EXPECT_EQ(picture(1).graph, captured);
    EXPECT_EQ(picture(2).graph, captured);
    EXPECT_EQ(picture(1).captureSlot, 2);
    // Moves on to the next frame; without this step the third show would share the capture already
    // taken, as picture 2 did.
    updateScreenTimers(system, 1);
    showOne(3, showValues("<SCREENSHOT>"));
    EXPECT_NE(system.captures.image[1], captured);
    // Picture 1 was not shown again, yet it must follow the new handle, since the slot no longer
    // holds the old one.
    EXPECT_EQ(picture(1).graph, system.captures.image[1]);
    EXPECT_EQ(picture(3).graph, system.captures.image[1]);
    EXPECT_EQ(entriesNamed("<SCREENSHOT>"), 1u);
}

TEST_F(PictureTest, ReloadAfterAGraphicsResetKeepsOrRenewsHandles) {
    writeImage("face.png", 8, 8);
    PictureShowValues v = showValues("face.png");
    v.columns = 2;
    showOne(1, v);
    const int graph = picture(1).graph;
    reloadPictureGraphics(0);
    EXPECT_EQ(pictureImageCache().entryGraphs[0], graph);
    reloadPictureGraphics(1);
    EXPECT_NE(pictureImageCache().entryGraphs[0], graph);
    // Pictures keep their own copies of the entry's handles, so a reload that renews the entry has
    // to rewrite both the graph and the cells.
    EXPECT_EQ(picture(1).graph, pictureImageCache().entryGraphs[0]);
    EXPECT_EQ(picture(1).cellGraphs, pictureImageCache().entryCells[0]);
    EXPECT_EQ(liveScreenMask().active, 1);
}

TEST_F(PictureTest, MoviePicturesPlayFromTheStartAndLoopByTheirName) {
    writeGreyMovies(folder_.path, 10, {"clouds_loop.ogv", "once.OGV"});
    pictureSettings().masterBgmVolume = 50;
    showOne(1, showValues("clouds_loop.ogv"));
    showOne(2, showValues("once.OGV"));
    const Game_Picture& looping = picture(1);
    EXPECT_EQ(looping.isMovie, 1);
    EXPECT_EQ(looping.movieLooping, 1);
    EXPECT_EQ(looping.moviePlaying, 1);
    EXPECT_EQ(kitGetMoviePlaybackState(looping.graph), 1);
    // 10000 - 50^3 / 100
    EXPECT_EQ(kitGetMoviePlaybackVolume(looping.graph), 8750);
    EXPECT_EQ(picture(2).movieLooping, 0);
    EXPECT_EQ(pictureImageCache().entryMovieFlags[0], 3);
    EXPECT_EQ(pictureImageCache().entryMovieFlags[1], 1);
    // Five frames at 10 a second last 500 ms, so after 300 ms the movie is midway and a time of 0
    // comes from the restart, not from looping.
    kitWait(300);
    showOne(1, showValues("clouds_loop.ogv"));   // shown again: from its beginning
    EXPECT_EQ(kitGetMoviePlaybackTime(picture(1).graph), 0);
}

// After a screen-mode change every movie is loaded anew and goes on from the microsecond its
// old one stood at, paused or playing as it was (a seek to the kept milliseconds would set it
// back to the millisecond and re-start its clock).
TEST_F(PictureTest, MoviesMadeAnewGoOnFromTheirExactPlace) {
    writeGreyMovies(folder_.path, 30, {"paused.ogv", "playing.ogv"});
    showOne(1, showValues("paused.ogv"));
    showOne(2, showValues("playing.ogv"));
    kitWait(45);
    kitPauseMoviePlayback(picture(1).graph);
    const std::int64_t pausedAt = kitGetMoviePlaybackTimeUs(picture(1).graph);
    // On a whole millisecond the test could not tell an exact resume from one rounded to
    // milliseconds.
    ASSERT_NE(pausedAt % 1000, 0);
    const int oldPlaying = picture(2).graph;
    reloadPictureGraphics(1);
    EXPECT_NE(picture(2).graph, oldPlaying);
    EXPECT_EQ(kitGetMoviePlaybackTimeUs(picture(1).graph), pausedAt);
    EXPECT_EQ(kitGetMoviePlaybackState(picture(1).graph), 0);
    EXPECT_EQ(picture(1).moviePlaying, 0);
    EXPECT_EQ(kitGetMoviePlaybackState(picture(2).graph), 1);
    EXPECT_GT(kitGetMoviePlaybackTimeUs(picture(2).graph), 45'000);
    EXPECT_EQ(picture(2).movieStateDirty, 0);
}

TEST_F(PictureTest, ACaptureNotYetTakenDrawsNothingUntilItsSlotIsCaptured) {
    showOne(1, showValues("<MAP_SCREENSHOT>"));
    EXPECT_FALSE(picture(1).erased);
    EXPECT_EQ(picture(1).graph, -1);
    EXPECT_TRUE(picture(1).cellGraphs.empty());
    drawPictureLayer(0);
    EXPECT_EQ(pixel(5, 5), 0xFF000000u);
    kitDrawShapeRect(0, 0, kWidth, kHeight, kitMakeColor(200, 10, 10), 1);
    ASSERT_EQ(captureScreen(liveSystemState(), 1), 1);
    // Makes the picture look up its image again, now that the slot is filled.
    releasePictureImagesOfFile("<map_screenshot>");   // any letter case
    EXPECT_EQ(picture(1).graph, liveSystemState().captures.image[0]);
    // Wipes the red fill, so the colour read below must come from the picture. 200, 10, 10 is
    // 0xC80A0A once the mask drops alpha.
    kitClearScreen();
    drawPictureLayer(0);
    EXPECT_EQ(pixel(5, 5) & 0xFFFFFF, 0xC80A0Au);
}

TEST_F(PictureTest, FigureTagsOfAShowAndTheirReports) {
    struct Case {
        const char* name;
        bool erased;
        int reports, kind, param;
    };
    // The order matters, as all cases show on picture 1: the second and third expect the kind 3
    // and param 4 left by the first. In the last, 911 and 119 join into 911119.
    const Case cases[] = {
        {"<TRI-UP>", false, 0, 3, 4},
        {"<TRI-up>", false, 1, 3, 4},   // reported, drawn as before: the direction stays
        {"<STAR>", true, 1, 3, 4},
        {"<GRADY-911-119>", false, 0, 5, 911119},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports = 0;
        PictureShowValues v = showValues(c.name);
        v.columns = 20, v.rows = 10;
        showOne(1, v, true);
        EXPECT_EQ(bool(picture(1).erased), c.erased);
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(picture(1).figureKind, c.kind);
        EXPECT_EQ(picture(1).figureParam, c.param);
        if (!c.erased) {
            EXPECT_EQ(picture(1).xDivisions, 20);
        }
    }
    // Kind 0 with a figure tag is a name for the cache, not a figure.
    showOne(2, showValues("<SQUARE>"));
    EXPECT_EQ(picture(2).figureKind, -1);
}

TEST_F(PictureTest, AnOffscreenLoadGivesThePictureItsOwnImage) {
    writeImage("face.png", 12, 8);
    showOne(1, showValues("face.png"));
    Game_Picture& p = picture(1);
    const int shared = p.graph;
    ASSERT_TRUE(loadPictureImageForOffscreen(p, "face.png", 3, 2));
    EXPECT_NE(p.graph, shared);
    EXPECT_EQ(p.cellGraphs.size(), 6u);
    EXPECT_EQ(p.cellWidth, 4);
    // The cell width is now 12 / 3 = 4, while the width at the move's start still reads the
    // undivided 12.
    EXPECT_EQ(p.cellWidthAtMoveStart, 12);
    EXPECT_EQ(pictureImageCache().size(), 1u);   // nothing added
    // Thirteen columns exceed the 12 pixels, so the load succeeds as one cell with a report. The
    // count is not reset here, so the missing file brings it to 2.
    ASSERT_TRUE(loadPictureImageForOffscreen(p, "face.png", 13, 1));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(p.xDivisions, 1);
    EXPECT_FALSE(loadPictureImageForOffscreen(p, "missing.png", 1, 1));
    EXPECT_EQ(reports, 2);
}
