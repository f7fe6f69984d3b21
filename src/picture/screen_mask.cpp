/*
 * Keeps a kit mask layer together with a history from which it can be drawn again. Fills and
 * stamps create the layer on first use, draw on it at once and then record the final values;
 * replay walks those entries in order on a new layer. Image handles are cached by file name and
 * shared by live stamps and replay.
 */
#include "picture/screen_mask.h"

#include <algorithm>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "catalogue/translate.h"
#include "kit/graphics.h"
#include "system/startup_state.h"

namespace {

constexpr std::int32_t kFillMarker = -9999;

bool isFill(const std::vector<std::int32_t>& entry) { return entry.size() == 3 && entry[0] == kFillMarker; }

}  // namespace

void Game_ScreenMask::record(int op, std::int32_t a, std::int32_t b, std::int32_t c, const std::string& name) {
    if (recording <= 0) return;
    if (op == -1) {
        // A fill covers the whole layer, so earlier entries no longer affect the result and can
        // go.
        history.clear();
        historyNames.clear();
        history.push_back({kFillMarker, -1, c});
        // The empty name keeps both lists the same length, since replay looks up names by the
        // index of the history entry.
        historyNames.emplace_back();
    } else if (op == 1) {
        history.push_back({a, b, c});
        historyNames.push_back(name);
    }
}

void Game_ScreenMask::createLayer() {
    kitCreateMaskLayer();
    active = 1;
}

void Game_ScreenMask::clear() {
    for (const auto& [name, handle] : maskImages) kitDeleteMaskImage(handle);
    maskImages.clear();
    if (active != 1) return;
    kitFillMaskLayer(0);
    record(-1, 0, 0, 0, "");
}

void Game_ScreenMask::fill(std::int32_t value) {
    if (active == 0) {
        createLayer();
        record(-1, 0, 0, 0, "");
    }
    kitFillMaskLayer(value);
    record(-1, 0, 0, value, "");
}

// A name is loaded and, on failure, reported once; the failed handle -1 stays in the map so
// that later stamps neither load nor report it again.
std::int32_t Game_ScreenMask::maskImage(const std::string& name) {
    const auto found = maskImages.find(name);
    if (found != maskImages.end()) return found->second;
    const std::int32_t handle = kitLoadMaskImage(gameFolders().dataFolderPath + name);
    maskImages[name] = handle;
    if (handle == -1)
        reportError(translateText("■LoadGraphic error:以下のファイルが見つかりません"), name,
                    translateText("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
    return handle;
}

void Game_ScreenMask::drawMaskImage(std::int32_t x, std::int32_t y, std::int32_t mode, std::int32_t centre,
                                    const std::string& name) {
    if (active == 0) {
        createLayer();
        record(-1, 0, 0, 0, "");
    }
    const std::int32_t handle = maskImage(name);
    const std::int64_t scale = startupState().screenScale;
    // The 64-bit scale keeps the products from overflowing before the clamp below.
    std::int64_t sx = x * scale, sy = y * scale;
    if (centre == 1) {
        int w = 0, h = 0;
        kitGetMaskImageSize(handle, &w, &h);
        sx -= w / 2;
        sy -= h / 2;
    }
    // A stamp's x sits where a fill holds -9999, so it stops at -9998: x -6000 at scale 2 gives
    // -12000 and becomes -9998. Otherwise a stamp at -9999 would replay as a fill.
    sx = std::max<std::int64_t>(sx, -9998);
    const auto px = static_cast<std::int32_t>(std::clamp<std::int64_t>(sx, INT32_MIN, INT32_MAX));
    const auto py = static_cast<std::int32_t>(std::clamp<std::int64_t>(sy, INT32_MIN, INT32_MAX));
    if (mode != 0 && mode != 1) return;
    kitDrawMaskImage(px, py, handle, mode);
    record(1, px, py, mode, name);
}

void Game_ScreenMask::replay() {
    recording = 0;
    // Emptying the cache makes maskImage load each file again instead of returning a handle
    // deleted below.
    maskImages.clear();
    kitDeleteMaskLayer();
    kitDeleteAllMaskImages();
    createLayer();
    for (std::size_t i = 0; i < history.size(); ++i) {
        const auto& entry = history[i];
        if (entry.size() != 3) continue;
        if (isFill(entry)) {
            if (active == 0) createLayer();
            kitFillMaskLayer(entry[2]);
        } else {
            const std::int32_t mode = entry[2];
            if (mode != 0 && mode != 1) continue;
            // Recorded positions are already scaled and centred, so they are drawn unchanged.
            kitDrawMaskImage(entry[0], entry[1], maskImage(historyNames[i]), mode);
        }
    }
    recording = 1;
}

Game_ScreenMask& liveScreenMask() {
    static Game_ScreenMask mask;
    return mask;
}
