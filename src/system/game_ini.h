#pragma once
// Game.ini: the player's own settings beside the executable (rendering mode, window or full
// screen, sounds, speed mode, download proxy, screenshot and F12 keys, display, clipboard
// options) and the Start value that tells start-up the previous start crashed.
//
// The file is UTF-8 with CR LF line ends, "key=value" per line, always written whole.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/closed_text_marks.h"

struct PlayerSettings {
    std::int32_t softModeFlag = 0;        // SoftModeFlag: software rendering
    std::int32_t windowModeFlag = 1;      // WindowModeFlag: 1 window, 0 full screen
    std::int32_t soundMode = 3;           // SEandBGM: 0 none, 1 SE, 2 BGM and BGS, 3 all
    std::int32_t frameSkip = 0;           // FrameSkip: speed mode 0..2 (clamped by its users)
    std::string proxy;                    // Proxy
    std::string proxyPort;                // ProxyPort
    std::int32_t screenShotFlag = 1;      // ScreenShotFlag
    std::int32_t f12Reset = 1;            // F12_Reset
    std::int32_t displayNumber = 0;       // Display_Number: 1-based, 0 the default display
    std::int32_t oldDirectXUse = 0;       // Old_DirectX_Use
    std::int32_t clipBoardUse = 1;        // ClipBoard_Use
    std::int32_t mainTextToClipBoard = 0;         // MainText_to_ClipBoard
    std::int32_t selectedTextToClipBoardF2 = 0;   // SelectedText_to_ClipBoard_F2
    // Settings copied over these change the proxy texts, which system strings 20 and 21 keep.
    TextMarksGuard textMarks{};
};

// The settings the program runs with, from the read at start-up on.
PlayerSettings& playerSettings();

struct GameIniContents {
    std::int32_t start = 0;
    PlayerSettings settings;
};

// Every key found in the text (spaces ignored, the first "key=" anywhere, letter case exact)
// gives its value; missing keys give their defaults. Most values are the one character after
// "="; WindowModeFlag takes two (so -1 fits), Start its whole number, and Proxy and ProxyPort
// the text up to the line end.
GameIniContents parseGameIni(std::string_view text);
// The file's text (LF line ends) for these settings with the given Start and FrameSkip. The
// template comes through the message catalogue; one that lacks a key or the value slots falls
// back to the built-in template.
std::string formatGameIni(const PlayerSettings& settings, std::int32_t start, std::int32_t frameSkip);

// Whether a template writes every key with its own value slot, in order, and has no other
// conversion that would read a missing argument.
bool isUsableGameIniTemplate(std::string_view format);

// The file beside the executable.
std::string gameIniPath();

// Reads the file into playerSettings() and the given places; a missing or unreadable file
// gives every default and no message. Only the first 64 KiB are looked at.
void readGameIni(std::int32_t& start, std::int32_t& softModeFlag, std::int32_t& windowModeFlag,
                 std::int32_t& soundMode, std::int32_t& frameSkip, const std::string& path = gameIniPath());
// Writes the whole file with the given Start and FrameSkip and the other current settings,
// through a temporary file renamed into place. On failure the player is told in a message box
// and the result is false.
bool writeGameIni(std::int32_t start, std::int32_t frameSkip, const std::string& path = gameIniPath());
