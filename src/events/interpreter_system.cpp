// The system command: restarting the program, creating a folder, saving the screen as a JPEG
// file, copying a file, and setting the map's extra tile images.
//
// Every name is checked like other file names from game data and taken inside the game folder.

#include <algorithm>
#include <string>
#include <string_view>

#include "base/error_report.h"
#include "base/file_utilities.h"
#include "base/game_folders.h"
#include "catalogue/translate.h"
#include "kit/graphics.h"
#include "kit/platform.h"
#include "system/event_interpreter.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "text/text_codes.h"

namespace {

enum SystemSubCode : std::int32_t {
    RestartProgram = 14,
    CreateFolder = 16,
    SaveScreenJpeg = 17,
    CopyFile = 18,
    Nothing = 19,
    EditMapSetting = 20,
};

constexpr int kJpegQuality = 95;
constexpr int kJpegHalfWidthColour = 1;
// Extra tile-image entries a map setting may name: more would only cost memory.
constexpr std::int64_t kMaxMapSettingEntry = 9999;

// A name inside the game folder, joined to it; false (reported) for one that would leave it.
bool gamePath(std::string_view name, std::string& path) {
    if (!isSafeFilePath(name, 1)) {
        reportError(translateText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                    std::string(name), describeRunLocation());
        return false;
    }
    path = gameFolders().programFolder + std::string(name);
    return true;
}

void createOneFolder(const std::string& name) {
    std::string path;
    if (gamePath(name, path)) createFolder(path);   // only the last level; a failure is not reported
}

void saveScreenJpeg(const std::string& name) {
    std::string path;
    if (!gamePath(name, path)) return;
    const StartupState& screen = startupState();
    if (kitSaveScreenJpeg(0, 0, screen.screenWidth, screen.screenHeight, path, kJpegQuality, kJpegHalfWidthColour) != 0)
        reportError(translateText("スクリーンショットの保存に失敗しました."), name, describeRunLocation());
}

// "source>>destination". The copy is written beside the destination and renamed over it, so a
// source that cannot be read leaves the destination as it was.
void copyGameFile(const std::string& text) {
    const std::size_t split = text.find(">>");
    if (split == std::string::npos) {
        reportError("[Copy Error] Not found \">>\"", describeRunLocation(), "");
        return;
    }
    std::string source, destination;
    if (!gamePath(text.substr(0, split), source) || !gamePath(text.substr(split + 2), destination)) return;
    if (!copyFile(source, destination, false) && startupState().testPlay)
        reportError("[Copy Error] The file could not be copied", text, describeRunLocation());
}

// Cuts the field up to the separator from rest. A missing separator gives all of rest, which
// stays as it is or (emptyWhenMissing) becomes empty.
std::string cutField(std::string& rest, std::string_view separator, bool emptyWhenMissing) {
    const std::size_t at = rest.find(separator);
    if (at == std::string::npos) {
        std::string field = rest;
        if (emptyWhenMissing) rest.clear();
        return field;
    }
    std::string field = rest.substr(0, at);
    rest.erase(0, at + separator.size());
    return field;
}

// "name=>entry,list1,list2/list3,list4" or "RESET".
void editMapSetting(const std::string& text) {
    Game_SystemState& state = liveSystemState();
    auto& names = state.chipImageNames;
    std::vector<std::int32_t>* lists[] = {&state.chipOffsetX, &state.chipOffsetY, &state.chipFrameCounts,
                                          &state.chipFrameWaits};
    if (text == "RESET") {
        names.clear();
        for (auto* list : lists) list->clear();
        return;
    }
    const std::size_t arrow = text.find("=>");
    if (arrow == std::string::npos) {
        reportError("[MapSetting Error] Not found \"=>\"", describeRunLocation(), "");
        return;
    }
    std::string rest = text.substr(arrow + 2);
    const std::string field1 = cutField(rest, ",", false);
    const std::string field2 = cutField(rest, ",", false);
    const std::string field3 = cutField(rest, "/", true);
    const std::string field4 = cutField(rest, ",", true);
    const std::string field5 = cutField(rest, ",", false);
    const std::int64_t entry = std::int64_t{readDecimalPrefix(field1)} + 1;
    if (entry <= 1) return;
    if (entry > kMaxMapSettingEntry) {
        reportError("[MapSetting Error] Number too large: " + field1, describeRunLocation(), "");
        return;
    }
    const auto s = static_cast<std::size_t>(entry);
    // The five lists keep one length; a save that gave them others is evened out here.
    if (names.size() <= s) names.resize(s + 1);
    for (auto* list : lists)
        if (list->size() < names.size()) list->resize(names.size(), 0);
    names[s] = text.substr(0, arrow);
    (*lists[0])[s] = readDecimalPrefix(field2);
    (*lists[1])[s] = readDecimalPrefix(field3);
    (*lists[2])[s] = std::max(readDecimalPrefix(field4), 1);
    (*lists[3])[s] = std::max(readDecimalPrefix(field5), 1);
    liveRunState().tilesetChanged = 1;
}

}  // namespace

bool EventInterpreter::cmdSystemCommand() {
    if (!currentCommand()) return true;
    const std::string stored = stringArgument(0);
    const auto expanded = [&] { return expandTextCodes(stored, mapEventId, mapId, commonEventId, true); };
    switch (argument(1)) {
        case RestartProgram:
            if (const auto& restart = interpreterServices().restartProgram) restart();
            break;
        case CreateFolder: createOneFolder(stored); break;
        case SaveScreenJpeg: saveScreenJpeg(expanded()); break;
        case CopyFile: copyGameFile(expanded()); break;
        case EditMapSetting: editMapSetting(expanded()); break;
        case Nothing:
        default: break;
    }
    return true;
}
