#pragma once
// The game and player settings text layout and the message and choice windows read, under the
// names the text code uses. Most live in the saved system state as numbered system variables.

#include <cstdint>

#include "system/system_state.h"

struct TextSettings {
    int dataVersion = 0;
    int screenWidth = 640, screenHeight = 480, screenScale = 1, tileSize = 32, frameStep = 1;
    int textScale = 100;             // percent, from the font rendering mode
    int codePage = 65001;
    int defaultFontSize = 12;        // the message font size
    int fontThickness = 5;
    int shadowOffset = 0;            // 0 no shadow
    int rubyFontSize = 10;
    int defaultTextSpeed = 1000000;  // a Speed sequence of 0 asks for it
    int lineSpacingScale = 32;       // Game.dat byte 0, capped at 32
    int characterNarrowing = 0;      // Game.dat byte 10, per byte of a character
    int defaultLineSpacing = 0;      // Game.dat byte 11
    bool oldLayout = false;          // data of version 202 or older: layout divisor 2
    int fontSizeCompat = 0;          // below 2 applies the font size table
    bool softMode = false;
    int drawFilterMode = 0;
    bool testPlay = false;
};

// The settings as they stand now.
TextSettings currentTextSettings();

// Window settings of the saved system state (each is a system variable).
inline std::int32_t& messageXSetting(Game_SystemState& s) { return s.messageLayout1; }
inline std::int32_t& messageYSetting(Game_SystemState& s) { return s.messageLayout2; }
inline std::int32_t& messageSpeedSetting(Game_SystemState& s) { return s.messageTextSpeed; }
inline std::int32_t& startDelaySetting(Game_SystemState& s) { return s.sysVar10; }
inline std::int16_t& waitCursorXSetting(Game_SystemState& s) { return s.sysVar5; }
inline std::int16_t& waitCursorOffsetYSetting(Game_SystemState& s) { return s.sysVar6; }
inline std::int32_t& choiceXSetting(Game_SystemState& s) { return s.choiceLayout1; }
inline std::int32_t& choiceYSetting(Game_SystemState& s) { return s.choiceLayout2; }
inline std::int32_t& confirmSoundSetting(Game_SystemState& s) { return s.choiceSound1; }
inline std::int32_t& cursorSoundSetting(Game_SystemState& s) { return s.choiceSound2; }
inline std::int32_t& cancelSoundSetting(Game_SystemState& s) { return s.choiceSound3; }
inline std::uint8_t& choiceSkinModeSetting(Game_SystemState& s) { return s.sysVar14; }
inline std::int32_t& choiceMarginXSetting(Game_SystemState& s) { return s.sysVar26; }
inline std::int32_t& choiceMarginYSetting(Game_SystemState& s) { return s.sysVar27; }
inline std::int32_t& choiceCursorBlendSetting(Game_SystemState& s) { return s.sysVar22; }
inline std::int32_t& mouseModeSetting(Game_SystemState& s) { return s.sysVar73; }
