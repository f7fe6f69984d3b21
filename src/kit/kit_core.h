#pragma once
// The kit's life cycle, main window, message pump, presentation and small services.
// Conventions shared by every kit operation: positive handles, -1 for failure (the file layer
// returns 0 for a failed open), unknown or stale handles are harmless, strings are UTF-8.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kit/surface.h"

// Settings made before kitInitialize take effect when the window opens; later ones at once.
int kitSetScreenMode(int width, int height, int colorDepth, int refreshRate);
int kitSetWindowTitle(std::string_view title);
// Scales above this are refused (-1) and leave the window as it was.
inline constexpr double kKitMaxWindowScale = 16.0;
int kitSetWindowScale(double scale);
// The scale set, or the window's client width over the back buffer's once the player has
// resized the window by hand.
double kitGetWindowScale();
// Window styles as the game asks for them: 2 maximisable, 7 the normal framed window.
int kitSetWindowStyle(int style);
int kitSetFullScreen(bool fullScreen);
bool kitIsFullScreen();
int kitSetWindowMaximized(bool maximized);
// Whether the window is maximised, by the program or by the user.
bool kitIsWindowMaximized();
// The program's own icon; the resource number is accepted for the game's call.
int kitSetWindowIcon(int iconId);
int kitSetWindowPosition(int x, int y);
int kitGetMainWindowPosition(int* x, int* y);
int kitAllowWindowResize(int allow, int keepProportions);
int kitSelectDisplay(int displayIndex);
int kitShowMouseCursor(int visible);
// Keeps the mouse cursor inside the window's client area while on; off frees it. The window is
// touched only when the setting changes, so callers may repeat it every frame.
int kitClipCursor(int on);
bool kitIsCursorClipped();
int kitSetRunWhenInactive(int run);
bool kitGetRunWhenInactive();
bool kitIsWindowActive();

// Renderer hints from the original platform; every frame is composed in software here, so
// these record the wish and change nothing.
int kitUseHardwareRendering(int use);
int kitAllowDirect3D11(int allow);
int kitAllowPaletteImages(int allow);
int kitSelectGraphicsBackend(int backend);
int kitSetFullScreenFilter(int filter, int reserved);
int kitUseDirectInput(int use);
bool kitIsHardwareRendering();

// The program's handler for lost graphics: kitPumpMessages calls it once, after its events,
// when the window's drawing device was lost and made again or the window moved to another
// display (a run of such events in one pump gives one call). The images the program keeps
// are the program's to rebuild; the kit rebuilds its own. Empty: none.
void kitSetRestoreCallback(std::function<void()> callback);

// Opens the window (or the headless device) and creates the back buffer. 0 or -1.
// ZOKA_MAX_FRAMES=n makes the window close by itself after n presented frames (0: never);
// headless runs default to 300 frames, windowed ones to no limit.
int kitInitialize();
// Releases everything the kit holds. Safe to call twice.
int kitShutdown();
bool kitIsInitialized();
// Name of the backend in use: "sdl" or "headless".
const char* kitBackendName();

// Processes the window's pending events: 0 while the program may go on, -1 once the window
// has been closed (and on every call after that).
int kitPumpMessages();
bool kitIsCloseRequested(int reset);
// Shows the back buffer. The back buffer keeps its contents.
int kitPresentFrame();
// Number of frames presented since kitInitialize.
std::int64_t kitPresentedFrameCount();
// What the window shows, scaled to the window's size (headless: the last presented frame).
// False before kitInitialize or when the backend cannot read it back.
bool kitCaptureWindow(KitSurface& out);

// The kit's own log (kept only when enabled; the game enables it in test play).
int kitEnableLog(int enable);
int kitLogLine(std::string_view text);
// Strings are always UTF-8 here; code page 65001 is the only format accepted.
int kitSetCharCodeFormat(int codePage);

enum class KitMessageBox { Ok, OkCancel, YesNo };
// A modal message box; usable before kitInitialize. True for OK or Yes. With no display the
// text goes to stderr and the answer is OK.
bool kitShowMessageBox(std::string_view title, std::string_view text, KitMessageBox kind = KitMessageBox::Ok);

std::string kitGetClipboardText();
int kitSetClipboardText(std::string_view text);
