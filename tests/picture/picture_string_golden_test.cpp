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

const std::filesystem::path kGoldenFolder = std::filesystem::path(ZOKA_TEST_SOURCE_DIR) / "picture" / "golden";
constexpr int kAllowedDifferingPixels = 12;

::testing::AssertionResult nearlyMatchesGolden(const KitSurface& actual, const std::string& name) {
    return support::nearlyMatchesGoldenFrame(actual, kGoldenFolder, name, kAllowedDifferingPixels);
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

}  // namespace
