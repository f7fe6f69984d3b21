#pragma once
// Tool windows: small utility windows beside the main window (the test-play debug window).
// They never take the focus from the main window and have no taskbar entry. The program draws
// a tool window's contents into an ordinary kit image with the usual draw calls and hands that
// image to kitPresentToolWindow.
//
// The handler is called from kitPumpMessages with that window's close, mouse, wheel and key
// events; mouse positions are the tool window's own pixels. A close event only reports the
// close box: the window stays until kitCloseToolWindow.

#include <functional>
#include <string_view>

#include "kit/events.h"
#include "kit/surface.h"

using KitToolWindowHandler = std::function<void(int window, const KitEvent& event)>;

// A handle, or -1 when no window can be opened. x and y are desktop pixels of the top-left.
int kitOpenToolWindow(std::string_view title, int width, int height, int x, int y, KitToolWindowHandler handler);
// Shows the image (its size should be the window's; it is drawn at the top-left, unscaled).
int kitPresentToolWindow(int window, int image);
int kitCloseToolWindow(int window);
// The image the window shows now; false before its first present or for a closed window.
bool kitCaptureToolWindow(int window, KitSurface& out);
bool kitIsToolWindowOpen(int window);

// The desktop rectangle of the display the main window is on. Headless: one 1920 x 1080
// display at (0, 0).
int kitGetDisplayBounds(int* x, int* y, int* width, int* height);
// The client area of a window as large as the display the main window is on allows: the
// display less its panels and task bars, less the window's title bar. This limits the
// window-scale setting. Headless: 1920 x 1080.
int kitGetFullScreenClientSize(int* width, int* height);
// The main window's client area in desktop pixels.
int kitGetMainWindowRect(int* x, int* y, int* width, int* height);

// Opens the file with the user's preferred program (xdg-open, started without a shell).
// Failures are ignored, as a shell open's would be; headless runs log the path and run nothing.
int kitOpenWithDefaultProgram(std::string_view path);
