/*
 * Gathers one snapshot of the settings from the startup, system and run states, the game and
 * player settings and the font cache. The result is a plain copy, so a later change to a source
 * shows only in a fresh call.
 */
#include "text/text_settings.h"

#include <algorithm>

#include "gamedata/game_settings.h"
#include "system/game_ini.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "text/font_cache.h"

TextSettings currentTextSettings() {
    const StartupState& startup = startupState();
    const Game_SystemState& system = liveSystemState();
    const GameSettingsData& game = gameSettings();
    const Game_RunState& run = liveRunState();
    TextSettings s;
    s.dataVersion = startup.gameDataVersion;
    s.screenWidth = startup.screenWidth;
    s.screenHeight = startup.screenHeight;
    // A scale of 0 or below becomes 1.
    s.screenScale = std::max(1, startup.screenScale);
    s.tileSize = startup.tileSize;
    s.frameStep = std::max(1, startup.frameStep);
    // Only 200 passes; any other value, 150 say, becomes 100.
    s.textScale = fontCache().textScale == 200 ? 200 : 100;
    s.codePage = fontCache().codePage;
    s.defaultFontSize = system.messageFontSize;
    s.fontThickness = system.sysVar125;
    s.shadowOffset = system.sysVar21;
    s.rubyFontSize = system.sysVar23;
    s.defaultTextSpeed = system.pictureTextSpeed;
    // Only the upper end is limited: 40 gives 32, while smaller values pass unchanged, negative
    // ones included.
    s.lineSpacingScale = std::min<int>(game.signedByte(0), 32);
    s.characterNarrowing = game.signedByte(10);
    s.defaultLineSpacing = game.signedByte(11);
    s.oldLayout = run.oldTextLayout != 0;
    s.fontSizeCompat = run.oldTextValue;
    s.softMode = playerSettings().softModeFlag != 0;
    s.drawFilterMode = game.signedByte(kDrawFilterSetting);
    s.testPlay = startup.testPlay;
    return s;
}
