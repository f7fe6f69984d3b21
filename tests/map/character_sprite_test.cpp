// Character sprites drawn on a headless screen: the cell chosen for each sheet kind, bushes,
// blend types, flash, zoom, priority tiles and missing files.

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/map_scene.h"
#include "kit/graphics.h"
#include "kit/kit_state.h"
#include "map/character_fixture.h"
#include "map/character_sprite.h"
#include "system/run_state.h"
#include "system/system_state.h"

namespace {

using maptest::Characters;

// Size in pixels of one cell on the test sheets when a character uses eight directions. With four
// directions the same sheet is read as cells twice as wide.
constexpr int kCellW = 24, kCellH = 48;

// Cell n (from 1) of every test sheet is a solid colour that names it.
std::uint32_t cellColour(int n) {
    // Green alone tells the cells apart: the largest sheet has 12 * 4 = 48 cells, and 48 * 5 = 240
    // does not wrap. Cell 2 is red 20, green 245 and blue 64, the colour most tests below expect.
    return 0xFF000000u | static_cast<std::uint32_t>((n * 10 % 256) << 16 | (255 - n * 5 % 256) << 8 | 0x40);
}

// Takes k = 0 for red, 1 for green and 2 for blue, by shifting 16, 8 or 0 bits.
int channel(std::uint32_t c, int k) { return static_cast<int>((c >> (16 - 8 * k)) & 0xFF); }

// Draws one event on a small screen and reads single pixels back to learn which cell was drawn and
// where. Setup calls the base class first and writes the sheets before a test builds a sprite,
// because the constructor already loads the image. The hero is not in the live map's event list,
// so most tests draw its sprite directly.
class CharacterSprites : public Characters {
protected:
    Game_Event hero;

    void SetUp() override {
        Characters::SetUp();
        useScreen(160, 120, 1);
        writeSheetOf("hero.png", 6);
        writeSheetOf("heroT.png", 8);
        writeSheetOf("heroTX.png", 12);
        liveMap().baseTileImage = "base.png";
        hero.id = 1;
        hero.setGraphic("hero.png");
        hero.eightDirections = 1;
        // Half-tile 4 gives x = 4 * 16 + 16 and y = 4 * 16 + 32.
        place(hero, 4, 4);   // foot at (80, 96)
    }

    void writeSheetOf(const char* name, int columns) {
        // The callback colours each pixel by its cell, counted row by row from 1. On a sheet of 6
        // columns, x = 24 and y = 48 give 1 * 6 + 1 + 1 = 8.
        maptest::writeSheet(dataFolder() / name, columns * kCellW, 4 * kCellH,
                            [&](int x, int y) { return cellColour(y / kCellH * columns + x / kCellW + 1); });
    }

    static void fill(std::uint32_t colour) {
        // Without blending the colour replaces whatever was drawn before, so each check starts
        // from a known background.
        kitSetBlendMode(kKitBlendNone, 255);
        kitDrawShapeRect(0, 0, 160, 120, colour, 1);
    }

    // Allows a difference of 2 per channel, since blending may round differently from the integer
    // sums in the tests.
    static void expectNear(std::uint32_t actual, int r, int g, int b, const char* what) {
        EXPECT_LE(std::abs(channel(actual, 0) - r), 2) << what;
        EXPECT_LE(std::abs(channel(actual, 1) - g), 2) << what;
        EXPECT_LE(std::abs(channel(actual, 2) - b), 2) << what;
    }
};

TEST_F(CharacterSprites, TheCellFollowsKindDirectionPatternAndMotion) {
    struct Case {
        const char* sheet;
        bool eight;
        std::int16_t direction, pattern;
        bool moving;
        std::int32_t cell;
    };
    // The rows are down, left, right and up. With eight directions the right half of the sheet
    // holds the diagonals. A T sheet has one standing cell before its three walking ones, and a TX
    // sheet has three standing and then three walking. The up-right case on heroTX is thus 3 * 12
    // + 6 + 3 + 1 + 1 = 47.
    const Case cases[] = {
        {"hero.png", true, DirDown, 1, false, 2},        {"hero.png", true, DirUpRight, 0, false, 3 * 6 + 3 + 1},
        {"hero.png", true, DirLeft, 2, false, 6 + 3},    {"hero.png", false, DirUp, 2, false, 3 * 3 + 3},
        {"heroT.png", true, DirRight, 1, false, 2 * 8 + 1}, {"heroT.png", true, DirRight, 1, true, 2 * 8 + 3},
        {"heroT.png", false, DirDown, 0, true, 2},       {"heroTX.png", true, DirUpRight, 1, true, 47},
        {"heroTX.png", true, DirDown, 1, true, 3 + 1 + 1}, {"heroTX.png", false, DirLeft, 0, true, 6 + 3 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sheet << " direction " << c.direction << " pattern " << c.pattern);
        hero.setGraphic(c.sheet);
        hero.eightDirections = c.eight ? 1 : 0;
        hero.direction = c.direction;
        hero.pattern = c.pattern;
        // Walking in place makes the character count as moving without a step, so its position
        // stays the same.
        hero.walkInPlace = c.moving ? 1 : 0;
        CharacterSprite sprite(hero);
        sprite.draw();
        EXPECT_EQ(sprite.cell, c.cell);
        EXPECT_EQ(hero.cellWidth, c.eight ? kCellW : 2 * kCellW);
    }
}

TEST_F(CharacterSprites, DrawsTheCellAtTheFootAndSkipsCellsOutsideTheSheet) {
    CharacterSprite sprite(hero);
    fill(0xFF000000u);
    sprite.draw();
    EXPECT_EQ(pixel(80, 90), cellColour(2));
    EXPECT_EQ(pixel(69, 50), cellColour(2)) << "cell 24 x 48 from (68, 48)";
    EXPECT_EQ(pixel(66, 90), 0xFF000000u);
    // A fixed cell overrides direction and pattern as long as it is on the sheet; 24 is the last
    // of 6 * 4. Past that the sprite falls back to the other two, so the checks below must spoil
    // those as well for the screen to stay black.
    hero.fixedCell = 24;
    sprite.draw();
    EXPECT_EQ(pixel(80, 90), cellColour(24));
    hero.fixedCell = 25;   // past the sheet: ignored
    hero.direction = 0;    // no row: nothing is drawn
    fill(0xFF000000u);
    sprite.draw();
    EXPECT_EQ(pixel(80, 90), 0xFF000000u);
    hero.direction = DirDown;
    hero.pattern = 40;     // past the columns
    sprite.draw();
    EXPECT_EQ(pixel(80, 90), 0xFF000000u);
}

TEST_F(CharacterSprites, TheCharacterOffsetMovesTheDrawingDown) {
    CharacterSprite sprite(hero);
    liveSystemState().sysVar49 = 10;
    fill(0xFF000000u);
    sprite.draw();
    liveSystemState().sysVar49 = 0;
    EXPECT_EQ(pixel(69, 50), 0xFF000000u);
    EXPECT_EQ(pixel(69, 58), cellColour(2)) << "cell 24 x 48 from (68, 58)";
    EXPECT_EQ(pixel(69, 105), cellColour(2));
}

TEST_F(CharacterSprites, ABushShowsTheFeetTranslucent) {
    // The attributes of tile n are at index 32 + n. Half-tile (4, 4) is tile (2, 2), which covers
    // the screen rows 64 to 95; the translucent part is the lower 16 of them.
    liveMap().tileAttributes[32 + 5] = Bush;
    liveMap().setCell(0, 2, 2, 5);   // the tile under (4, 4)'s feet
    CharacterSprite sprite(hero);
    fill(0xFF000000u);
    sprite.draw();
    const std::uint32_t c = cellColour(2);
    expectNear(pixel(80, 94), channel(c, 0) * 85 / 255, channel(c, 1) * 85 / 255, channel(c, 2) * 85 / 255,
               "the lower half tile at alpha 85");
    EXPECT_EQ(pixel(80, 70), c) << "the upper part whole";
    hero.jumpCount = 3;
    hero.jumpPeak = 0;
    fill(0xFF000000u);
    sprite.draw();
    EXPECT_EQ(pixel(80, 94), c) << "a jumping character is drawn whole";
    liveMap().tileAttributes.clear();   // a damaged tileset: no bush, no crash
    hero.jumpCount = 0;
    sprite.draw();
}

// On grey 100 the cell colour (20, 245, 64) gives (120, 255, 164) when added, (80, 0, 36) when
// subtracted and (7, 96, 25) when multiplied.
TEST_F(CharacterSprites, BlendTypesAndFlash) {
    const std::uint32_t c = cellColour(2);
    const int grey = 100;
    struct Case { std::int16_t blend; int r, g, b; };
    const Case cases[] = {
        {1, std::min(255, grey + channel(c, 0)), std::min(255, grey + channel(c, 1)), std::min(255, grey + channel(c, 2))},
        {2, std::max(0, grey - channel(c, 0)), std::max(0, grey - channel(c, 1)), std::max(0, grey - channel(c, 2))},
        {3, grey * channel(c, 0) / 255, grey * channel(c, 1) / 255, grey * channel(c, 2) / 255},
    };
    CharacterSprite sprite(hero);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.blend);
        hero.blendType = k.blend;
        fill(kitMakeColor(grey, grey, grey));
        sprite.draw();
        expectNear(pixel(80, 90), k.r, k.g, k.b, "blend");
    }
    hero.blendType = 0;
    hero.flashColor = (200 << 16) | (200 << 8) | 200;   // +100 on every channel
    hero.flashDuration = hero.flashTimer = 10;
    fill(0xFF000000u);
    sprite.draw();
    expectNear(pixel(80, 90), std::min(255, 2 * channel(c, 0)), std::min(255, 2 * channel(c, 1)),
               std::min(255, 2 * channel(c, 2)), "a full flash adds the cell once more");
    EXPECT_EQ(kitDrawState().brightness[0], 255) << "brightness restored";
    hero.flashTimer = 0;
    // A channel value of 100 adds nothing and 200 adds the full cell, so only red changes, from 20
    // to 40. The flash timer is cleared first so that the two effects do not mix.
    hero.blinkColor = (200 << 16) | (100 << 8) | 100;   // red
    hero.blinkPeriod = 4;
    hero.blinkPhase = 0;
    fill(0xFF000000u);
    sprite.draw();
    expectNear(pixel(80, 90), std::min(255, 2 * channel(c, 0)), channel(c, 1), channel(c, 2),
               "blink mode 0 at phase 0 adds the red part at full strength");
}

TEST_F(CharacterSprites, ZoomKeepsTheFootPointAndDoublesTheSize) {
    // The zoom centre is the foot point, which therefore stays put while distances from it double:
    // the left edge goes from 68 to 80 - 2 * 12 = 56 and the top from 48 to 0.
    liveMap().zoom.percent = 200;
    liveMap().zoom.centreX = 80;
    liveMap().zoom.centreY = 96;
    CharacterSprite sprite(hero);
    fill(0xFF000000u);
    sprite.draw();
    EXPECT_EQ(pixel(80, 95), cellColour(2));
    EXPECT_EQ(pixel(58, 10), cellColour(2)) << "48 x 96 from (56, 0)";
    EXPECT_EQ(pixel(54, 90), 0xFF000000u);
}

// The image is loaded when the sprite is constructed. After a failure, a new graphic name on the
// character has no effect on that sprite, and only a newly built one picks it up.
TEST_F(CharacterSprites, AMissingSheetDrawsNothingUntilTheSpritesAreRebuilt) {
    hero.setGraphic("missing.png");
    CharacterSprite sprite(hero);
    EXPECT_EQ(sprite.loadFailed, 1);
    EXPECT_NE(liveRunState().lastErrorText.find("missing.png"), std::string::npos);
    hero.setGraphic("hero.png");
    fill(0xFF000000u);
    sprite.draw();
    EXPECT_EQ(pixel(80, 90), 0xFF000000u);
    CharacterSprite rebuilt(hero);
    rebuilt.draw();
    EXPECT_EQ(pixel(80, 90), cellColour(2));
}

// An overlay must match the size of the main sheet. The one with 3 columns instead of 6 keeps its
// slot, but with index -1 and an empty name, so the slots of the others do not shift.
TEST_F(CharacterSprites, OverlaysOfTheWrongSizeAreReportedAndDropped) {
    writeSheetOf("cape.png", 6);
    writeSheetOf("small.png", 3);
    hero.setOverlayGraphic("cape.png", 1);
    hero.setOverlayGraphic("small.png", 2);
    CharacterSprite sprite(hero);
    sprite.draw();
    EXPECT_EQ(sprite.overlayIndexes.size(), 2u);
    EXPECT_NE(sprite.overlayIndexes[0], -1);
    EXPECT_EQ(sprite.overlayIndexes[1], -1);
    EXPECT_EQ(hero.overlayGraphics[1], "");
    EXPECT_NE(liveRunState().lastErrorText.find("small.png"), std::string::npos) << liveRunState().lastErrorText;
    EXPECT_EQ(hero.overlaysChanged, 0);
}

TEST_F(CharacterSprites, TheSceneDrawsCharactersBetweenPriorityRowsAndUnderAboveTiles) {
    Game_Map& map = liveMap();
    map.tileAttributes[32 + 6] = Priority1;
    map.tileAttributes[32 + 7] = Above;
    map.setCell(1, 2, 1, 6);   // priority 1 on the row above the hero's tile
    map.setCell(2, 2, 2, 7);   // an Above tile on the hero's own tile
    // The map gets its own copy of the hero and a data entry with the same id. The reference e
    // stays valid because no further event is added.
    Game_Event& e = map.events.emplace_back(hero);
    map.data.events.emplace_back().id = e.id;
    // This puts the player's foot at (496, 352), well outside the 160 by 120 screen.
    place(livePlayer(), 30, 20);
    MapScene scene;
    // Links each event to its sprite, so it has to run before drawMap.
    scene.createSprites();
    kitClearScreen();
    scene.drawMap();
    EXPECT_EQ(pixel(80, 60), cellColour(2)) << "over the priority-1 row above";
    EXPECT_EQ(pixel(80, 80), maptest::baseTileColour(7)) << "under the Above tile";
    EXPECT_EQ(pixel(80, 50), cellColour(2));
    EXPECT_EQ(e.sprite, &scene.eventSprites[0]);
}

}  // namespace
