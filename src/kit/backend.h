#pragma once
// All a backend does. The compositor has already built the frame; the core has the rules.

#include <cstdint>
#include <string>

#include "kit/events.h"
#include "kit/surface.h"

struct KitWindowSettings {
    int width = 640;            // back-buffer size
    int height = 480;
    double scale = 1.0;         // window client size = back buffer x scale
    bool fullScreen = false;
    bool maximized = false;
    bool cursorClipped = false; // the mouse cursor is kept inside the window
    std::string title;
};

enum class KitMessageBoxKind { Ok, OkCancel, YesNo };

struct KitBackend {
    const char* name;
    bool (*openWindow)(const KitWindowSettings& settings);
    void (*closeWindow)();
    void (*applyWindowSettings)(const KitWindowSettings& settings);
    void (*present)(const KitSurface& frame);
    bool (*pollEvent)(KitEvent& out);
    std::uint64_t (*nowMicros)();            // virtual clock when headless
    void (*sleepMicros)(std::uint64_t us);   // advances the virtual clock when headless
    void (*showCursor)(bool visible);
    void (*setMousePosition)(int x, int y);  // back-buffer pixels
    std::string (*getClipboardText)();
    bool (*setClipboardText)(const std::string& text);
    // Returns true for OK / Yes.
    bool (*showMessageBox)(const std::string& title, const std::string& text, KitMessageBoxKind kind);
    void (*setTextInputActive)(bool active);
    // Where the text being typed is, in back-buffer pixels, so the IME places its windows there.
    void (*setTextInputArea)(int x, int y, int width, int height);
    void (*setIcon)(const KitSurface& icon);
    // What the window shows now, at the window's size; false when the backend cannot tell.
    bool (*captureWindow)(KitSurface& out);
    // Tool windows by the kit's handle (kit/tool_window.h); events carry the handle.
    bool (*openToolWindow)(int id, const std::string& title, int width, int height, int x, int y);
    void (*presentToolWindow)(int id, const KitSurface& image);
    void (*closeToolWindow)(int id);
    // Desktop rectangles; false when the backend cannot tell.
    bool (*displayBounds)(int& x, int& y, int& width, int& height);
    bool (*mainWindowRect)(int& x, int& y, int& width, int& height);
    // The client area of a window as large as the desktop allows (kitGetFullScreenClientSize).
    bool (*fullScreenClientSize)(int& width, int& height);
    void (*openWithDefaultProgram)(const std::string& path);
};

const KitBackend& kitSdlBackend();
const KitBackend& kitHeadlessBackend();

// The backend chosen for this process: ZOKA_KIT_BACKEND=sdl or headless; otherwise sdl when a
// desktop display (X11 or Wayland) can be opened, else headless. Chosen once, on first use.
const KitBackend& kitActiveBackend();
