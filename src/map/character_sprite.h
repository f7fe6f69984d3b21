#pragma once
// A character sprite draws one map character: the cell of its sheet for its direction, pattern
// and motion (or a tile of the map's base sheet), up to five overlay sheets with the same cell,
// a ground shadow, bush translucency, the character's blend type and opacity, its colour flash
// and blink, and the map zoom. Images belong to the cell-image cache; a sprite frees none.

#include <cstdint>
#include <string>
#include <vector>

class Game_Character;

class CharacterSprite {
public:
    std::int32_t graphicIndex = -1;      // cache entry of the sheet (or tile sheet); -1 none
    std::int32_t cell = 0;               // from 1, row by row
    std::int32_t shadowCell = 0;
    std::int32_t shadowIndex = -1;
    Game_Character* character = nullptr; // not owned
    std::int32_t screenX = 0, screenY = 0;   // foot position before zoom
    std::int32_t baseY = 0;
    std::int32_t opacity = 0;
    std::int32_t blendType = 0;
    std::int32_t cachedTileGraphic = -1;
    std::int32_t halfCellWidth = 0, cellHeight = 0;
    std::int32_t shadowHalfWidth = 0, shadowCellHeight = 0;
    std::string cachedGraphicName;
    std::uint8_t loadFailed = 0;         // an image failed: nothing is drawn until rebuilt
    std::int32_t cellWidth = 0;
    std::int32_t cachedSheetKind = 0;
    std::int32_t columns = 6;            // cells per sheet row
    std::int32_t shadowColumns = 0;
    std::vector<std::int32_t> overlayIndexes;
    std::vector<std::string> overlayNames;
    std::vector<std::int32_t> overlayHalfWidths, overlayCellWidths, overlayCellHeights;

    // Bound to no character: draws nothing.
    CharacterSprite() = default;
    // Bound to the character, with its sheet loaded.
    explicit CharacterSprite(Game_Character& drawn);

    // (Re)loads the sheet, the shadow and the overlays where the character changed them.
    void updateBitmap();
    // Updates and draws the character for this frame.
    void draw();

private:
    bool chooseCell();
    bool onBush() const;
    void applyBlend(bool bush) const;
    void drawWhole(std::int32_t zx, std::int32_t zy, int zoom, bool scaled) const;
    void drawBushParts(bool lower, std::int32_t zx, std::int32_t zy, int zoom, bool scaled) const;
    void drawShadow(std::int32_t zx, std::int32_t zb, int zoom) const;
    void loadOverlays(bool all);
};
