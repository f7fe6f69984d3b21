// The windowed backend on SDL2: a window showing the finished back buffer, scaled; keyboard,
// mouse, game controller and joystick events; clipboard and message boxes.

#include <SDL.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "kit/backend.h"
#include "kit/sdl/desktop_client_size.h"
#include "kit/sdl/sdl_keymap.h"

namespace {

struct Sdl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;    // a pad SDL has no controller mapping for
    SDL_JoystickID padId = -1;
    bool dpad[4] = {};                   // up, right, down, left
    bool japaneseLayout = false;
    SDL_Rect textInputArea{};
    struct Tool {
        SDL_Window* window = nullptr;
        SDL_Renderer* renderer = nullptr;
        SDL_Texture* texture = nullptr;
    };
    std::map<int, Tool> tools;   // by the kit's tool-window handle
};

Sdl& sdl() {
    static Sdl instance;
    return instance;
}

bool videoReady() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 || SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }

// A Japanese layout puts "@" where others have "[".
bool japaneseLayout() { return SDL_GetKeyFromScancode(SDL_SCANCODE_LEFTBRACKET) == SDLK_AT; }

void placeWindow(const KitWindowSettings& w) {
    Sdl& s = sdl();
    SDL_SetWindowTitle(s.window, w.title.c_str());
    SDL_SetWindowFullscreen(s.window, w.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (!w.fullScreen) {
        if (w.maximized) {
            SDL_MaximizeWindow(s.window);
        } else {
            SDL_RestoreWindow(s.window);
            SDL_SetWindowSize(s.window, static_cast<int>(w.width * w.scale), static_cast<int>(w.height * w.scale));
        }
    }
    SDL_RenderSetLogicalSize(s.renderer, w.width, w.height);
    SDL_SetWindowMouseGrab(s.window, w.cursorClipped ? SDL_TRUE : SDL_FALSE);
}

bool openWindow(const KitWindowSettings& w) {
    Sdl& s = sdl();
    if (!videoReady()) return false;
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // A Japanese composition soon passes the 32 bytes of a plain editing event.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    s.window = SDL_CreateWindow(w.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                static_cast<int>(w.width * w.scale), static_cast<int>(w.height * w.scale),
                                SDL_WINDOW_RESIZABLE);
    if (!s.window) return false;
    s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_ACCELERATED);
    if (!s.renderer) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
    if (!s.renderer) {
        SDL_DestroyWindow(s.window);
        s.window = nullptr;
        return false;
    }
    SDL_StopTextInput();  // only a text-entry field turns the IME on
    s.japaneseLayout = japaneseLayout();
    placeWindow(w);
    return true;
}

void closePad() {
    Sdl& s = sdl();
    if (s.controller) SDL_GameControllerClose(s.controller);
    if (s.joystick) SDL_JoystickClose(s.joystick);
    s.controller = nullptr;
    s.joystick = nullptr;
    s.padId = -1;
}

void closeToolWindow(int id);

void closeWindow() {
    Sdl& s = sdl();
    while (!s.tools.empty()) closeToolWindow(s.tools.begin()->first);
    closePad();
    if (s.texture) SDL_DestroyTexture(s.texture);
    if (s.renderer) SDL_DestroyRenderer(s.renderer);
    if (s.window) SDL_DestroyWindow(s.window);
    s.texture = nullptr;
    s.renderer = nullptr;
    s.window = nullptr;
    s.textureWidth = s.textureHeight = 0;
}

void applyWindowSettings(const KitWindowSettings& w) {
    if (sdl().window) placeWindow(w);
}

void present(const KitSurface& frame) {
    Sdl& s = sdl();
    if (!s.renderer || frame.width <= 0) return;
    if (!s.texture || s.textureWidth != frame.width || s.textureHeight != frame.height) {
        if (s.texture) SDL_DestroyTexture(s.texture);
        s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      frame.width, frame.height);
        if (!s.texture) return;
        SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_NONE);  // the frame's alpha is not shown
        s.textureWidth = frame.width;
        s.textureHeight = frame.height;
    }
    SDL_UpdateTexture(s.texture, nullptr, frame.pixels.data(), frame.width * 4);
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr);
    SDL_RenderPresent(s.renderer);
}

int axisValue(int sdlValue) { return std::clamp(sdlValue * 1000 / 32767, -1000, 1000); }

int dpadAngle(const bool d[4]) {
    const int dx = (d[1] ? 1 : 0) - (d[3] ? 1 : 0), dy = (d[2] ? 1 : 0) - (d[0] ? 1 : 0);
    if (dx == 0 && dy == 0) return -1;
    static const int angles[3][3] = {{31500, 0, 4500}, {27000, -1, 9000}, {22500, 18000, 13500}};
    return angles[dy + 1][dx + 1];
}

int hatAngle(Uint8 hat) {
    const bool d[4] = {(hat & SDL_HAT_UP) != 0, (hat & SDL_HAT_RIGHT) != 0, (hat & SDL_HAT_DOWN) != 0,
                       (hat & SDL_HAT_LEFT) != 0};
    return dpadAngle(d);
}

// Opens the first pad that appears; later ones are ignored, as only pad 1 is read.
bool openPad(int deviceIndex, KitEvent& out) {
    Sdl& s = sdl();
    if (s.padId >= 0) return false;
    if (SDL_IsGameController(deviceIndex)) {
        s.controller = SDL_GameControllerOpen(deviceIndex);
        if (s.controller) s.padId = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(s.controller));
    } else {
        s.joystick = SDL_JoystickOpen(deviceIndex);
        if (s.joystick) s.padId = SDL_JoystickInstanceID(s.joystick);
    }
    if (s.padId < 0) return false;
    out = {KitEventType::PadConnected, s.controller ? 1 : 0, 1};
    return true;
}

// The kit's handle of the tool window with this SDL window id, or 0.
int toolWindowOf(Uint32 windowId) {
    for (const auto& [id, tool] : sdl().tools)
        if (tool.window && SDL_GetWindowID(tool.window) == windowId) return id;
    return 0;
}

int mouseBitOf(Uint8 button) {
    return button == SDL_BUTTON_LEFT ? 1 : button == SDL_BUTTON_RIGHT ? 2 : button == SDL_BUTTON_MIDDLE ? 4 : 0;
}

// Events of a tool window: its close box, keys and the mouse in its own pixels.
bool translateToolEvent(const SDL_Event& e, int tool, KitEvent& out) {
    Sdl& s = sdl();
    switch (e.type) {
        case SDL_WINDOWEVENT:
            if (e.window.event != SDL_WINDOWEVENT_CLOSE) return false;
            out = {KitEventType::Close};
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int code = kitScanCodeFromSdl(e.key.keysym.scancode, s.japaneseLayout);
            if (!code || e.key.repeat) return false;
            out = {e.type == SDL_KEYDOWN ? KitEventType::KeyDown : KitEventType::KeyUp, code};
            break;
        }
        case SDL_MOUSEMOTION: out = {KitEventType::MouseMove, 0, 0, e.motion.x, e.motion.y}; break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (!mouseBitOf(e.button.button)) return false;
            out = {e.type == SDL_MOUSEBUTTONDOWN ? KitEventType::MouseDown : KitEventType::MouseUp,
                   mouseBitOf(e.button.button), 0, e.button.x, e.button.y};
            break;
        case SDL_MOUSEWHEEL:
            out = {KitEventType::Wheel, 0, e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y};
            break;
        default: return false;
    }
    out.window = tool;
    return true;
}

// The SDL window id an event belongs to, or 0 for events of no window.
Uint32 windowIdOf(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT: return e.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP: return e.key.windowID;
        case SDL_MOUSEMOTION: return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return e.button.windowID;
        case SDL_MOUSEWHEEL: return e.wheel.windowID;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: return e.tfinger.windowID;
        default: return 0;
    }
}

// After a device reset every texture of every renderer is gone; present makes them again
// from the frames, which live in memory.
void dropTextures() {
    Sdl& s = sdl();
    if (s.texture) SDL_DestroyTexture(s.texture);
    s.texture = nullptr;
    s.textureWidth = s.textureHeight = 0;
    for (auto& [id, tool] : s.tools) {
        if (tool.texture) SDL_DestroyTexture(tool.texture);
        tool.texture = nullptr;
    }
}

// A finger of a touch screen. SDL gives its position as a fraction of the window's client area
// (window pixel px of a client w pixels wide arrives as px / w). The renderer, which shows the
// back buffer at its logical size, has already made that a fraction of the area the back buffer
// fills, with the bars of a letterboxed window clamped to its edges; so the back-buffer pixel is
// that fraction of the back buffer's size, truncated and kept on the picture. SDL also moves the
// mouse and presses its left button for a finger, as desktops do; the game reads both.
// SDL's ids are 64-bit; the kit keeps their low 32 bits, which for the devices' small numbers are
// the numbers themselves and keep distinct fingers apart.
KitEvent fingerEvent(const SDL_TouchFingerEvent& f) {
    int width = 0, height = 0;
    if (sdl().renderer) SDL_RenderGetLogicalSize(sdl().renderer, &width, &height);
    const auto pixel = [](float fraction, int size) {
        if (!(fraction > 0.0f) || size <= 0) return 0;   // also a NaN
        if (fraction >= 1.0f) return size - 1;
        return std::min(static_cast<int>(fraction * static_cast<float>(size)), size - 1);
    };
    const auto low32 = [](Sint64 id) { return static_cast<int>(static_cast<Uint32>(id)); };
    const KitEventType type = f.type == SDL_FINGERDOWN     ? KitEventType::TouchDown
                              : f.type == SDL_FINGERMOTION ? KitEventType::TouchMove
                                                           : KitEventType::TouchUp;
    return {type, low32(f.fingerId), low32(f.touchId), pixel(f.x, width), pixel(f.y, height)};
}

// Translates one SDL event; false when it means nothing to the kit.
bool translate(const SDL_Event& e, KitEvent& out) {
    Sdl& s = sdl();
    if (!s.tools.empty()) {
        const Uint32 windowId = windowIdOf(e);
        if (const int tool = windowId ? toolWindowOf(windowId) : 0) return translateToolEvent(e, tool, out);
    }
    switch (e.type) {
        case SDL_QUIT: out = {KitEventType::Close}; return true;
        case SDL_RENDER_DEVICE_RESET:
            dropTextures();
            out = {KitEventType::GraphicsReset};
            return true;
        case SDL_RENDER_TARGETS_RESET: out = {KitEventType::GraphicsReset}; return true;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) {
                out = {KitEventType::GraphicsReset};
                return true;
            }
            // With a tool window open, closing the main window sends no SDL_QUIT.
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                out = {KitEventType::Close};
                return true;
            }
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                out = {KitEventType::Focus, 0, e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ? 1 : 0};
                return true;
            }
            // Sizes a maximised or full-screen window takes are no scale the player chose.
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && s.window &&
                !(SDL_GetWindowFlags(s.window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN))) {
                out = {KitEventType::Resized, 0, 0, e.window.data1, e.window.data2};
                return true;
            }
            // Full screen is no maximised window, whatever the window manager says on the way.
            if ((e.window.event == SDL_WINDOWEVENT_MAXIMIZED || e.window.event == SDL_WINDOWEVENT_RESTORED) &&
                s.window && !(SDL_GetWindowFlags(s.window) & SDL_WINDOW_FULLSCREEN)) {
                out = {KitEventType::Maximized, 0, e.window.event == SDL_WINDOWEVENT_MAXIMIZED ? 1 : 0};
                return true;
            }
            return false;
        case SDL_KEYMAPCHANGED: s.japaneseLayout = japaneseLayout(); return false;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int code = kitScanCodeFromSdl(e.key.keysym.scancode, s.japaneseLayout);
            if (!code || e.key.repeat) return false;
            out = {e.type == SDL_KEYDOWN ? KitEventType::KeyDown : KitEventType::KeyUp, code};
            return true;
        }
        case SDL_MOUSEMOTION: out = {KitEventType::MouseMove, 0, 0, e.motion.x, e.motion.y}; return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int bit = e.button.button == SDL_BUTTON_LEFT    ? 1
                            : e.button.button == SDL_BUTTON_RIGHT ? 2
                            : e.button.button == SDL_BUTTON_MIDDLE ? 4 : 0;
            if (!bit) return false;
            out = {e.type == SDL_MOUSEBUTTONDOWN ? KitEventType::MouseDown : KitEventType::MouseUp, bit};
            return true;
        }
        case SDL_MOUSEWHEEL:
            out = {KitEventType::Wheel, 0, e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y};
            return true;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: out = fingerEvent(e.tfinger); return true;
        case SDL_TEXTINPUT: out = {KitEventType::Text}; out.text = e.text.text; return true;
        case SDL_TEXTEDITING: out = {KitEventType::Composition}; out.text = e.edit.text; return true;
        case SDL_TEXTEDITING_EXT:
            out = {KitEventType::Composition};
            out.text = e.editExt.text ? e.editExt.text : "";
            SDL_free(e.editExt.text);
            return true;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_JOYDEVICEADDED:
            return openPad(e.type == SDL_CONTROLLERDEVICEADDED ? e.cdevice.which : e.jdevice.which, out);
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_JOYDEVICEREMOVED:
            if ((e.type == SDL_CONTROLLERDEVICEREMOVED ? e.cdevice.which : e.jdevice.which) != s.padId) return false;
            closePad();
            out = {KitEventType::PadConnected, 0, 0};
            return true;
        default: break;
    }
    const bool controllerButton = s.controller && e.cbutton.which == s.padId &&
                                  (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP);
    if (controllerButton) {
        const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
        switch (e.cbutton.button) {
            case SDL_CONTROLLER_BUTTON_DPAD_UP: s.dpad[0] = down; break;
            case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: s.dpad[1] = down; break;
            case SDL_CONTROLLER_BUTTON_DPAD_DOWN: s.dpad[2] = down; break;
            case SDL_CONTROLLER_BUTTON_DPAD_LEFT: s.dpad[3] = down; break;
            default: {
                // Face buttons first, then shoulders, back, start and the stick clicks.
                static const int order[] = {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B,
                                            SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
                                            SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                                            SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START,
                                            SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK,
                                            SDL_CONTROLLER_BUTTON_GUIDE};
                for (int i = 0; i < static_cast<int>(std::size(order)); ++i)
                    if (order[i] == e.cbutton.button) {
                        out = {KitEventType::PadButton, i, down ? 1 : 0};
                        return true;
                    }
                return false;
            }
        }
        out = {KitEventType::PadPov, 0, dpadAngle(s.dpad)};
        return true;
    }
    if (s.controller && e.type == SDL_CONTROLLERAXISMOTION && e.caxis.which == s.padId) {
        switch (e.caxis.axis) {
            case SDL_CONTROLLER_AXIS_LEFTX: out = {KitEventType::PadAxis, kPadAxisX, axisValue(e.caxis.value)}; return true;
            case SDL_CONTROLLER_AXIS_LEFTY: out = {KitEventType::PadAxis, kPadAxisY, axisValue(e.caxis.value)}; return true;
            case SDL_CONTROLLER_AXIS_RIGHTX: out = {KitEventType::PadAxis, kPadAxisRx, axisValue(e.caxis.value)}; return true;
            case SDL_CONTROLLER_AXIS_RIGHTY: out = {KitEventType::PadAxis, kPadAxisRy, axisValue(e.caxis.value)}; return true;
            case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
            case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
                out = {KitEventType::PadTrigger, e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? 0 : 1,
                       std::clamp(e.caxis.value * 255 / 32767, 0, 255)};
                return true;
            default: return false;
        }
    }
    if (s.joystick && e.type == SDL_JOYAXISMOTION && e.jaxis.which == s.padId && e.jaxis.axis < kPadAxisCount) {
        out = {KitEventType::PadAxis, e.jaxis.axis, axisValue(e.jaxis.value)};
        return true;
    }
    if (s.joystick && e.type == SDL_JOYHATMOTION && e.jhat.which == s.padId && e.jhat.hat == 0) {
        out = {KitEventType::PadPov, 0, hatAngle(e.jhat.value)};
        return true;
    }
    if (s.joystick && (e.type == SDL_JOYBUTTONDOWN || e.type == SDL_JOYBUTTONUP) && e.jbutton.which == s.padId) {
        out = {KitEventType::PadButton, e.jbutton.button, e.type == SDL_JOYBUTTONDOWN ? 1 : 0};
        return true;
    }
    return false;
}

bool pollEvent(KitEvent& out) {
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (translate(e, out)) return true;
    return false;
}

std::uint64_t nowMicros() {
    static const Uint64 frequency = SDL_GetPerformanceFrequency();
    const Uint64 ticks = SDL_GetPerformanceCounter();
    return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

void sleepMicros(std::uint64_t us) { SDL_Delay(static_cast<Uint32>((us + 999) / 1000)); }

void showCursor(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

void setMousePosition(int x, int y) {
    Sdl& s = sdl();
    if (!s.window) return;
    int w = 0, h = 0, lw = 0, lh = 0;
    SDL_GetWindowSize(s.window, &w, &h);
    SDL_RenderGetLogicalSize(s.renderer, &lw, &lh);
    if (lw > 0 && lh > 0) SDL_WarpMouseInWindow(s.window, x * w / lw, y * h / lh);
}

std::string getClipboardText() {
    if (!videoReady()) return {};
    char* text = SDL_GetClipboardText();
    std::string result = text ? text : "";
    SDL_free(text);
    return result;
}

bool setClipboardText(const std::string& text) { return videoReady() && SDL_SetClipboardText(text.c_str()) == 0; }

bool showMessageBox(const std::string& title, const std::string& text, KitMessageBoxKind kind) {
    const SDL_MessageBoxButtonData ok[] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"}};
    const SDL_MessageBoxButtonData okCancel[] = {{SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
                                                 {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"}};
    const SDL_MessageBoxButtonData yesNo[] = {{SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
                                              {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"}};
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.window = sdl().window;
    data.title = title.c_str();
    data.message = text.c_str();
    data.buttons = kind == KitMessageBoxKind::Ok ? ok : kind == KitMessageBoxKind::OkCancel ? okCancel : yesNo;
    data.numbuttons = kind == KitMessageBoxKind::Ok ? 1 : 2;
    int pressed = 1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
        return true;
    }
    return pressed == 1;
}

void setTextInputActive(bool active) {
    if (active) SDL_StartTextInput();
    else SDL_StopTextInput();
}

void setTextInputArea(int x, int y, int width, int height) {
    Sdl& s = sdl();
    if (!s.renderer) return;
    int left = 0, top = 0, right = 0, bottom = 0;
    SDL_RenderLogicalToWindow(s.renderer, static_cast<float>(x), static_cast<float>(y), &left, &top);
    SDL_RenderLogicalToWindow(s.renderer, static_cast<float>(x + width), static_cast<float>(y + height), &right,
                              &bottom);
    const SDL_Rect area{left, top, std::max(right - left, 1), std::max(bottom - top, 1)};
    // Telling the IME costs a round trip to it; the field is drawn every frame in one place.
    if (SDL_RectEquals(&area, &s.textInputArea)) return;
    s.textInputArea = area;
    SDL_SetTextInputRect(&s.textInputArea);
}

void setIcon(const KitSurface& icon) {
    Sdl& s = sdl();
    if (!s.window || icon.width <= 0) return;
    // The surface only borrows the pixels for the call.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(icon.pixels.data()), icon.width, icon.height, 32, icon.width * 4,
        SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    SDL_SetWindowIcon(s.window, surface);
    SDL_FreeSurface(surface);
}

// Draws the last frame again, stretched over the whole window, and reads it back before it is
// shown (what a renderer holds after showing a frame is undefined). With the window at the
// back buffer's proportions, as the game keeps it, that is what present shows.
bool captureWindow(KitSurface& out) {
    Sdl& s = sdl();
    if (!s.renderer || !s.texture) return false;
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(s.renderer, &lw, &lh);
    SDL_RenderSetLogicalSize(s.renderer, 0, 0);
    int w = 0, h = 0;
    bool read = SDL_GetRendererOutputSize(s.renderer, &w, &h) == 0 && w > 0 && h > 0;
    if (read) {
        SDL_RenderClear(s.renderer);
        SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr);
        out = KitSurface::forOverwrite(w, h);
        read = SDL_RenderReadPixels(s.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.pixels.data(), w * 4) == 0;
        if (!read) out = KitSurface();   // nothing is left that was never written
    }
    SDL_RenderSetLogicalSize(s.renderer, lw, lh);
    return read;
}

void closeToolWindow(int id) {
    Sdl& s = sdl();
    const auto found = s.tools.find(id);
    if (found == s.tools.end()) return;
    Sdl::Tool& tool = found->second;
    if (tool.texture) SDL_DestroyTexture(tool.texture);
    if (tool.renderer) SDL_DestroyRenderer(tool.renderer);
    if (tool.window) SDL_DestroyWindow(tool.window);
    s.tools.erase(found);
}

// A utility window without a taskbar entry; the main window is raised again at once, so the
// player's keys keep going to the game. SDL gives every window it shows the keyboard focus
// when no window manager runs; the main window gets it back if it had it.
bool openToolWindow(int id, const std::string& title, int width, int height, int x, int y) {
    Sdl& s = sdl();
    if (!videoReady()) return false;
    const bool mainHadFocus = s.window && (SDL_GetWindowFlags(s.window) & SDL_WINDOW_INPUT_FOCUS);
    Sdl::Tool tool;
    tool.window = SDL_CreateWindow(title.c_str(), x, y, width, height, SDL_WINDOW_UTILITY | SDL_WINDOW_SKIP_TASKBAR);
    if (!tool.window) return false;
    tool.renderer = SDL_CreateRenderer(tool.window, -1, SDL_RENDERER_SOFTWARE);
    if (!tool.renderer) {
        SDL_DestroyWindow(tool.window);
        return false;
    }
    s.tools[id] = tool;
    if (s.window) SDL_RaiseWindow(s.window);
    if (mainHadFocus) SDL_SetWindowInputFocus(s.window);
    return true;
}

void presentToolWindow(int id, const KitSurface& image) {
    Sdl& s = sdl();
    const auto found = s.tools.find(id);
    if (found == s.tools.end() || image.width <= 0) return;
    Sdl::Tool& tool = found->second;
    int tw = 0, th = 0;
    if (tool.texture) SDL_QueryTexture(tool.texture, nullptr, nullptr, &tw, &th);
    if (!tool.texture || tw != image.width || th != image.height) {
        if (tool.texture) SDL_DestroyTexture(tool.texture);
        tool.texture = SDL_CreateTexture(tool.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                         image.width, image.height);
        if (!tool.texture) return;
        SDL_SetTextureBlendMode(tool.texture, SDL_BLENDMODE_NONE);
    }
    SDL_UpdateTexture(tool.texture, nullptr, image.pixels.data(), image.width * 4);
    SDL_SetRenderDrawColor(tool.renderer, 0, 0, 0, 255);
    SDL_RenderClear(tool.renderer);
    const SDL_Rect where{0, 0, image.width, image.height};
    SDL_RenderCopy(tool.renderer, tool.texture, nullptr, &where);
    SDL_RenderPresent(tool.renderer);
}

bool displayBounds(int& x, int& y, int& width, int& height) {
    Sdl& s = sdl();
    const int display = s.window ? SDL_GetWindowDisplayIndex(s.window) : 0;
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(std::max(display, 0), &r) != 0) return false;
    x = r.x, y = r.y, width = r.w, height = r.h;
    return true;
}

// The display the window is on (the first before it opens): its usable area, else its whole
// area, less the window's title bar. SDL reports the borders only for an open window whose
// window manager says what they are; otherwise the title bar counts as 0 (desktop_client_size.h).
bool fullScreenClientSize(int& width, int& height) {
    Sdl& s = sdl();
    const int display = std::max(s.window ? SDL_GetWindowDisplayIndex(s.window) : 0, 0);
    SDL_Rect r{};
    std::optional<KitDesktopArea> usable, whole;
    if (SDL_GetDisplayUsableBounds(display, &r) == 0) usable = KitDesktopArea{r.w, r.h};
    if (SDL_GetDisplayBounds(display, &r) == 0) whole = KitDesktopArea{r.w, r.h};
    std::optional<int> titleBar;
    int top = 0;
    if (s.window && SDL_GetWindowBordersSize(s.window, &top, nullptr, nullptr, nullptr) == 0) titleBar = top;
    const std::optional<KitDesktopArea> area = kitDesktopClientArea(usable, whole, titleBar);
    if (!area) return false;
    width = area->width, height = area->height;
    return true;
}

bool mainWindowRect(int& x, int& y, int& width, int& height) {
    Sdl& s = sdl();
    if (!s.window) return false;
    SDL_GetWindowPosition(s.window, &x, &y);
    SDL_GetWindowSize(s.window, &width, &height);
    return true;
}

// Started without a shell, so the path is never read as a command; the child is waited for
// on a thread of its own so that it leaves no zombie.
void openWithDefaultProgram(const std::string& path) {
    char program[] = "xdg-open";
    std::string argument = path;
    char* argv[] = {program, argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return;
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace

const KitBackend& kitSdlBackend() {
    static const KitBackend backend{
        "sdl",            openWindow,        closeWindow,    applyWindowSettings, present,
        pollEvent,        nowMicros,         sleepMicros,    showCursor,          setMousePosition,
        getClipboardText, setClipboardText,  showMessageBox, setTextInputActive,  setTextInputArea,
        setIcon,          captureWindow,     openToolWindow, presentToolWindow,   closeToolWindow,
        displayBounds,    mainWindowRect,    fullScreenClientSize, openWithDefaultProgram,
    };
    return backend;
}

const KitBackend& kitActiveBackend() {
    static const KitBackend& chosen = [&]() -> const KitBackend& {
        const char* wanted = std::getenv("ZOKA_KIT_BACKEND");
        const std::string_view name = wanted ? wanted : "";
        if (name == "headless") return kitHeadlessBackend();
        if (name == "sdl") return kitSdlBackend();
        if (!name.empty()) std::fprintf(stderr, "ZOKA_KIT_BACKEND: unknown backend \"%s\"\n", wanted);
        // Only a desktop session counts as a display: on a bare console SDL could still open
        // the graphics card directly, which nobody would see.
        const bool desktop = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
        return desktop && videoReady() ? kitSdlBackend() : kitHeadlessBackend();
    }();
    return chosen;
}
