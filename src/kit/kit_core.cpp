/*
 * Keeps one shared KitState and passes what it records to the backend that owns the window. Window
 * setters write the state first and reach the backend only once kitInitialize has opened the
 * window, so earlier settings wait in the state until then. After that a program alternates
 * kitPumpMessages, which turns backend events into input state and the closed flag, with
 * kitPresentFrame, which shows the back buffer and counts the frame. The pump compares that count
 * with the limit read at start-up. kitShutdown releases the modules and the window but leaves the
 * window settings for a next kitInitialize.
 */
#include "kit/kit_core.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kit/blend_cache.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/kit_state.h"
#include "kit/image_store.h"
#include "kit/movie/movie_codec.h"
#include "kit/movie/movie_worker.h"
#include "kit/sound.h"
#include "kit/timing.h"

KitState& kitState() {
    static KitState state;
    return state;
}

// The choice is made once and the pointer kept; kitShutdown does not clear it, so a later
// kitInitialize runs on the same backend.
const KitBackend& kitBackend() {
    KitState& s = kitState();
    if (!s.backend) s.backend = &kitActiveBackend();
    return *s.backend;
}

// Sizes from 1 to 8192 a side are accepted, and a refused size changes nothing. With the window
// open the back buffer is replaced by a blank one, so the picture has to be drawn again. A mask
// layer keeps its old size until kitCreateMaskLayer is called again.
int kitSetScreenMode(int width, int height, int /*colorDepth*/, int /*refreshRate*/) {
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return -1;
    KitState& s = kitState();
    s.window.width = width;
    s.window.height = height;
    if (s.initialized) {
        s.backBuffer = KitSurface(width, height, 0xFF000000);
        kitBackend().applyWindowSettings(s.window);
    }
    return 0;
}

namespace {

// Hands the whole settings record over, not just the field that changed. Before kitInitialize
// there is no window to touch and the stored value is enough, so that counts as success too.
int applyWindow() {
    KitState& s = kitState();
    if (s.initialized) kitBackend().applyWindowSettings(s.window);
    return 0;
}

}  // namespace

// Setting a title costs the window system a round trip; the same title again changes nothing.
int kitSetWindowTitle(std::string_view title) {
    KitState& s = kitState();
    if (s.window.title == title) return 0;
    s.window.title = std::string(title);
    return applyWindow();
}

int kitSetWindowScale(double scale) {
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // along with zero and negative scales.
    if (!(scale > 0.0) || scale > kKitMaxWindowScale) return -1;
    kitState().window.scale = scale;
    return applyWindow();
}

double kitGetWindowScale() { return kitState().window.scale; }

// The style lives outside the window settings the backend receives, so it is recorded without a
// call to applyWindow.
int kitSetWindowStyle(int style) {
    kitState().windowStyle = style;
    return 0;
}

int kitSetFullScreen(bool fullScreen) {
    kitState().window.fullScreen = fullScreen;
    return applyWindow();
}

bool kitIsFullScreen() { return kitState().window.fullScreen; }

int kitSetWindowMaximized(bool maximized) {
    kitState().window.maximized = maximized;
    return applyWindow();
}

bool kitIsWindowMaximized() { return kitState().window.maximized; }

namespace {

// The program's icon, drawn here rather than shipped as a file: a rounded dark-blue tile with a
// light diamond, 32 x 32.
KitSurface programIcon() {
    constexpr int kSize = 32;
    KitSurface icon(kSize, kSize, 0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int cx = std::min(x, kSize - 1 - x), cy = std::min(y, kSize - 1 - y);
            // cx and cy are distances to the nearest edge, so one test serves all four corners. It
            // leaves five pixels transparent in each: (0,0), (0,1), (1,0), (0,2) and (2,0). At
            // (1,1) the sum is 4 + 4 = 8, not above 9, so the tile begins there.
            const bool corner = cx < 3 && cy < 3 && (3 - cx) * (3 - cx) + (3 - cy) * (3 - cy) > 9;
            if (corner) continue;
            // Doubling the coordinates puts the centre between pixels 15 and 16 without fractions.
            // On row 15 the vertical part is 1, leaving less than 23 for the horizontal one:
            // columns 5 to 26 are light.
            const bool diamond = std::abs(x * 2 + 1 - kSize) + std::abs(y * 2 + 1 - kSize) < kSize - 8;
            icon.at(x, y) = diamond ? 0xFFF0E6C8 : 0xFF283C78;
        }
    return icon;
}

}  // namespace

// The icon comes from the executable's resources on the original platform; here every
// resource number gets the program's one icon.
int kitSetWindowIcon(int /*iconId*/) {
    KitState& s = kitState();
    // Remembered so that kitInitialize can set the icon when this call comes before the window
    // exists.
    s.iconSet = true;
    if (s.initialized) kitBackend().setIcon(programIcon());
    return 0;
}

int kitSetWindowPosition(int x, int y) {
    kitState().windowX = x;
    kitState().windowY = y;
    return 0;
}

// Either pointer may be null when only one coordinate is wanted.
int kitGetMainWindowPosition(int* x, int* y) {
    if (x) *x = kitState().windowX;
    if (y) *y = kitState().windowY;
    return 0;
}

int kitAllowWindowResize(int, int) { return 0; }
int kitSelectDisplay(int) { return 0; }

int kitShowMouseCursor(int visible) {
    KitState& s = kitState();
    s.cursorVisible = visible != 0;
    if (s.initialized) kitBackend().showCursor(s.cursorVisible);
    return 0;
}

int kitClipCursor(int on) {
    KitState& s = kitState();
    // Both sides are compared as on or off, so going from 1 to 2 is no change and costs no backend
    // call.
    if (s.window.cursorClipped == (on != 0)) return 0;
    s.window.cursorClipped = on != 0;
    return applyWindow();
}

bool kitIsCursorClipped() { return kitState().window.cursorClipped; }

int kitSetRunWhenInactive(int run) {
    kitState().runWhenInactive = run != 0;
    return 0;
}

bool kitGetRunWhenInactive() { return kitState().runWhenInactive; }

bool kitIsWindowActive() { return kitState().active; }

int kitUseHardwareRendering(int use) {
    kitState().hardwareRendering = use != 0;
    return 0;
}
int kitAllowDirect3D11(int) { return 0; }
int kitAllowPaletteImages(int) { return 0; }
int kitSelectGraphicsBackend(int) { return 0; }
int kitSetFullScreenFilter(int, int) { return 0; }
int kitUseDirectInput(int) { return 0; }
bool kitIsHardwareRendering() { return kitState().hardwareRendering; }

namespace {

// -1 when the setting is there but makes no sense.
std::int64_t maxFramesSetting(const KitBackend& backend) {
    const char* text = std::getenv("ZOKA_MAX_FRAMES");
    // An empty variable counts as unset.
    if (!text || !*text) return std::string_view(backend.name) == "headless" ? 300 : 0;
    std::int64_t frames = 0;
    const char* end = text + std::strlen(text);
    auto [stop, ec] = std::from_chars(text, end, frames);
    // The whole text must be a number: "12x" stops before the end, "-5" parses but is negative,
    // and a value too large for 64 bits sets ec. All three give -1, which kitInitialize refuses.
    return ec == std::errc{} && stop == end && frames >= 0 ? frames : -1;
}

}  // namespace

int kitInitialize() {
    KitState& s = kitState();
    if (s.initialized) return 0;
    const KitBackend& backend = kitBackend();
    // The limit is checked before the window opens, so a bad setting fails with nothing to undo.
    s.maxFrames = maxFramesSetting(backend);
    if (s.maxFrames < 0) {
        std::fprintf(stderr, "ZOKA_MAX_FRAMES must be a number of frames\n");
        return -1;
    }
    if (!backend.openWindow(s.window)) return -1;
    s.backBuffer = KitSurface(s.window.width, s.window.height, 0xFF000000);
    s.initialized = true;
    kitOpenAudio();
    s.closed = false;
    s.active = true;
    s.presentedFrames = 0;
    s.input = {};
    // The cursor and icon setters skip the backend while no window is open; their stored wishes
    // are applied here.
    backend.showCursor(s.cursorVisible);
    if (s.iconSet) backend.setIcon(programIcon());
    kitMovieModuleMayLoad();
    return 0;
}

int kitShutdown() {
    // Runs ahead of the initialized check, so it happens even when the kit was never opened or is
    // already shut down.
    kitFinishMoviePreparation();
    KitState& s = kitState();
    if (!s.initialized) return 0;
    kitCloseAllToolWindows();
    kitReleaseGraphics();
    kitFinishMovieWorkers();
    kitFinishMovieCounts();
    kitReleaseText();
    kitCloseAudio();
    kitBackend().closeWindow();
    // Cleared only after the modules and the window are gone. The restore callback is dropped as
    // well, so a program that opens the kit again must set it again.
    s.initialized = false;
    s.backBuffer = {};
    s.restoreCallback = nullptr;
    s.restorePending = false;
    return 0;
}

bool kitIsInitialized() { return kitState().initialized; }

void kitSetRestoreCallback(std::function<void()> callback) { kitState().restoreCallback = std::move(callback); }

const char* kitBackendName() { return kitBackend().name; }

int kitPumpMessages() {
    KitState& s = kitState();
    if (!s.initialized || s.closed) return -1;
    // Has to come before the new events: a finger that goes down and up within this pump then
    // stays listed for the coming frame.
    kitForgetLiftedTouches(s);
    KitEvent event;
    // The queue is drained even after a close event; the closed flag is looked at when the loop is
    // done.
    while (kitBackend().pollEvent(event)) {
        if (event.window != 0) kitDeliverToolWindowEvent(event);
        else kitApplyEvent(s, event);
        if (!s.initialized) return -1;   // a handler may have ended the kit
    }
    if (s.restorePending) {
        // Cleared before the call, so a reset noted while the callback runs is kept for the next
        // pump.
        s.restorePending = false;
        if (s.restoreCallback) s.restoreCallback();
        if (!s.initialized) return -1;
    }
    // With a limit of 300, the first pump after the 300th present reports the close. Resetting the
    // flag through kitIsCloseRequested does not lift the limit, since the next pump sets it again.
    if (s.maxFrames > 0 && s.presentedFrames >= s.maxFrames) s.closed = true;
    return s.closed ? -1 : 0;
}

bool kitIsCloseRequested(int reset) {
    KitState& s = kitState();
    const bool closed = s.closed;
    if (reset) s.closed = false;
    return closed;
}

int kitPresentFrame() {
    KitState& s = kitState();
    if (!s.initialized) return -1;
    kitBackend().present(s.backBuffer);
    // Headless, the mix advances by the frames presented: 1/60 s of sound per frame.
    kitAudioFramePresented();
    kitStartBlendCacheFrame();
    ++s.presentedFrames;
    return 0;
}

std::int64_t kitPresentedFrameCount() { return kitState().presentedFrames; }

// Before kitInitialize the backend is not asked and out stays as it was.
bool kitCaptureWindow(KitSurface& out) {
    return kitState().initialized && kitBackend().captureWindow(out);
}

int kitEnableLog(int enable) {
    kitState().logEnabled = enable != 0;
    return 0;
}

int kitLogLine(std::string_view text) {
    KitState& s = kitState();
    if (!s.logEnabled) return 0;
    s.log.emplace_back(text);
    // A string_view need not end in a zero byte, hence the explicit length. The line break is
    // added only when the text lacks one; the stored copy keeps the text as given.
    std::fprintf(stderr, "[kit %8d ms] %.*s%s", kitGetTimeMs(), static_cast<int>(text.size()), text.data(),
                 text.ends_with('\n') ? "" : "\n");
    return 0;
}

int kitSetCharCodeFormat(int codePage) { return codePage == 65001 ? 0 : -1; }

// Translates the public kind into the backend's own; whatever is neither Ok nor OkCancel becomes
// YesNo.
bool kitShowMessageBox(std::string_view title, std::string_view text, KitMessageBox kind) {
    KitMessageBoxKind k = kind == KitMessageBox::Ok         ? KitMessageBoxKind::Ok
                          : kind == KitMessageBox::OkCancel ? KitMessageBoxKind::OkCancel
                                                            : KitMessageBoxKind::YesNo;
    return kitBackend().showMessageBox(std::string(title), std::string(text), k);
}

std::string kitGetClipboardText() { return kitBackend().getClipboardText(); }

int kitSetClipboardText(std::string_view text) {
    return kitBackend().setClipboardText(std::string(text)) ? 0 : -1;
}
