/*
 * Draws one map character from its sheet, with its shadow, overlays, fading, flashing and the
 * half-hidden look on a bush. draw first has updateBitmap reload whatever changed, then chooseCell
 * turns direction, pattern and motion into the cell numbers that the drawing methods use. It next
 * works out position and opacity, sets the blend mode, leaves out what lies off the screen, and
 * draws the shadow before the body. The sprite keeps copies of the names it last loaded, so
 * unchanged sheets are not loaded again, and it hands the cell size back to the character. While
 * loadFailed is set it neither loads nor draws.
 */
#include "map/character_sprite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "base/error_report.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "gamedata/database_load.h"
#include "gamedata/game_settings.h"
#include "kit/graphics.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "picture/screen_mask.h"
#include "system/game_ini.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "text/cell_image_cache.h"

namespace {

constexpr int kSpritePatternSetting = 7;
constexpr int kShadowSetting = 5;
constexpr std::int32_t kShadowType = 9;
// A shadow number of 255 means that the character has none.
constexpr std::uint8_t kNoShadow = 255;

int patterns() { return gameSettings().byte(kSpritePatternSetting); }
int spriteTileSize() { return startupState().tileSize; }
// At least 1, because draw divides the screen size by it.
int screenScale() { return std::max(1, startupState().screenScale); }

const std::vector<int>* cacheList(std::int32_t index) { return index < 0 ? nullptr : cellImageCache().entry(index); }

// Entry 0 of a list is the whole image and the cells start at 1. Anything outside the list gives
// -1.
int spriteHandleAt(const std::vector<int>* list, std::int64_t number) {
    if (!list || number < 0 || static_cast<std::size_t>(number) >= list->size()) return -1;
    return (*list)[static_cast<std::size_t>(number)];
}

// The whole image's size; 0 x 0 for an entry without one.
std::array<int, 2> sheetSize(std::int32_t index) {
    int w = 0, h = 0;
    if (kitGetImageSize(spriteHandleAt(cacheList(index), 0), &w, &h) != 0) return {0, 0};
    return {w, h};
}

// Cells per sheet row for the character's kind, halved without eight directions. A pattern
// count of 0 in Game.dat still gives one column, so no cell size divides by zero.
std::int32_t sheetColumns(int kind, bool eightDirections) {
    // With 3 patterns and eight directions, kind 1 has 8 columns, kind 2 has 12 and any other kind
    // 6; without eight directions they are 4, 6 and 3.
    const std::int32_t p = patterns();
    std::int32_t c = kind == 1 ? 2 * p + 2 : kind == 2 ? 4 * p : 2 * p;
    if (!eightDirections) c /= 2;
    return std::max<std::int32_t>(1, c);
}

std::int32_t zoomed(std::int64_t size, int zoom) { return static_cast<std::int32_t>(size * zoom / 100); }

// Moves a coordinate away from or toward the zoom centre. At 200 percent with the centre at 160,
// the point 100 goes to 100 + (-60) * 100 / 100 = 40, twice as far from the centre.
std::int32_t aboutCentre(std::int64_t c, std::int64_t centre, int zoom) {
    return static_cast<std::int32_t>(c + (c - centre) * (zoom - 100) / 100);
}

// Colour channels of a packed tint: ((r + 100) << 16 | (g + 100) << 8 | (b + 100)), each -100..100.
int tintChannel(std::int32_t packed, int channel) {
    // Channel 0 is red, 1 green and 2 blue. A neutral tint holds 100 in each byte, so a packed 0
    // means -100 on each channel, not no tint.
    return ((packed >> (16 - 8 * channel)) & 0xFF) - 100;
}

}  // namespace

// Loading at once gives the character its cell size before the first draw, if the sheet loads.
CharacterSprite::CharacterSprite(Game_Character& drawn) : character(&drawn) { updateBitmap(); }

void CharacterSprite::updateBitmap() {
    // After a failed load, this stops the same load from being tried on every frame.
    if (!character || loadFailed) return;
    Game_Character& c = *character;
    const bool forced = characterGraphicsChanged != 0;
    const int kind = static_cast<int>(c.sheetKind);
    bool sheetReloaded = false;
    if (forced || c.tileGraphic != cachedTileGraphic || c.graphicName != cachedGraphicName || kind != cachedSheetKind) {
        cachedTileGraphic = c.tileGraphic;
        cachedGraphicName = c.graphicName;
        // A tile graphic takes precedence over a graphic name. The sheet is then the map's base
        // tile image.
        if (c.tileGraphic >= 0) {
            const std::string& sheet = liveMap().baseTileImage;
            // The two numbers are the cell size in pixels here, while the other calls pass columns
            // and rows; the last argument tells the two forms apart.
            if (!loadCellImage(sheet, spriteTileSize(), spriteTileSize(), 1)) {
                loadFailed = 1;
                return;
            }
            graphicIndex = cellImageCache().find(sheet);
            cell = c.tileGraphic + 1;
            cellWidth = cellHeight = spriteTileSize();
            halfCellWidth = spriteTileSize() / 2;
            // Tiles lie eight to a row, which drawBushParts needs to find a cell inside the whole
            // image.
            columns = 8;
        } else {
            cachedSheetKind = 0;
            columns = std::max(1, 2 * patterns());
            if (c.graphicName.empty()) {
                // Without a name there is nothing to show: the index of -1 makes draw stop before
                // the body and the shadow.
                graphicIndex = shadowIndex = -1;
            } else {
                cachedSheetKind = kind;
                columns = sheetColumns(kind, c.eightDirections != 0);
                // A negative kind means that the whole image is a single cell.
                const bool single = kind < 0;
                if (single) columns = 1;
                if (!loadCellImage(c.graphicName, single ? 1 : columns, single ? 1 : 4, 0)) {
                    loadFailed = 1;
                    return;
                }
                graphicIndex = cellImageCache().find(c.graphicName);
                const auto [w, h] = sheetSize(graphicIndex);
                // A character sheet has four rows, so only the number of columns varies with the
                // kind.
                cellWidth = single ? w : w / columns;
                cellHeight = single ? h : h / 4;
                halfCellWidth = cellWidth / 2;
                sheetReloaded = true;
            }
        }
    }
    c.cellWidth = cellWidth;
    c.cellHeight = cellHeight;
    // The first hitRange value doubles as the shadow number; an empty list stands for shadow 0.
    const std::int32_t shadow = c.hitRange.empty() ? 0 : c.hitRange[0];
    // A new sheet reloads the shadow even when its number is the same. Otherwise it is loaded only
    // when the number changed and the character has a graphic.
    if (sheetReloaded || (shadow != c.loadedShadowNumber && !c.graphicName.empty())) {
        c.loadedShadowNumber = static_cast<std::int16_t>(shadow);
        // The shadow sheet has its own column count, with no extra cells for standing or moving,
        // so it can differ from the body's.
        shadowColumns = std::max(1, c.eightDirections ? 2 * patterns() : patterns());
        shadowIndex = -1;
        // A game whose system database has no such shadow record has no shadow; that is not an
        // error the player should see each time a sprite loads.
        const bool named = shadow != kNoShadow && gameSettings().byte(kShadowSetting) == 1 &&
                           shadow < SystemDatabase.recordCount(kShadowType) && SystemDatabase.itemCount(kShadowType) > 0;
        const std::string file = named ? SystemDatabase.getString(kShadowType, shadow, 0) : std::string();
        if (!file.empty() && loadCellImage(file, shadowColumns, 4, 0)) {
            shadowIndex = cellImageCache().find(file);
            const auto [w, h] = sheetSize(shadowIndex);
            shadowHalfWidth = w / shadowColumns / 2;
            shadowCellHeight = h / 4;
        }
    }
    if (c.overlaysChanged) {
        // When the whole set is reloaded, overlays with an unchanged name are loaded again too,
        // because their cells must fit the new base sheet.
        const bool all = cachedSheetKind != kind || forced || c.overlayGraphics.size() != overlayNames.size();
        loadOverlays(all);
    }
}

void CharacterSprite::loadOverlays(bool all) {
    Game_Character& c = *character;
    const std::size_t n = c.overlayGraphics.size();
    // The lists run in parallel, one entry per overlay, so they must be resized together. New
    // entries start at -1, which draws nothing.
    if (n != overlayNames.size()) {
        overlayNames.resize(n);
        overlayIndexes.resize(n, -1);
        overlayHalfWidths.resize(n, 0);
        overlayCellWidths.resize(n, 0);
        overlayCellHeights.resize(n, 0);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = c.overlayGraphics[i];
        if (!all && overlayNames[i] == name) continue;
        overlayNames[i] = name;
        // Reset before loading, so an overlay that is empty, fails to load or does not fit is not
        // drawn with its former image.
        overlayIndexes[i] = -1;
        if (name.empty()) continue;
        const bool single = cachedSheetKind < 0;
        if (!loadCellImage(name, single ? 1 : columns, single ? 1 : 4, 0)) {
            loadFailed = 1;
            return;   // overlaysChanged stays set
        }
        const std::int32_t index = cellImageCache().find(name);
        const auto [w, h] = sheetSize(index);
        // An overlay uses the same cell number as the base, so its sheet must have the same size.
        const std::int32_t expectedW = single ? cellWidth : cellWidth * columns;
        const std::int32_t expectedH = single ? cellHeight : cellHeight * 4;
        if (w != expectedW || h != expectedH) {
            reportError(formatText(translateText("重ねキャラチップのサイズがベースと異なります！ > 横%d 縦%d (ベース %d x %d)"),
                                   w, h, expectedW, expectedH),
                        name, describeRunLocation());
            // Clearing the name on the character itself keeps the same mismatch from being
            // reported at the next reload.
            c.overlayGraphics[i].clear();
            continue;
        }
        overlayIndexes[i] = index;
        overlayCellWidths[i] = single ? w : w / columns;
        overlayCellHeights[i] = single ? h : h / 4;
        overlayHalfWidths[i] = overlayCellWidths[i] / 2;
    }
    // Reached only when no load failed; overlays that did not fit count as dealt with.
    c.overlaysChanged = 0;
}

// The cell for the direction, pattern and motion; false when the choice falls outside the
// sheet (a direction of 0 or 5, a pattern past the columns), which then draws nothing.
bool CharacterSprite::chooseCell() {
    const Game_Character& c = *character;
    const std::int64_t listLength = static_cast<std::int64_t>(cacheList(graphicIndex) ? cacheList(graphicIndex)->size() : 0);
    std::int64_t r = 0;
    if (c.tileGraphic >= 0) {
        // Set again on every call, because a fixedCell may have replaced the number on an earlier
        // frame.
        cell = c.tileGraphic + 1;
    } else if (cachedSheetKind < 0) {
        cell = 1;
    } else {
        const std::int64_t d = c.direction, p = c.pattern, cols = columns, P = patterns();
        // The two previous flags let the walking cells last a little beyond the end of a move, and
        // walkInPlace shows them without any movement.
        const bool m = c.moving || c.movingPrev || c.movingPrev2 || c.walkInPlace == 1;
        const bool eight = c.eightDirections != 0;
        const bool odd = eight && d % 2 != 0;
        // Rows run down, left, right, up for directions 2, 4, 6, 8. Diagonals share those rows in
        // the right half of the sheet: 1, 3, 7 and 9 give rows 0 to 3. With 6 columns, direction 9
        // and pattern 1 give 3 * 6 + 3 + 1 + 1 = cell 23.
        r = !odd ? (d - 2) / 2 : d < 5 ? (d - 1) / 2 : (d - 3) / 2;
        std::int64_t n = r * cols + (odd ? cols / 2 : 0);
        // Kind 1 puts one standing cell before the walking patterns. Kind 2 has a full set of
        // standing patterns followed by a set of walking ones: with 3 patterns and eight
        // directions, walking left at pattern 0 gives 12 + 3 + 0 + 1 = cell 16. Other kinds use
        // the same cells standing and walking.
        switch (cachedSheetKind) {
            case 1: n += m ? p + 2 : 1; break;
            case 2: n += (m ? (eight ? (odd ? cols / 4 : P) : cols / 2) : 0) + p + 1; break;
            default: n += p + 1; break;
        }
        cell = static_cast<std::int32_t>(std::clamp<std::int64_t>(n, -1, INT32_MAX));
        shadowCell = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(r * shadowColumns + p + 1 + (odd ? shadowColumns / 2 : 0), INT32_MIN, INT32_MAX));
    }
    // A fixed cell replaces the computed one only if the sheet has it. The row test below still
    // applies.
    if (c.fixedCell >= 1 && c.fixedCell < listLength) cell = c.fixedCell;
    return r >= 0 && cell >= 1 && cell < listLength;
}

// Both half-tile cells under the character's feet carry the bush attribute on the highest
// layer where both do.
bool CharacterSprite::onBush() const {
    const Game_Map& map = liveMap();
    const Game_Character& c = *character;
    if (map.width <= 0 || map.height <= 0 || map.tileAttributes.empty()) return false;
    // A negative index has no attributes, and one past the end of the table uses its last entry,
    // so the lookup stays inside the table.
    auto attributes = [&](std::int32_t x, std::int32_t y, int layer) -> std::uint32_t {
        const std::int32_t index = map.tileIndexAt(x, y, layer);
        if (index < 0) return 0;
        const std::size_t last = map.tileAttributes.size() - 1;
        return static_cast<std::uint32_t>(map.tileAttributes[std::min(static_cast<std::size_t>(index), last)]);
    };
    // The character covers two half tiles each way, so its feet are on the row y + 1 at x and x +
    // 1.
    const std::int32_t below = static_cast<std::int32_t>(std::int64_t{c.y} + 1);
    const std::int32_t right = static_cast<std::int32_t>(std::int64_t{c.x} + 1);
    // The search ends at the first layer from the top where both cells match. A character that is
    // jumping or raised is then still not treated as standing in the bush.
    for (int layer = 2; layer >= 0; --layer) {
        if ((attributes(c.x, below, layer) & Bush) && (attributes(right, below, layer) & Bush))
            return c.jumpCount == 0 && c.height < 1;
    }
    return false;
}

void CharacterSprite::applyBlend(bool bush) const {
    // On a bush this sets the mode for the lower part, at a third of the opacity; draw sets the
    // full value again before the upper part.
    const int q = bush ? 3 : 1;
    switch (blendType) {
        case 0:
            // A fully opaque character needs no blending. On a bush even that one must blend,
            // since the third would otherwise have no effect.
            if (opacity == 255 && !bush) kitSetBlendMode(kKitBlendNone, 255);
            else kitSetBlendMode(kKitBlendAlpha, opacity / q);
            break;
        case 1: kitSetBlendMode(kKitBlendAdd, opacity / q); break;
        case 2: kitSetBlendMode(kKitBlendSubtract, opacity / q); break;
        case 3: kitSetBlendMode(kKitBlendMultiplyAlpha, opacity / q); break;
        default: break;
    }
}

void CharacterSprite::draw() {
    if (!character) return;
    // Must come before chooseCell, which depends on the columns, sheet kind and list of the
    // current sheet.
    updateBitmap();
    if (loadFailed) return;
    Game_Character& c = *character;
    c.sprite = this;
    if (liveScreenMask().active && (c.maskLayer == 0 || c.maskLayer == 1)) kitEnableMaskLayer(c.maskLayer);
    const bool cellInSheet = chooseCell();
    const Game_Map& map = liveMap();
    screenX = c.screenX(true) + map.shakeOffsetX;
    screenY = c.screenY(true) + map.shakeOffsetY;
    baseY = c.sortY() + map.shakeOffsetY;
    // Adds a fade that runs from the start value to the target as the remaining frames reach 0.
    // From 0 to -100 with 4 of 10 frames left, it adds -100 + 40 = -60, so an opacity of 255 shows
    // as 195. A duration of 0 is divided as 1.
    const std::int64_t shiftSpan = std::int64_t{c.opacityShiftTarget} - c.opacityShiftStart;
    const std::int64_t shifted = std::min<std::int64_t>(255 - playerSettings().softModeFlag, c.opacity) +
                                 c.opacityShiftTarget -
                                 shiftSpan * c.opacityShiftRemaining / std::max(c.opacityShiftDuration, 1);
    // Pages, commands and saves can hold any opacity; the kit takes 0..255.
    opacity = static_cast<std::int32_t>(std::clamp<std::int64_t>(shifted, 0, 255));
    blendType = c.blendType;
    // The position and blend type are already stored by now, so they stay current for an invisible
    // character.
    if (opacity == 0) return;
    const bool bush = onBush();
    applyBlend(bush);
    if (graphicIndex == -1 || !cellInSheet) return;

    const int zoom = map.zoom.percent;
    const int scale = screenScale();
    const std::int32_t zx = aboutCentre(screenX, map.zoom.centreX, zoom);
    std::int32_t zy = aboutCentre(screenY, map.zoom.centreY, zoom);
    std::int32_t zb = aboutCentre(baseY, map.zoom.centreY, zoom);
    const std::int64_t tile = spriteTileSize();
    const std::int64_t w = zoomed(cellWidth, zoom), h = zoomed(cellHeight, zoom);
    const StartupState& st = startupState();
    // Positions are in unscaled pixels, so the screen size is divided by the scale. The margin of
    // a tile, or four above the top, keeps characters that are only partly outside.
    if (zx + w < -tile || zx - w > st.screenWidth / scale + tile || zb < -4 * tile ||
        zy - h > st.screenHeight / scale + tile)
        return;
    // The game's vertical offset of every character (system value 49, saved with the game)
    // moves the drawing only, not the culling.
    const std::int32_t offsetY = liveSystemState().sysVar49;
    // The sum is made in 64 bits and clamped, since the offset comes from a saved value.
    zy = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{zy} + offsetY, INT32_MIN, INT32_MAX));
    zb = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{zb} + offsetY, INT32_MIN, INT32_MAX));
    // Drawn before the body, so that the character covers its own shadow.
    drawShadow(zx, zb, zoom);
    const bool scaled = scale != 1 || zoom != 100;

    const bool flash = c.flashTimer > 0 || c.blinkPeriod > 0;
    std::array<int, 3> tint{};
    if (flash) {
        // Strengths are in thousandths: f falls from 1000 toward 0 as the flash timer runs down.
        const std::int64_t f = std::int64_t{c.flashTimer} * 1000 / std::max(c.flashDuration, 1);
        const std::int64_t period = std::max(c.blinkPeriod, 1);
        // Mode 0 falls and rises again: with a period of 20, phase 5 gives 750, phase 20 gives 0
        // and phase 25 gives 250. Mode 1 only falls over the period, and any other mode follows
        // the flash strength.
        const std::int64_t b = c.blinkMode == 0   ? std::llabs(std::int64_t{c.blinkPhase} - c.blinkPeriod) * 1000 / period
                               : c.blinkMode == 1 ? (std::int64_t{c.blinkPeriod} - c.blinkPhase) * 1000 / period
                                                  : f;
        for (int k = 0; k < 3; ++k) {
            // Channels run from -100 to 100, and 2.55 stretches them to the brightness range. A
            // strength of 500 on a channel of 30 gives 15, then 38 after truncation. Flash and
            // blink are truncated separately before they are added.
            const double flashPart = std::trunc(static_cast<double>(f * tintChannel(c.flashColor, k) / 1000) * 2.55);
            tint[static_cast<std::size_t>(k)] = static_cast<int>(
                std::trunc(std::trunc(static_cast<double>(b * tintChannel(c.blinkColor, k) / 1000) * 2.55) + flashPart));
        }
    }
    // Brightness cannot go above 255, so this first pass can only darken. Positive tints are added
    // by a second pass in additive mode, where negative channels are cut to 0.
    auto additiveBrightness = [&] {
        kitSetDrawBrightness(std::min(tint[0] + 255, 255), std::min(tint[1] + 255, 255), std::min(tint[2] + 255, 255));
    };
    auto flashBrightness = [&] {
        kitSetDrawBrightness(std::clamp(tint[0], 0, 255), std::clamp(tint[1], 0, 255), std::clamp(tint[2], 0, 255));
    };
    if (!bush) {
        if (flash) additiveBrightness();
        drawWhole(zx, zy, zoom, scaled);
        if (flash) {
            kitSetBlendMode(kKitBlendAdd, 255);
            flashBrightness();
            drawWhole(zx, zy, zoom, scaled);
        }
    } else {
        if (flash) additiveBrightness();
        // The lower part comes first because applyBlend has already set its reduced opacity; the
        // next line then sets the full opacity for the upper part.
        drawBushParts(true, zx, zy, zoom, scaled);
        // Relies on the kit numbering its modes in the order of the blend types, starting from 1
        // for alpha.
        if (blendType >= 0 && blendType <= 3) kitSetBlendMode(blendType + 1, opacity);
        drawBushParts(false, zx, zy, zoom, scaled);
        if (flash) {
            kitSetBlendMode(kKitBlendAdd, 255);
            flashBrightness();
            drawBushParts(true, zx, zy, zoom, scaled);
            kitSetBlendMode(kKitBlendAdd, opacity);
            drawBushParts(false, zx, zy, zoom, scaled);
        }
    }
    // The flash has changed the kit's draw brightness, which later drawing shares. The values here
    // come from the screen tone: a channel of -55 gives 200, and a positive one stays at 255.
    if (flash) {
        const auto& tone = liveSystemState().tone.current;
        if (!(tone[0] > 0 && tone[1] > 0 && tone[2] > 0))
            kitSetDrawBrightness(tone[0] < 1 ? tone[0] + 255 : 255, tone[1] < 1 ? tone[1] + 255 : 255,
                                 tone[2] < 1 ? tone[2] + 255 : 255);
    }
}

void CharacterSprite::drawShadow(std::int32_t zx, std::int32_t zb, int zoom) const {
    if (shadowIndex == -1) return;
    const std::vector<int>* list = cacheList(shadowIndex);
    // The setting is tested again because it may have changed since the shadow was loaded. A list
    // of fewer than two entries holds no cells.
    if (!list || list->size() < 2 || gameSettings().byte(kShadowSetting) != 1) return;
    // An out-of-range number is pulled to the nearest cell, so an odd pattern or direction still
    // has a shadow.
    const std::int64_t number = std::clamp<std::int64_t>(shadowCell, 1, static_cast<std::int64_t>(list->size()) - 1);
    const std::int64_t lift = std::max(character->height, 0);
    const std::int64_t w = zoomed(shadowHalfWidth, zoom), h = zoomed(shadowCellHeight, zoom);
    // The higher the character, the smaller the shadow. With a half width of 16 and a height of
    // 16, dx is 4 and dy is 2, so it is 24 wide instead of 32 and 4 lower in height. The limits
    // stop the width from shrinking to nothing.
    const std::int64_t dy = std::min(w / 2, lift / 8), dx = std::min(4 * w / 5, lift / 4);
    const std::int64_t s = screenScale();
    kitDrawImageStretched(static_cast<int>((zx - w + dx) * s), static_cast<int>((zb - h + dy) * s),
                          static_cast<int>((zx + w - dx) * s), static_cast<int>((zb - dy) * s),
                          spriteHandleAt(list, number), 1);
}

// The base cell and each overlay's cell of the same number; sheet 0 is the base.
void CharacterSprite::drawWhole(std::int32_t zx, std::int32_t zy, int zoom, bool scaled) const {
    // Images hang from the point (zx, zy) at their bottom centre. The plain call is used only when
    // both scale and zoom are neutral, so it needs no factor.
    const std::int64_t s = screenScale();
    auto put = [&](int handle, std::int64_t halfWidth, std::int64_t height) {
        const std::int64_t hw = zoomed(halfWidth, zoom), h = zoomed(height, zoom);
        if (!scaled) kitDrawImage(static_cast<int>(zx - hw), static_cast<int>(zy - h), handle, 1);
        else
            kitDrawImageStretched(static_cast<int>((zx - hw) * s), static_cast<int>((zy - h) * s),
                                  static_cast<int>((zx + hw) * s), static_cast<int>(zy * s), handle, 1);
    };
    put(spriteHandleAt(cacheList(graphicIndex), cell), halfCellWidth, cellHeight);
    // Overlays go over the base in list order, so a later one covers an earlier one.
    for (std::size_t i = 0; i < overlayIndexes.size(); ++i)
        if (overlayIndexes[i] != -1)
            put(spriteHandleAt(cacheList(overlayIndexes[i]), cell), overlayHalfWidths[i], overlayCellHeights[i]);
}

// On a bush the lower half tile of the cell is drawn translucent and the rest above it whole.
void CharacterSprite::drawBushParts(bool lower, std::int32_t zx, std::int32_t zy, int zoom, bool scaled) const {
    // The split is in source pixels and m below is the same height after zooming: with 32-pixel
    // tiles at 150 percent, 16 becomes 24.
    const std::int64_t split = spriteTileSize() / 2;
    const std::int64_t s = screenScale();
    // Turns the cell number back into a place on the sheet: with 8 columns, cell 11 is column 2 of
    // row 1.
    const std::int64_t column = (std::int64_t{cell} - 1) % columns, row = (std::int64_t{cell} - 1) / columns;
    const std::int64_t l = zy, m = std::int64_t{zoom} * spriteTileSize() / 200;
    auto put = [&](int sheet, std::int64_t cw, std::int64_t ch, std::int64_t halfWidth) {
        const std::int64_t hw = zoomed(halfWidth, zoom), zw = zoomed(cw, zoom), zh = zoomed(ch, zoom);
        const std::int64_t srcY = lower ? (row + 1) * ch - split : row * ch;
        const std::int64_t srcH = lower ? split : ch - split;
        // A cell no taller than half a tile has no upper part to draw.
        if (srcH <= 0 || cw <= 0) return;
        if (!scaled) {
            kitDrawImagePart(static_cast<int>(zx - hw), static_cast<int>(lower ? zy - split : zy - zh),
                             static_cast<int>(column * cw), static_cast<int>(srcY), static_cast<int>(cw),
                             static_cast<int>(srcH), sheet, 1, 0, 0);
            return;
        }
        // A stretched draw needs an image of its own, so the part is cut out for this one call and
        // deleted straight after drawing.
        const int part = kitDeriveImage(static_cast<int>(column * cw), static_cast<int>(srcY), static_cast<int>(cw),
                                        static_cast<int>(srcH), sheet);
        if (part == -1) return;
        // Both parts use l - m as their common edge, so no gap or overlap appears between them
        // after zooming.
        const std::int64_t top = lower ? l - m : zy - zh, bottom = lower ? l : l - m;
        kitDrawImageStretched(static_cast<int>((zx - hw) * s), static_cast<int>(top * s),
                              static_cast<int>((zx - hw + zw) * s), static_cast<int>(bottom * s), part, 1);
        kitDeleteImage(part);
    };
    // Entry 0, the whole image, is passed because the part is cut by source coordinates and not by
    // cell number.
    put(spriteHandleAt(cacheList(graphicIndex), 0), cellWidth, cellHeight, halfCellWidth);
    for (std::size_t i = 0; i < overlayIndexes.size(); ++i)
        if (overlayIndexes[i] != -1)
            put(spriteHandleAt(cacheList(overlayIndexes[i]), 0), overlayCellWidths[i], overlayCellHeights[i],
                overlayHalfWidths[i]);
}
