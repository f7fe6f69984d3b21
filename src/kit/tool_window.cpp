/*
 * Keeps a table of open tool windows by handle and passes their opening, presenting and closing on
 * to the backend. Presenting copies the image into a surface the table owns, and both the backend
 * and later captures read that copy. Events are routed by handle to the handler stored at opening.
 * The remaining functions report display and main window geometry, starting from fallback values
 * that the backend may replace once the kit is initialized, and open files.
 */
#include "kit/tool_window.h"

#include <algorithm>
#include <map>
#include <string>

#include "kit/graphics.h"
#include "kit/image_store.h"
#include "kit/kit_state.h"

namespace {

struct ToolWindow {
    KitToolWindowHandler handler;
    KitSurface shown;
};

struct ToolWindows {
    std::map<int, ToolWindow> open;
    int lastHandle = 0;   // handles count up and are never given out again
};

ToolWindows& toolWindows() {
    static ToolWindows windows;
    return windows;
}

}  // namespace

int kitOpenToolWindow(std::string_view title, int width, int height, int x, int y, KitToolWindowHandler handler) {
    KitState& s = kitState();
    if (!s.initialized || width <= 0 || height <= 0 || width > 8192 || height > 8192) return -1;
    ToolWindows& tools = toolWindows();
    // The number is stored only after the backend succeeds, so a failed open uses none up: the
    // first window gets 1 even after failures.
    const int id = tools.lastHandle + 1;
    if (!kitBackend().openToolWindow(id, std::string(title), width, height, x, y)) return -1;
    tools.lastHandle = id;
    tools.open[id] = {std::move(handler)};
    return id;
}

int kitPresentToolWindow(int window, int image) {
    const auto found = toolWindows().open.find(window);
    if (found == toolWindows().open.end()) return -1;
    const auto view = kitImageView(image);
    if (!view) return -1;
    KitSurface& shown = found->second.shown;
    // The surface is reallocated only when the image size changes; repeated presents of one size
    // overwrite the same pixels.
    if (shown.width != view->width || shown.height != view->height)
        shown = KitSurface::forOverwrite(view->width, view->height);
    for (int r = 0; r < view->height; ++r) std::copy_n(view->row(r), view->width, shown.row(r));
    kitBackend().presentToolWindow(window, shown);
    return 0;
}

bool kitCaptureToolWindow(int window, KitSurface& out) {
    const auto found = toolWindows().open.find(window);
    // A width of 0 marks a window that has had no present yet.
    if (found == toolWindows().open.end() || found->second.shown.width == 0) return false;
    out = found->second.shown;
    return true;
}

int kitCloseToolWindow(int window) {
    ToolWindows& tools = toolWindows();
    // Erasing comes first and decides the result: a second close finds nothing, returns -1 and
    // never reaches the backend.
    if (!tools.open.erase(window)) return -1;
    kitBackend().closeToolWindow(window);
    return 0;
}

bool kitIsToolWindowOpen(int window) { return toolWindows().open.count(window) != 0; }

void kitDeliverToolWindowEvent(const KitEvent& event) {
    ToolWindows& tools = toolWindows();
    const auto found = tools.open.find(event.window);
    // An event for a window that has since been closed is dropped.
    if (found == tools.open.end()) return;
    // The handler may close its own window (or open another): call a copy.
    const KitToolWindowHandler handler = found->second.handler;
    if (handler) handler(event.window, event);
}

void kitCloseAllToolWindows() {
    // Each close erases the first entry, so the loop looks up begin() afresh rather than keep an
    // iterator that erasing invalidates.
    ToolWindows& tools = toolWindows();
    while (!tools.open.empty()) kitCloseToolWindow(tools.open.begin()->first);
}

// The display rule when the backend cannot say: headless has one 1920 x 1080 display at (0, 0).
int kitGetDisplayBounds(int* x, int* y, int* width, int* height) {
    int bx = 0, by = 0, bw = 1920, bh = 1080;
    if (kitState().initialized) kitBackend().displayBounds(bx, by, bw, bh);
    if (x) *x = bx;
    if (y) *y = by;
    if (width) *width = bw;
    if (height) *height = bh;
    return 0;
}

int kitGetFullScreenClientSize(int* width, int* height) {
    int w = 1920, h = 1080;
    if (kitState().initialized) kitBackend().fullScreenClientSize(w, h);
    if (width) *width = w;
    if (height) *height = h;
    return 0;
}

int kitGetMainWindowRect(int* x, int* y, int* width, int* height) {
    const KitState& s = kitState();
    int rx = s.windowX, ry = s.windowY;
    // The cast drops the fraction: a scaled width of 499.5 becomes 499.
    int rw = static_cast<int>(s.window.width * s.window.scale), rh = static_cast<int>(s.window.height * s.window.scale);
    if (s.initialized) kitBackend().mainWindowRect(rx, ry, rw, rh);
    if (x) *x = rx;
    if (y) *y = ry;
    if (width) *width = rw;
    if (height) *height = rh;
    return 0;
}

int kitOpenWithDefaultProgram(std::string_view path) {
    // Only an empty path gives -1; 0 means the request was handed on, not that a program started.
    if (path.empty()) return -1;
    kitBackend().openWithDefaultProgram(std::string(path));
    return 0;
}
