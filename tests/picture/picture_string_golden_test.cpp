// A string picture drawn with the game's font, turned and zoomed, compared with
// tests/picture/golden/<name>.png. Glyph pixels may differ a little between FreeType versions,
// so a few differing pixels are allowed, as in the text subsystem's own window goldens; a text
// turned about the wrong point or not turned at all differs in hundreds.

#include <filesystem>

#include "gamedata/database_load.h"
#include "gamedata/game_settings.h"
#include "kit/files.h"
#include "kit/image_decode.h"
#include "picture_fixture.h"
#include "support/golden_frames.h"
#include "text/font_cache.h"

namespace {

constexpr int kAllowedDifferingPixels = 12;

::testing::AssertionResult nearlyMatchesGolden(const KitSurface& actual, const std::string& name) {
    return support::nearlyMatchesGoldenFrame(actual, support::goldenFolder("picture"), name, kAllowedDifferingPixels);
}

class PictureStringFrames : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        savedSettings_ = gameSettings();
        if (gameSettings().bytes.size() < 20) gameSettings().bytes.resize(20);
        gameSettings().bytes[11] = 0;   // no extra line spacing
        gameSettings().bytes[14] = 1;   // plain (not antialiased) text: stable pixels
        selectDefaultFonts();
        for (std::string& face : fontCache().slotFaces) face = "MS Gothic";
        liveSystemState().messageFontSize = 12;
        liveSystemState().pictureTextSpeed = 1000000;   // the whole text in the first update
        // Text colour 0 of the system database: light yellow.
        SystemDatabase.tables.resize(13);
        SystemDatabase.typeDefs.resize(13);
        DbTable colors;
        colors.itemKinds = {1000, 1001, 1002};
        colors.records = {DbRecord{{255, 240, 160}, {}, {}}};
        SystemDatabase.tables[12] = colors;
    }
    void TearDown() override {
        livePictureList().clear(true);
        fontCache().reset();
        SystemDatabase = Game_Database();
        gameSettings() = savedSettings_;
        PictureTest::TearDown();
    }
    KitSurface frame() {
        kitSetDrawTarget(kKitBackBuffer);
        kitDrawShapeRect(0, 0, kWidth, kHeight, kitMakeColor(40, 60, 90), 1);
        drawPictureLayer(0);
        return kitState().backBuffer;
    }
    static void show(std::int32_t number, const char* text, int x, int y, int angle, int zoom) {
        PictureStringShowValues v;
        v.text = text;
        v.x = x, v.y = y, v.angle = angle, v.zoomX = v.zoomY = zoom, v.anchor = 1;
        showStringPicturesInRange(number, number, v);
    }

private:
    GameSettingsData savedSettings_;
};

TEST_F(PictureStringFrames, TurnedAboutTheBoxCentreFromVersion230) {
    show(1, "Zoka", 32, 14, 300, 100);   // a twelfth of a turn
    show(2, "ab", 16, 36, 900, 150);     // a quarter turn, half as large again
    show(3, "ab", 48, 36, 0, 100);       // unturned, beside it
    for (int i = 0; i < 2; ++i) updateAllPictures();
    struct Case {
        int version;
        const char* golden;
    };
    for (const Case& c : {Case{230, "string_turned_230"}, Case{229, "string_unturned_229"}}) {
        SCOPED_TRACE(c.golden);
        startupState().gameDataVersion = c.version;
        EXPECT_TRUE(nearlyMatchesGolden(frame(), c.golden));
    }
}

// A text's origin is worked out in screen pixels: at screen scale 2 a zoom about a point and the
// wrap of a looping map land on odd screen pixels and are decided by the origin, where working
// them out on the box in game pixels would put the text a pixel off or leave it off screen.
// Each text is found by its first lit column, less that of the same text drawn plainly at a
// known origin and the same glyph size (the glyphs' own lead-in). The zoomed texts are drawn
// three times as large (200 % by 150 %), so their glyphs land alike at every whole origin.
TEST_F(PictureStringFrames, ZoomPointAndLoopWrapPlaceTheTextInScreenPixels) {
    constexpr std::uint32_t kBackground = 0xFF283C5A;
    auto firstLitColumn = [](const KitSurface& f) {
        for (int x = 0; x < f.width; ++x)
            for (int y = 0; y < f.height; ++y)
                if (f.at(x, y) != kBackground) return x;
        return -1;
    };
    auto showAt = [](int x, int zoom, bool linked) {
        PictureStringShowValues v;
        v.text = "ab";
        v.x = x, v.y = 0, v.zoomX = v.zoomY = zoom;
        v.blendFlags = linked ? 0x100 : 0;
        showStringPicturesInRange(1, 1, v);
        for (int i = 0; i < 2; ++i) updateAllPictures();
    };
    liveSystemState().messageFontSize = 6;   // small enough to show three times as large
    startupState().tileSize = 16;
    Game_Map& map = liveMap();
    map.width = map.height = 2, map.loopX = 1;   // 32 game pixels across, wrapping
    struct Case {
        const char* name;
        int scale, x;
        bool zoomAboutPoint, linked;
        int origin, drawOffsetX;
    };
    // Zoom 150 % about x = 10: a game x of v goes to 1.5 v - 5, times the scale. The wrap
    // starts below -(64 - 32) / 2 = -16 and ends past 64, moving 32 game pixels (64 screen
    // pixels at scale 2).
    const Case cases[] = {
        {"zoomed, scale 1", 1, 12, true, false, 13, 0},
        {"zoomed, scale 2", 2, 11, true, false, 23, 0},
        {"zoomed, scale 2, even", 2, 12, true, false, 26, 0},
        {"off the left, scale 1", 1, -20, false, true, 12, 32},
        {"off the left, scale 2", 2, -10, false, true, 44, 32},
        {"off the right, scale 1", 1, 70, false, true, 38, -32},
        {"off the right, scale 2", 2, 40, false, true, 16, -32},
        {"on screen, scale 2", 2, -6, false, true, -12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startupState().screenScale = c.scale;
        showAt(8, c.zoomAboutPoint ? 300 : 100, false);
        const int plainColumn = firstLitColumn(frame());
        ASSERT_GT(plainColumn, 0);   // drawn, and not cut by the left edge
        const int leadIn = plainColumn - 8 * c.scale;
        showAt(c.x, c.zoomAboutPoint ? 200 : 100, c.linked);
        if (c.zoomAboutPoint) picture(1).applyEffect(4, 10, 0, 150, 0);
        const KitSurface drawn = frame();
        EXPECT_EQ(picture(1).textState.originX, static_cast<float>(c.origin));
        EXPECT_EQ(picture(1).drawOffsetX, c.drawOffsetX);
        if (c.origin + leadIn >= 0) {
            EXPECT_EQ(firstLitColumn(drawn), c.origin + leadIn);
        }
        livePictureList().clear(true);
    }
}

}  // namespace
