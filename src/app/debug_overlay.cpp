// The test-play overlay drawn while F8 is held: what runs and what is loaded, over a darkened
// screen. Every list stops at the bottom of the screen, so a game with a hundred thousand
// pictures costs no more than a screenful.

#include <algorithm>

#include "app/test_play_viewers.h"
#include "app/title_info.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "gamedata/database_load.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "picture/picture_cache.h"
#include "picture/picture_list.h"
#include "sound/sound_manager.h"
#include "system/event_interpreter.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "text/cell_image_cache.h"

namespace {

// Row pitch in pixels, one more than the font size of 11 that drawDebugOverlay selects for these
// texts.
constexpr int kLine = 12;

std::uint32_t white() { return kitMakeColor(255, 255, 255); }
std::uint32_t heading() { return kitMakeColor(255, 120, 120); }

// Sound ids per kind whose handle is set.
int loadedSoundCount(const Game_SoundManager& sound) {
    int count = 0;
    for (const auto& handles : sound.handles)
        count += static_cast<int>(std::count_if(handles.begin(), handles.end(), [](const auto& entry) { return entry.second > 0; }));
    return count;
}

// Leaves y on the row where the next entry would go, so the caller can place the next section
// below it. On a screen 640 wide the first row holds eight entries, since x goes from 120 to 600
// and passes 590; the rows below start at 0 and hold ten.
void drawParallelCommons(int width, int height, int& y) {
    kitDrawText(0, y, translateText("[実行中並列コモン]"), heading());
    // The hook may be unset; then the heading stands alone and y stays as it was.
    const auto& running = titleInfoHooks().runningParallelCommonEvents;
    if (!running) return;
    int x = 120;
    for (const auto& [number, line] : running()) {
        if (y >= height) return;
        kitDrawText(x, y, formatText("%d(%d),", number, line), white());
        x += 60;
        if (x > width - 50) {
            x = 0;
            y += kLine;
        }
    }
}

std::string levelText(const EventInterpreter& level) {
    const std::string mapEvent = level.mapEventId >= 0 ? "Ev" : "";
    const std::string mapNumber = level.mapEventId >= 0 ? std::to_string(level.mapEventId) : "";
    const std::string common = level.commonEventId >= 0 ? translateText(" ｺﾓﾝ") : "";
    const std::string commonNumber = level.commonEventId >= 0 ? std::to_string(level.commonEventId) : "";
    // A level with a child shows one less than its pc, the innermost level its pc as it is: pc 8
    // gives 7 with a child and 8 without.
    const int line = level.pc - (level.children.empty() ? 0 : 1);
    return formatText(translateText("<%s%s%s%s %d行>"), mapEvent.c_str(), mapNumber.c_str(), common.c_str(),
                      commonNumber.c_str(), line);
}

// The call stack, four levels to a line: the first line beside the heading, the rest below.
void drawCallStack(int& y, int height) {
    kitDrawText(0, y, translateText("[実行中イベント]"), heading());
    const EventInterpreter* level = &liveSystemState().mainInterpreter;
    if (level->idle()) return;
    std::string text;
    int levels = 0, x = 120;
    while (level && y < height) {
        if (levels > 0) text += " -> ";
        text += levelText(*level);
        level = level->children.empty() ? nullptr : &level->children.front();
        // A line is written out after its fourth level or after the innermost one, and y moves
        // down only when more levels follow. With five levels, four stand at x 120 and the fifth
        // one row lower at x 10, beginning with the arrow.
        if (++levels % 4 == 0 || !level) {
            kitDrawText(x, y, text, white());
            text.clear();
            x = 10;
            if (level) y += kLine;
        }
    }
}

void drawNames(int x, int& y, int height, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (y >= height) return;
        kitDrawText(x, y, textOnOneLine(name), white());
        y += kLine;
    }
}

// Joins two sources without comparing them: ids with a handle, named by the first item of their
// record in the system database, and the index keyed by path. loadedSoundCount looks at the first
// source alone, so its number can differ from the length of this list.
std::vector<std::string> soundNames(const Game_SoundManager& sound) {
    std::vector<std::string> names;
    for (int kind = 0; kind < kSoundKindCount; ++kind) {
        // Kind 0 has its records in database type 1, hence the + 1. Ids outside the type's records
        // are left out, since there is no name to read for them.
        const std::int32_t listed = SystemDatabase.recordCount(kind + 1);
        for (const auto& [id, handle] : sound.handles[static_cast<std::size_t>(kind)])
            if (id >= 0 && id < listed && handle > 0 && SystemDatabase.itemCount(kind + 1) > 0)
                names.push_back(SystemDatabase.getString(kind + 1, id, 0));
    }
    for (const SoundNameMap& byName : soundNameIndex())
        for (const auto& [path, handle] : byName)
            if (handle > 0) names.push_back(path);
    return names;
}

// Runs last because its own dark band, from row 300 down, goes over whatever the lists wrote
// there. Ten numbers, 60 pixels apart, make a row; a screen of 322 rows or fewer shows none.
void drawPictureNumbers(int width, int height) {
    kitSetBlendMode(kKitBlendAlpha, 120);
    kitDrawShapeRect(0, 300, width, height, kitMakeColor(0, 0, 0), 1);
    kitSetBlendMode(kKitBlendNone, 255);
    int x = 0, y = 322, inLine = 0;
    for (const Game_Picture& picture : livePictureList().pictures) {
        if (y >= height) return;
        kitDrawText(x, y, formatText("%d,", picture.number), white());
        x += 60;
        if (++inLine == 10) {
            inLine = 0;
            x = 0;
            y += kLine;
        }
    }
}

}  // namespace

void drawDebugOverlay() {
    const StartupState& s = startupState();
    const int width = s.screenWidth, height = s.screenHeight;
    kitSetDrawBrightness(255, 255, 255);
    kitSetBlendMode(kKitBlendAlpha, 180);
    kitDrawShapeRect(0, 0, width, height, kitMakeColor(0, 0, 0), 1);
    kitSetBlendMode(kKitBlendNone, 255);
    kitSetDefaultFont(translateText("Meiryo"));
    kitSetDefaultFontSize(11);
    kitSetDefaultFontType(2);
    kitSetDefaultFontThickness(5);

    const Game_SoundManager& sound = liveSoundManager();
    kitDrawText(0, 0,
                formatText(translateText("[デバッグデータ]　　[ピクチャ %d(画像数%d)] ｽﾌﾟﾗｲﾄ数 %d / [音声数 %d]"),
                           static_cast<int>(livePictureList().pictures.size()),
                           static_cast<int>(pictureImageCache().size()), kitCountImages(), loadedSoundCount(sound)),
                white());
    // The running row of the left column: the sections take it by reference and move it down by
    // what they drew, so a long call stack pushes the picture and sound lists lower.
    int y = 22;
    drawParallelCommons(width, height, y);
    y += 15;
    drawCallStack(y, height);
    y += 22;
    kitDrawText(0, y, translateText("[読込ピクチャ]"), heading());
    y += kLine;
    drawNames(0, y, height, pictureImageCache().entryNames);
    kitDrawText(0, y, translateText("[読込サウンド]"), heading());
    y += kLine;
    drawNames(0, y, height, soundNames(sound));

    kitDrawText(320, 62, translateText("[読込スプライト]"), heading());
    std::vector<std::string> cells;
    for (const auto& [name, number] : cellImageCache().names) cells.push_back(name);
    // The right-hand column has a row counter of its own, since y already stands below the sound
    // list.
    int cellY = 76;
    drawNames(320, cellY, height, cells);

    drawPictureNumbers(width, height);
}
