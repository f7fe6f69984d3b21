// Four-corner and string pictures: their shows, extended moves, delayed forms and property
// queries.

#include "gamedata/game_settings.h"
#include "picture/picture_draw_detail.h"
#include "picture_fixture.h"
#include "text/font_cache.h"

namespace {

// Every character advances 10 pixels.
class TenPixelFont : public TextMetrics {
public:
    int fontHandle(int slot, int, int, int, int) override { return 1000 + slot; }
    int advance(std::string_view, int) override { return 10; }
    bool glyphCacheReady(int) override { return true; }
};

class PictureCorners : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        writeImage("img.png", 100, 50);
        writeImage("cells.png", 40, 10);
        setTextMetrics(&font_);
    }
    void TearDown() override {
        setTextMetrics(nullptr);
        PictureTest::TearDown();
    }
    static PictureCornerShowValues corners(const std::string& name, std::array<std::int32_t, 8> c) {
        PictureCornerShowValues v;
        v.name = name;
        for (std::size_t i = 0; i < 4; ++i) v.x[i] = c[2 * i], v.y[i] = c[2 * i + 1];
        return v;
    }
    static std::array<double, 8> cornersOf(const Game_Picture& p) {
        return {p.cornerX[0], p.cornerY[0], p.cornerX[1], p.cornerY[1], p.cornerX[2], p.cornerY[2], p.cornerX[3], p.cornerY[3]};
    }
    static std::array<std::int32_t, 8> queried(Game_Picture& p) {
        std::array<std::int32_t, 8> out{};
        for (std::int32_t k = 0; k < 8; ++k) out[static_cast<std::size_t>(k)] = p.queryProperty(13 + k);
        return out;
    }
    TenPixelFont font_;
};

TEST_F(PictureCorners, FirstExtendedMoveTurnsTheRectangleIntoCorners) {
    struct Case {
        int anchor;
        std::array<double, 8> corners;
    };
    // A 100 x 50 picture at (320, 240), zoom 100, screen scale 1 (+0.5 on right and bottom).
    const Case cases[] = {
        {0, {320, 240, 420, 240, 320, 290, 420, 290}},
        {1, {270, 215, 370, 215, 270, 265, 370, 265}},
        {2, {320, 190, 420, 190, 320, 240, 420, 240}},
        {4, {220, 190, 320, 190, 220, 240, 320, 240}},
        {5, {220, 240, 320, 240, 220, 290, 320, 290}},   // 5 and 6 act as 3 here
        {6, {220, 240, 320, 240, 220, 290, 320, 290}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor);
        PictureShowValues v = showValues("img.png", 320, 240);
        v.anchor = c.anchor;
        showOne(1, v);
        Game_Picture& p = picture(1);
        p.moveFramesLeft = -1;
        PictureCornerMoveValues m;
        m.relative = true;   // no offset: the corners stay where the rectangle put them
        m.frames = 10;
        p.moveExtended(m);
        EXPECT_EQ(p.freeTransform, 1);
        EXPECT_EQ(cornersOf(p), c.corners);
        livePictureList().clear(true);
    }
}

TEST_F(PictureCorners, FourCornerShowGlidesFromTheDrawnRectangle) {
    showOne(1, showValues("img.png", 0, 0));
    Game_Picture& p = picture(1);
    p.draw(false);   // drawn at (0, 0)..(100, 50)
    PictureCornerShowValues v = corners("img.png", {10, 10, 60, 10, 10, 40, 60, 40});
    v.frames = 10;
    p.showFreeTransform(v);
    ASSERT_EQ(p.freeTransform, 1);
    EXPECT_EQ(queried(p), (std::array<std::int32_t, 8>{0, 0, 100, 0, 0, 50, 100, 50}));
    for (int i = 0; i < 5; ++i) p.update();
    EXPECT_EQ(queried(p), (std::array<std::int32_t, 8>{5, 5, 80, 5, 5, 45, 80, 45}));
    p.draw(false);
    EXPECT_EQ(p.drawnCornerX[1], 80);
    EXPECT_EQ(p.drawnCornerY[3], 45);
    // Kind 0: the mean of the corners.
    EXPECT_EQ(p.queryProperty(0), (5 + 80 + 5 + 80) / 4);
}

TEST_F(PictureCorners, FreshShowRelativeAndVersions) {
    PictureCornerShowValues v = corners("img.png", {1, 2, 30, 2, 1, 20, 30, 20});
    v.relative = true, v.frames = 10;
    v.angle = 450, v.zoomX = 50, v.zoomY = 50;
    showFreeTransformPicturesInRange(1, 1, v);
    Game_Picture& p = picture(1);
    EXPECT_EQ(cornersOf(p), (std::array<double, 8>{1, 2, 30, 2, 1, 20, 30, 20}));
    EXPECT_EQ(p.cornerXAtMoveStart, p.cornerX);   // placed, not gliding
    EXPECT_EQ(p.opacityAtMoveStart, 0);
    EXPECT_EQ(p.angle, 450);   // version 300: kept as given
    EXPECT_EQ(p.zoomX, 50);

    startupState().gameDataVersion = 312;
    showFreeTransformPicturesInRange(2, 2, v);
    EXPECT_EQ(picture(2).angle, 0);
    EXPECT_EQ(picture(2).zoomX, 100);

    // A pattern past the cells: reported, and the picture does not become four-corner.
    showOne(3, showValues("cells.png"));
    PictureCornerShowValues bad = corners("cells.png", {0, 0, 10, 0, 0, 10, 10, 10});
    bad.columns = 4, bad.pattern = 5;
    picture(3).showFreeTransform(bad);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(picture(3).freeTransform, 0);
}

TEST_F(PictureCorners, DelayedFormsRunInTheirUpdate) {
    showOne(1, showValues("img.png", 0, 0));
    Game_Picture& p = picture(1);
    PictureCornerShowValues v = corners("img.png", {0, 0, 20, 0, 0, 20, 20, 20});
    v.delay = 2;
    p.showFreeTransform(v);
    EXPECT_EQ(p.delayedArgs.back().size(), 22u);
    PictureCornerMoveValues m;
    m.x = {0, 40, 0, 40}, m.y = {0, 0, 40, 40};
    m.delay = 3, m.frames = 2;
    p.moveExtended(m);
    EXPECT_EQ(p.delayedArgs.back().size(), 19u);
    p.update(), p.update();
    EXPECT_EQ(p.freeTransform, 0);
    p.update();   // the show
    EXPECT_EQ(p.freeTransform, 1);
    EXPECT_EQ(cornersOf(p), (std::array<double, 8>{0, 0, 20, 0, 0, 20, 20, 20}));
    p.update();   // the move starts and takes its first step
    EXPECT_EQ(queried(p)[2], 30);   // halfway between 20 and 40
    p.update();
    EXPECT_EQ(queried(p)[2], 40);
}

TEST_F(PictureCorners, StringShowMeasuresAndFadesIn) {
    showOne(1, showValues("img.png", 0, 0));
    liveSystemState().messageFontSize = 24;
    const GameSettingsData savedSettings = gameSettings();
    if (gameSettings().bytes.size() < 20) gameSettings().bytes.resize(20);
    gameSettings().bytes[11] = 0;   // no extra line spacing
    PictureStringShowValues s;
    s.text = "AB\nCDE";
    s.frames = 10;
    s.x = 5, s.y = 6;
    showStringPicturesInRange(1, 1, s);
    Game_Picture& p = picture(1);
    EXPECT_EQ(p.isStringPicture, 1);
    EXPECT_EQ(p.graph, 0);
    EXPECT_TRUE(p.fileName.empty());
    EXPECT_TRUE(pictureImageCache().releaseCandidates.contains("img.png"));
    EXPECT_EQ(p.cellWidth, 30);
    EXPECT_EQ(p.cellHeight, 48);
    gameSettings() = savedSettings;
    EXPECT_EQ(p.queryProperty(5), 0);
    for (int i = 0; i < 5; ++i) p.update();
    EXPECT_EQ(p.queryProperty(5), 128);
    // A second show of the same number fades in from 0 again.
    showStringPicturesInRange(1, 1, s);
    EXPECT_EQ(picture(1).queryProperty(5), 0);
    EXPECT_EQ(pictureFileName(1), "AB\nCDE");
    // Speed 1000000 shows the whole text in the first update; the query answers one frame on.
    EXPECT_EQ(picture(1).queryProperty(10), 0);
    picture(1).update(), picture(1).update();
    EXPECT_EQ(picture(1).queryProperty(10), 1);

    // A move re-measures instead of checking the pattern; an extended move is an ordinary one.
    picture(1).textState.sourceText = "ABCDEFG";
    PictureCornerMoveValues m;
    m.x[0] = 50, m.y[0] = 60;
    m.pattern = 99;
    picture(1).moveExtended(m);
    EXPECT_EQ(picture(1).cellWidth, 70);
    EXPECT_EQ(picture(1).posX, 50);
    EXPECT_EQ(picture(1).freeTransform, 0);
    EXPECT_EQ(reports, 0);
}

// A string picture linked to the map takes displayX x s / 4 screen pixels off its text origin,
// worked out in screen pixels: a quarter-pixel scroll of 7 is 3 pixels at scale 2 and 5 at
// scale 3, where the game pixel it makes (1) would give 2 and 3.
TEST_F(PictureCorners, ALinkedStringTakesTheMapScrollOffInScreenPixels) {
    struct Case {
        int scale, displayX, displayY;
        float originX, originY;
    };
    const Case cases[] = {
        {1, 7, 6, 10 - 1, 4 - 1},  {2, 7, 6, 20 - 3, 8 - 3},   {3, 7, 6, 30 - 5, 12 - 4},
        {2, -7, 0, 20 + 3, 8},     {3, 8, 4, 30 - 6, 12 - 3},
    };
    PictureStringShowValues s;
    s.text = "AB";
    s.x = 10, s.y = 4;
    s.blendFlags = 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.displayX);
        startupState().screenScale = c.scale;
        liveMap().displayX = liveMap().displayY = 0;
        showStringPicturesInRange(1, 1, s);
        liveMap().displayX = c.displayX, liveMap().displayY = c.displayY;
        picture(1).draw(false);
        EXPECT_EQ(picture(1).textState.originX, c.originX);
        EXPECT_EQ(picture(1).textState.originY, c.originY);
    }
}

// On a looping map a linked four-corner picture moves with the scroll but is never wrapped to
// the other side, as a rectangular picture would be.
TEST_F(PictureCorners, ALinkedFourCornerPictureIsNotWrapped) {
    Game_Map& map = liveMap();
    map.width = 2, map.height = 2, map.loopX = 1;   // 64 pixels across, as wide as the screen
    PictureCornerShowValues v = corners("img.png", {10, 5, 26, 5, 10, 13, 26, 13});
    v.blendFlags = 0x100;
    showFreeTransformPicturesInRange(1, 1, v);
    Game_Picture& p = picture(1);
    ASSERT_EQ(p.freeTransform, 1);
    map.displayX = 80;   // 20 pixels on: the shape starts at -10
    p.draw(false);
    EXPECT_EQ(p.drawnCornerX[0], -10);
    EXPECT_EQ(p.drawnCornerX[1], 6);
    EXPECT_EQ(p.drawOffsetX, 0);
    EXPECT_EQ(p.queryProperty(13), -10);
}

TEST_F(PictureCorners, QueryKinds) {
    PictureShowValues v = showValues("img.png", 100, 40);
    v.zoomX = 100, v.zoomY = 50;
    showOne(1, v);
    Game_Picture& p = picture(1);
    p.posXAtMoveStart = 300, p.moveFramesLeft = 5, p.moveFramesTotal = 10;
    struct Case {
        int kind, expected;
    };
    for (const Case& c : {Case{0, 200}, Case{2, 100}, Case{3, 50}, Case{7, 50}, Case{9, 1}, Case{10, -1},
                          Case{13, -1}, Case{23, -1}, Case{-1, -1}}) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(p.queryProperty(c.kind), c.expected);
    }
    p.zoomX = p.zoomXAtMoveStart = 150;
    EXPECT_EQ(p.queryProperty(7), 150);
    EXPECT_EQ(p.queryProperty(2), 100);   // the cell width whatever the zoom

    // Linked to the map: display at 640 quarter pixels, x 170 gives 10.
    p.followsMapScroll = 1;
    p.moveFramesLeft = 0;
    p.posX = 170;
    liveMap().displayX = 640;
    EXPECT_EQ(p.queryProperty(0), 10);

    // A window picture of width 200 at zoom 50.
    PictureShowValues w = showValues("<SQUARE>", 0, 0);
    w.columns = 200, w.rows = 10, w.zoomX = 50;
    showOne(2, w, true);
    EXPECT_EQ(picture(2).queryProperty(2), 100);

    // Fading out: 1 while frames are left, 0 after.
    showOne(3, showValues("img.png"));
    picture(3).erase(3, 0, kKeepColor);
    EXPECT_EQ(picture(3).queryProperty(9), 1);
    picture(3).moveFramesLeft = 0;
    EXPECT_EQ(picture(3).queryProperty(9), 0);
}

TEST_F(PictureCorners, MouseOverARotatedPicture) {
    // A 100 x 50 picture centred at (320, 240) turned a quarter: it stands 50 wide, 100 high.
    startupState().screenWidth = 640, startupState().screenHeight = 480;
    PictureShowValues v = showValues("img.png", 320, 240);
    v.anchor = 1, v.angle = 900;
    showOne(1, v);
    Game_Picture& p = picture(1);
    struct Case {
        int version, x, y, hit;
    };
    for (const Case& c : {Case{230, 320, 285, 1}, Case{230, 360, 240, 0}, Case{220, 320, 285, 0},
                          Case{220, 360, 240, 1}, Case{230, 320, 240, 1}}) {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.x << "," << c.y);
        startupState().gameDataVersion = c.version;
        inputState().mouseX = c.x, inputState().mouseY = c.y;
        EXPECT_EQ(p.queryProperty(8), c.hit);
    }
    // A vertex right under the mouse counts as a hit.
    startupState().gameDataVersion = 230;
    showFreeTransformPicturesInRange(2, 2, corners("img.png", {10, 10, 50, 10, 10, 50, 50, 50}));
    inputState().mouseX = 10, inputState().mouseY = 10;
    EXPECT_EQ(picture(2).queryProperty(8), 1);
    inputState().mouseX = 30, inputState().mouseY = 30;
    EXPECT_EQ(picture(2).queryProperty(8), 1);
    inputState().mouseX = 60, inputState().mouseY = 30;
    EXPECT_EQ(picture(2).queryProperty(8), 0);
}

}  // namespace
