#pragma once
// The test-play debug window: a tool window beside the game window showing the tail of the
// debug text (base/debug_log.h), with a button that saves the whole text to DebugLog.txt.
// F3 in either window opens and closes it; its close box closes it.

#include <string>
#include <string_view>

// Opens the window beside the game window (once; a second call while it is open does
// nothing) and empties the debug text. When no window can be opened the game goes on without.
void openDebugWindow();
// Shows the latest text when the window is open, scrolled to its end; clears `changed` always.
void refreshDebugWindow();
void closeDebugWindow();
// Writes the whole debug text to DebugLog.txt in the game folder, opens it with the user's
// program and reports the save. A failed write shows only the writer's own message box.
void saveDebugLog();

// What the text pane shows for a debug text: its last maxBytes bytes cut at the first NUL,
// with stored backslashes restored, in UTF-8. A character split by the cut shows as one
// replacement character. codePage is the text's legacy code page.
std::string debugWindowPaneText(std::string_view text, std::string_view localeName, std::size_t maxBytes = 2000);
// The tool window's handle while it is open, else -1.
int debugWindowHandle();

// Sizes of the window, in its pixels.
inline constexpr int kDebugWindowWidth = 198;
inline constexpr int kDebugWindowHeight = 480;
