// System strings, addressed as 9900000 + n: key names, the party's graphics, the download
// proxy, the last texts of the message and choice windows, panorama, fog and music file names,
// the data folder, the last error and the running call chain. All of them are live,
// program-wide state, whichever store is asked.

#include <string_view>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "base/text_format.h"
#include "system/error_report_box.h"
#include "system/game_ini.h"
#include "system/key_config.h"
#include "system/run_state.h"
#include "system/system_state.h"
#include "variables/game_variables.h"
#include "variables/system_variables.h"
#include "variables/variable_effects.h"

namespace {

// System strings 10 to 15: the player and its five followers.
Game_Character* partyCharacter(std::int32_t n) {
    const auto& member = variableEffects().partyMember;
    return member ? member(n - 10) : nullptr;
}

}  // namespace

// A typed backslash is stored as the control sequence 01 02 01; in a file name it is a folder
// separator, and doubled separators collapse into one.
std::string graphicPathFromText(std::string text) {
    foldEverywhere(text, std::string_view("\x01\x02\x01", 3), "/");
    foldEverywhere(text, "//", "/");
    return text;
}

std::string Game_Variables::readSystemString(std::int32_t n) {
    const Game_SystemState& live = liveSystemState();
    const Game_RunState& run = liveRunState();
    if (n >= 1 && n <= 3) return keyConfigName(n - 1, true, live.keyConfig);
    if (n >= 4 && n <= 6) return keyConfigName(n - 4, false, live.keyConfig);
    if (n >= 10 && n <= 15) {
        const Game_Character* c = partyCharacter(n);
        const auto& graphic = variableEffects().characterGraphic;
        return c && graphic ? graphic(*c) : std::string();
    }
    if (n >= 40 && n <= 49) return run.choiceStrings[static_cast<std::size_t>(n - 40)];
    switch (n) {
        case 20: return playerSettings().proxy;
        case 21: return playerSettings().proxyPort;
        case 25: return run.texts[2];
        case 26: return live.systemString26;
        case 27: return live.systemString27;
        case 30: return live.panoramaFileName;
        case 31: return live.fogFileName;
        case 33: return live.bgmFileName;
        case 34: return live.bgsFileName;
        case 52: return gameFolders().dataFolder;
        case 54: return run.lastErrorText;
        case 55: return describeCallChain(run.runningInterpreter, false);
        default: return {};
    }
}

std::string* Game_Variables::systemStringText(std::int32_t n) {
    Game_SystemState& live = liveSystemState();
    switch (n) {
        case 20: return &playerSettings().proxy;
        case 21: return &playerSettings().proxyPort;
        case 26: return &live.systemString26;
        case 27: return &live.systemString27;
        case 30: return &live.panoramaFileName;
        case 31: return &live.fogFileName;
        default: return nullptr;
    }
}

void Game_Variables::writeSystemString(std::int32_t n, const std::string& value) {
    Game_SystemState& live = liveSystemState();
    Game_RunState& run = liveRunState();
    if (n >= 10 && n <= 15) {
        Game_Character* c = partyCharacter(n);
        if (const auto& set = variableEffects().setCharacterGraphic; c && set) set(*c, graphicPathFromText(value), false);
        return;
    }
    if (std::string* text = systemStringText(n)) forgetTextMark(*text);
    switch (n) {
        case 20: playerSettings().proxy = value; return;
        case 21: playerSettings().proxyPort = value; return;
        case 26: live.systemString26 = value; return;
        case 27: live.systemString27 = value; return;
        case 30:
            live.panoramaFileName = value;
            run.panoramaChanged = 1;
            return;
        case 31:
            live.fogFileName = value;
            run.fogChanged = 1;
            return;
        default: return;
    }
}
