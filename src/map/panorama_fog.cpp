/*
 * Loads, scrolls and draws two wrapping image layers with one class, whose fog_ flag chooses the
 * settings, messages, scroll rule and blending. Drawing first compares the loaded number and the
 * change flags with the live settings and reloads where they differ, then covers the image area
 * with four pieces, zoomed or not. The update step turns speed, parallax and shake into drawX and
 * drawY, which the drawing reads; a load from the database runs it once so that the new image has
 * its place at once. The settings are reached by reference, so loading also writes names, speeds
 * and divisors back into the live state.
 */
#include "map/panorama_fog.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/control_sequence.h"
#include "base/error_report.h"
#include "base/file_utilities.h"
#include "catalogue/translate.h"
#include "gamedata/database_load.h"
#include "kit/graphics.h"
#include "map/game_map.h"
#include "picture/picture_source.h"
#include "system/game_ini.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "text/cell_image_cache.h"
#include "variables/variable_effects.h"

// Both pointers may be null; the hooks at the end of the file test them on each call.
PanoramaLayer* activePanoramaLayer = nullptr;
FogLayer* activeFogLayer = nullptr;

namespace {

constexpr std::int32_t kBackdropRecordType = 13;   // system database: file, speed x, speed y, parallax
constexpr std::int32_t kNone = -1;
constexpr std::int32_t kByText = -2;

// The built-in remainder takes the sign of a, so -10 with m = 2560 gives -10, which is lifted to
// 2550. m must be above zero; update() makes sure of it by returning early for an image without
// size.
std::int64_t fogFloorMod(std::int64_t a, std::int64_t m) {
    const std::int64_t r = a % m;
    return r < 0 ? r + m : r;
}

std::int32_t fogClampToInt32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The text is cut at 511 bytes. A format may use fewer than the four numbers, as the surplus ones
// are ignored, but must not ask for more or for another type.
std::string formatted(const char* format, std::int32_t a, std::int32_t b = 0, std::int32_t c = 0,
                      std::int32_t d = 0) {
    std::vector<char> buffer(512);
    std::snprintf(buffer.data(), buffer.size(), format, a, b, c, d);
    return buffer.data();
}

// The result holds at least one line even for an empty text, which loadFromMapSetting relies on
// when it takes the first line unchecked. Carriage returns are dropped so that they do not end up
// in the file name.
std::vector<std::string> settingLines(std::string text) {
    std::erase(text, '\r');
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// Loads name into the cell-image cache; the entry number, or -1 (reported by the cache for a
// missing file; an unsafe name is refused without touching the disk).
std::int32_t loadImage(const std::string& name) {
    if (name.empty() || !isSafeFilePath(name, 1) || !loadCellImage(name, 1, 1, 0)) return -1;
    return cellImageCache().find(name);
}

}  // namespace

// The reference members point into the live system and run state, so assigning to them changes the
// game's own settings and a read sees the newest value.
struct ScrollingImageLayer::Settings {
    std::int32_t& number;
    std::int32_t& speedX;
    std::int32_t& speedY;
    std::int32_t& parallax;
    std::string& text;
    std::uint8_t& textChanged;
    const char* missingByNumber;
    const char* missingByText;
    const char* tooSmall;
};

// The braces fill the members by position, so both lists must keep the order in which Settings
// declares them.
ScrollingImageLayer::Settings ScrollingImageLayer::settings() const {
    Game_SystemState& s = liveSystemState();
    Game_RunState& run = liveRunState();
    if (fog_)
        return {s.fogImage, s.fogSetting1, s.fogSetting2, s.fogValue, s.fogFileName, run.fogChanged,
                "フォグ画像%d番に変更されましたが、画像がありません！",
                "フォグ画像が変更されましたが、以下の画像はありません！",
                "変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"};
    return {s.panoramaImage, s.panoramaSetting1, s.panoramaSetting2, s.panoramaValue, s.panoramaFileName,
            run.panoramaChanged, "遠景画像%d番に変更されましたが、画像がありません！",
            "遠景画像が変更されましたが、以下の画像はありません！",
            "変更された遠景画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"};
}

void ScrollingImageLayer::resetPosition() { drawX = drawY = scrollX = scrollY = 0; }

// A number that is neither special nor an existing record leaves the name empty: the layer then
// shows nothing, reports nothing and keeps its speeds.
void ScrollingImageLayer::loadFromDatabase() {
    Settings set = settings();
    const std::int32_t number = set.number;
    resetPosition();
    imageIndex = -1;
    width = height = 2;
    std::string name;
    if (number == kNone) {
        set.text.clear();
    } else if (number == kByText) {
        name = controlSequencesToText(set.text);
    } else if (number >= 0 && number < SystemDatabase.recordCount(kBackdropRecordType)) {
        name = SystemDatabase.getString(kBackdropRecordType, number, 0);
        set.speedX = SystemDatabase.getNumber(kBackdropRecordType, number, 1);
        set.speedY = SystemDatabase.getNumber(kBackdropRecordType, number, 2);
        // Databases whose records have fewer than four items carry no parallax, so the current
        // divisor stays.
        if (SystemDatabase.itemCount(kBackdropRecordType) >= 4)
            set.parallax = SystemDatabase.getNumber(kBackdropRecordType, number, 3);
    }
    if (!name.empty()) {
        imageIndex = loadImage(name);
        if (imageIndex < 0) {
            reportError(formatted(translateText(set.missingByNumber), number), name, "");
            set.text.clear();
            // The number is recorded after a failure too; otherwise draw() would find a difference
            // each time and load and report the same image again.
            loadedNumber = number;
            return;
        }
        const std::vector<int>* entry = cellImageCache().entry(imageIndex);
        kitGetImageSize(entry->front(), &width, &height);
        set.text = name;
    }
    loadedNumber = number;
    // Sets drawX and drawY for the new image before it is first drawn; this also takes one scroll
    // step.
    if (imageIndex >= 0) update();
}

void ScrollingImageLayer::loadFromMapSetting() {
    Settings set = settings();
    // Cleared before anything can return, so a text with an empty name or a missing image is
    // handled once and not at each draw.
    set.textChanged = 0;
    const std::vector<std::string> lines = settingLines(set.text);
    const std::string name = controlSequencesToText(lines[0]);
    if (lines.size() > 1) {
        // Only a text of several lines is replaced by its bare file name; a single line stays as
        // written, control sequences included.
        set.text = name;
        set.speedX = decimalPrefixAt(lines[1], 0);
    }
    if (lines.size() > 2) set.speedY = decimalPrefixAt(lines[2], 0);
    if (lines.size() > 3) set.parallax = std::clamp(decimalPrefixAt(lines[3], 0), -999, 999);
    if (name.empty()) {
        // With no number set, draw() shows nothing, whatever image was loaded before.
        set.number = kNone;
        return;
    }
    imageIndex = loadImage(name);
    if (imageIndex < 0) {
        reportError(translateText(set.missingByText), name, "");
        return;
    }
    kitGetImageSize(cellImageCache().entry(imageIndex)->front(), &width, &height);
    const StartupState& screen = startupState();
    const std::int32_t scale = std::max(1, screen.screenScale);
    // The need is measured in unscaled pixels: a screen 640 wide at scale 2 needs an image of 320.
    // A smaller image is reported but still used.
    const std::int32_t needW = screen.screenWidth / scale, needH = screen.screenHeight / scale;
    if (width < needW || height < needH)
        reportError(formatted(translateText(set.tooSmall), width, height, needW, needH), name,
                    translateText("このままでは正常に表示されません、画像のサイズを１画面分に増やしてください"));
    resetPosition();
    // Both numbers are set together, so the next draw() does not take the switch to the text for a
    // change and reload through loadFromDatabase.
    set.number = loadedNumber = kByText;
}

void ScrollingImageLayer::update() {
    Settings set = settings();
    if (set.number == kNone || imageIndex < 0 || width <= 0 || height <= 0) return;
    const Game_Map& map = liveMap();
    // Held at 1 or more because the fog divides by it.
    const std::int64_t step = std::max(1, startupState().frameStep);
    // Sizes are in eighths of a pixel like the scroll, so an image 320 wide gives 2560.
    const std::int64_t w = std::int64_t{8} * width, h = std::int64_t{8} * height;
    // The panorama scrolls per frame of game time; the fog's speed is divided by the step.
    const std::int64_t moveX = fog_ ? set.speedX / step : set.speedX * step;
    const std::int64_t moveY = fog_ ? set.speedY / step : set.speedY * step;
    const std::int64_t sx = scrollX + moveX + w, sy = scrollY + moveY + h;
    // The setting is a divisor: with displayX at 160, a parallax of 2 shifts the image by -160 and
    // one of 4 by -80. Zero would divide by zero and stands for an image that ignores the map
    // display.
    const std::int64_t px = set.parallax == 0 ? 0 : std::int64_t{-2} * map.displayX / set.parallax;
    const std::int64_t py = set.parallax == 0 ? 0 : std::int64_t{-2} * map.displayY / set.parallax;
    const std::int64_t a = sx + px + map.shakeOffsetX + w;
    const std::int64_t b = sy + py + map.shakeOffsetY + h;
    // The offsets wrap into 0 .. size - 1 whichever way the scroll and parallax push them, so
    // a far-scrolled view never leaves a band without image; the scroll keeps only what moves
    // the image within one wrap.
    const std::int64_t wrappedA = fogFloorMod(a, w), wrappedB = fogFloorMod(b, h);
    // Takes off the same whole widths as the wrap did. With w = 2560, a scroll of 2550, a move of
    // 16 and no parallax or shake, sx is 5126 and a is 7686; the image is drawn at 6 and the
    // scroll becomes -2554. The next step gives 22, so the motion runs on evenly across the wrap.
    scrollX = fogClampToInt32(sx - (a - wrappedA));
    scrollY = fogClampToInt32(sy - (b - wrappedB));
    drawX = static_cast<std::int32_t>(wrappedA);
    drawY = static_cast<std::int32_t>(wrappedB);
}

void ScrollingImageLayer::blend() const {
    const std::int32_t soft = std::clamp(playerSettings().softModeFlag, 0, 1);
    if (!fog_) {
        // Soft mode draws the panorama with alpha blending at 254 rather than unblended at 255;
        // the fog's opacity below has the same upper limit of 254 in that mode.
        kitSetBlendMode(soft == 0 ? kKitBlendNone : kKitBlendAlpha, soft == 0 ? 255 : 254);
        return;
    }
    const Game_SystemState& s = liveSystemState();
    const std::int32_t opacity = std::clamp(s.fogOpacity, 0, 255 - soft);
    const std::int32_t type = s.fogBlend;
    const int mode = type <= 0 ? kKitBlendAlpha : type == 1 ? kKitBlendAdd : type == 2 ? kKitBlendSubtract
                                                                                      : kKitBlendMultiply;
    kitSetBlendMode(mode, opacity);
}

void ScrollingImageLayer::draw() {
    Settings set = settings();
    if (loadedNumber != set.number) loadFromDatabase();
    if (!fog_ && liveRunState().panoramaByName != 0) {
        // The map set-up gave the panorama by name: read it like a text an event wrote.
        liveRunState().panoramaByName = 0;
        set.textChanged = 1;
    }
    if (set.textChanged != 0) loadFromMapSetting();
    // The members of set are references, so this sees a number the loads above have just written.
    if (set.number == kNone || imageIndex < 0) return;
    const std::vector<int>* entry = cellImageCache().entry(imageIndex);
    if (!entry || entry->empty()) return;
    blend();
    const int transparent = fog_ ? 1 : 0;
    const Game_Map& map = liveMap();
    // The plain copy needs zoom times screen scale to be 100. A zoom of 100 at scale 2 makes 200
    // and is stretched by drawZoomed; a zoom of 0 or less draws nothing.
    if (map.zoom.percent * std::max(1, startupState().screenScale) == 100)
        drawUnzoomed(entry->front(), transparent);
    else if (map.zoom.percent > 0)
        drawZoomed(entry->front(), transparent);
    // Puts the blend mode back so that whatever is drawn next does not inherit the layer's.
    kitSetBlendMode(kKitBlendNone, 255);
}

// The image wrapped at (dx, dy) in four pieces; pieces of no width or height are skipped.
void ScrollingImageLayer::drawUnzoomed(int image, int transparent) const {
    const int dx = drawX / 8, dy = drawY / 8;
    auto piece = [&](int x, int y, int srcX, int srcY, int w, int h) {
        if (w > 0 && h > 0) kitDrawImagePart(x, y, srcX, srcY, w, h, image, transparent, 0, 0);
    };
    // With a width of 320 and dx = 40, source columns 0 to 279 land at 40 and columns 280 to 319
    // fill the gap at 0 to 39; rows work the same way. Together the pieces cover exactly one image
    // size.
    piece(dx, dy, 0, 0, width - dx, height - dy);
    piece(0, 0, width - dx, height - dy, dx, dy);
    piece(0, dy, width - dx, 0, dx, height - dy);
    piece(dx, 0, 0, height - dy, width - dx, dy);
}

// The four pieces cut out and stretched to their zoomed edges around the zoom centre.
void ScrollingImageLayer::drawZoomed(int image, int transparent) {
    // A sub-pixel offset of half a pixel or more counts as one pixel, so the first column
    // never falls into a gap between the stretched pieces.
    if (drawX >= 4 && drawX <= 7) drawX = 8;
    if (drawY >= 4 && drawY <= 7) drawY = 8;
    const std::int64_t dx = drawX / 8, dy = drawY / 8;
    const Game_Map& map = liveMap();
    const std::int64_t s = std::max(1, startupState().screenScale);
    const std::int64_t z = map.zoom.percent - 100, cx = map.zoom.centreX, cy = map.zoom.centreY;
    // x0, x1 and x2 are the left edge, the seam and the right edge, each pushed away from the
    // centre by the zoom. At scale 1, zoom 200, centre 160, width 320 and drawX 320 they come to
    // -160, -80 and 480. Adjoining pieces use the same edge value, so rounding opens no gap
    // between them.
    const auto x0 = static_cast<int>(-z * cx * s / 100);
    const auto x1 = static_cast<int>(drawX * s / 8 + (dx - cx) * z * s / 100);
    const auto x2 = static_cast<int>(width * s + (width - cx) * z * s / 100);
    const auto y0 = static_cast<int>(-z * cy * s / 100);
    const auto y1 = static_cast<int>(drawY * s / 8 + (dy - cy) * z * s / 100);
    const auto y2 = static_cast<int>(height * s + (height - cy) * z * s / 100);
    const int w = width, h = height, ix = static_cast<int>(dx), iy = static_cast<int>(dy);
    auto piece = [&](int srcX, int srcY, int pw, int ph, int left, int top, int right, int bottom) {
        if (pw <= 0 || ph <= 0) return;
        const int derived = kitDeriveImage(srcX, srcY, pw, ph, image);
        if (derived < 0) return;
        kitDrawImageStretched(left, top, right, bottom, derived, transparent);
        // Each piece is a temporary image made for this one draw; left undeleted, up to four would
        // pile up with every call.
        kitDeleteImage(derived);
    };
    piece(0, 0, w - ix, h - iy, x1, y1, x2, y2);
    piece(w - ix, h - iy, ix, iy, x0, y0, x1, y1);
    piece(w - ix, 0, ix, h - iy, x0, y1, x1, y2);
    piece(0, h - iy, w - ix, iy, x1, y0, x2, y1);
}

void installPanoramaFogVariableEffects() {
    VariableEffects& effects = variableEffects();
    // The pointer is looked up when the hook runs, so the hooks can be installed before a layer
    // exists.
    effects.panoramaImageChanged = [] {
        if (activePanoramaLayer) activePanoramaLayer->loadFromDatabase();
    };
    effects.fogImageChanged = [] {
        if (activeFogLayer) activeFogLayer->loadFromDatabase();
    };
}
