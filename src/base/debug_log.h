#pragma once
// The text of the test-play debug window: error reports and watched values are appended here
// in the legacy code page of the game's data language, with CR LF line ends, and the window
// shows it.

#include <string>
#include <string_view>

struct DebugLog {
    std::string text;       // legacy code page
    bool changed = false;   // the window has not shown the latest text yet
    bool open = false;      // the debug window is showing; writers of trace text test it
};

DebugLog& debugLog();
// Appends UTF-8 text, converted to the data language's code page.
void appendDebugLog(std::string_view utf8);
