// System variables: numbered values of the running game (window and message layout, timers,
// volumes, key configuration, mouse, clock, screen mode) addressed as 9000000 + n. Most are
// fields of the store's Game_SystemState; the rest live in the run state, the input state,
// the player, the map, the sound manager, the kit or are computed when read.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <optional>

#include "variables/game_variables.h"
#include "variables/system_variables.h"
#include "variables/variable_effects.h"
#include "base/download_wait.h"
#include "gamedata/game_settings.h"
#include "kit/graphics.h"
#include "kit/input.h"
#include "kit/kit_core.h"
#include "kit/timing.h"
#include "system/game_ini.h"
#include "system/game_random.h"
#include "system/input_state.h"
#include "system/key_config.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"

namespace {

// Reads reach further than writes: 143 has a case that returns 0, while 139 to 142 fall to the
// default and read -1. A write to any number past 138 is dropped before the switch.
constexpr std::int32_t kLastReadable = 143;
constexpr std::int32_t kLastWritable = 138;
constexpr std::int32_t kRuntimeVersionNumber = 313;
// Seconds from 1970 to the end of the year 3000: the span the C runtime the games were made
// for converts. Outside it the clock reads -1 on every platform alike.
constexpr std::int64_t kLatestClockTime = 32535215999;

std::int32_t tileSize() {
    return startupState().tileSize;
}

std::int32_t screenScale() {
    // Held at 1 or more because the scale is also a divisor: screenSizeCode, the reads of 116 and
    // 117 and the -1 default of variable 4 all divide by it, and a stored 0 would crash them.
    return std::max(startupState().screenScale, 1);
}

std::int32_t low16(std::int32_t value) {
    // Keeps the low 16 bits and reads them as signed, so a large number wraps instead of stopping
    // at the edge: 70000 becomes 4464 and 40000 becomes -25536.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

std::int32_t fromEffect(const std::function<std::int32_t()>& effect, std::int32_t fallback) {
    // Calling an empty std::function throws, so a callback nobody has installed yields the
    // fallback instead.
    return effect ? effect() : fallback;
}

std::optional<std::tm> clockNow() {
    const Game_RunState& run = liveRunState();
    // The sum is made in 64 bits: the offset is whatever a script wrote to variable 83 and may be
    // near either end of the int range. With an offset of 3600 the clock runs one hour ahead.
    const std::int64_t seconds = std::int64_t{std::time(nullptr)} + run.systemValues[1];
    if (seconds < 0 || seconds > kLatestClockTime) return std::nullopt;
    const auto moment = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // Both calls return a null pointer when they cannot convert the time, which turns into false
    // here and then into an empty result. A value of 1 in systemValues[0] selects UTC, anything
    // else local time.
    const bool converted = run.systemValues[0] == 1 ? gmtime_r(&moment, &parts) : localtime_r(&moment, &parts);
    if (!converted) return std::nullopt;
    return parts;
}

std::int32_t clockValue(std::int32_t n) {
    // Each read asks the clock again, so a script that reads the hour, the minute and the second
    // one after another may get values from either side of a tick.
    const std::optional<std::tm> now = clockNow();
    if (!now) return -1;
    switch (n) {
        // tm_year counts from 1900 and tm_mon from 0, hence the two additions; the other parts are
        // returned as they stand.
        case 77: return now->tm_year + 1900;
        case 78: return now->tm_mon + 1;
        case 79: return now->tm_mday;
        case 80: return now->tm_hour;
        case 81: return now->tm_min;
        default: return now->tm_sec;
    }
}

std::int32_t daylightSaving() {
    // Takes the plain system time and the local zone: neither the offset of variable 83 nor the
    // UTC switch of variable 75 has an effect here.
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    // tm_isdst is negative when the library does not know, and that counts as 0 like a failed
    // conversion.
    return localtime_r(&now, &parts) && parts.tm_isdst > 0 ? 1 : 0;
}

std::int32_t screenSizeCode() {
    const StartupState& s = startupState();
    // The scale is divided out first, so the code names the unscaled size: a 640 x 480 screen at
    // scale 2 gives 320 x 240 and reads 0. A size that matches none of the three pairs reads -1.
    const std::int32_t w = s.screenWidth / screenScale(), h = s.screenHeight / screenScale();
    if (w == 320 && h == 240) return 0;
    if (w == 640 && h == 480) return 1;
    if (w == 800 && h == 600) return 2;
    return -1;
}

std::int32_t windowModeCode() {
    // A windowModeFlag of 0 means full screen, as writeWindowMode stores it, so it must be tested
    // before the maximised state, which only tells two windowed modes apart.
    if (playerSettings().windowModeFlag == 0) return 2;
    return kitIsWindowMaximized() ? 1 : 0;
}

std::int32_t speedModeIndex(std::int32_t value) {
    return std::clamp(value, 0, 2);
}

void writeSpeedMode(Game_SystemState& state, std::int32_t value) {
    // The store being written keeps the raw number, while the live state and the player's settings
    // get the clamped one. Writing 7 to a store that is not live leaves 7 there and sets the live
    // mode to 2; when the store is the live one, the assignment below replaces the 7 with 2.
    state.speedMode = value;
    const std::int32_t mode = speedModeIndex(value);
    Game_SystemState& live = liveSystemState();
    live.speedMode = mode;
    playerSettings().frameSkip = mode;
    // The index must be the clamped mode: the raw value may lie outside the table.
    live.speedFactor = static_cast<float>(kSpeedFactors[static_cast<std::size_t>(mode)]);
}

void assignKeyboardKey(KeyConfig& config, int slot, std::int32_t value) {
    // A keyboard slot is left as it is by 0. The writes of 55 to 57 do not come through here, so
    // there a 0 is passed on to assignKeyConfig.
    if (value == 0) return;
    // Out-of-range codes are refused there, with a report in test play.
    assignKeyConfig(value, slot, true, config);
}

// Scripts may write any number: a position scaled past the int range is held at its edge.
int scaledToWindow(std::int32_t position) {
    // The product is made in 64 bits and clamped before the cast; in 32 bits a position of
    // 2000000000 at scale 2 would overflow.
    return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{position} * screenScale(), INT32_MIN, INT32_MAX));
}

void writeMousePosition(bool horizontal, std::int32_t value) {
    // The input state holds unscaled game coordinates, while the kit is given scaled ones. The kit
    // call takes both axes at once, so the axis that does not change is sent again from the input
    // state.
    InputState& input = inputState();
    if (horizontal) {
        kitSetMousePosition(scaledToWindow(value), scaledToWindow(input.mouseY));
        // The last position is set along with the current one, so that comparing the two shows no
        // movement caused by this write.
        input.mouseX = input.lastMouseX = value;
    } else {
        kitSetMousePosition(scaledToWindow(input.mouseX), scaledToWindow(value));
        input.mouseY = input.lastMouseY = value;
    }
}

void writeMouseCursorVisible(Game_SystemState& state, std::int32_t value) {
    // The flag goes into the store being written, but the cursor on screen follows the live state
    // below, so a write to another store does not change what the player sees.
    state.mouseCursorVisible = value != 0 ? 1 : 0;
    // While the window is inactive, or the mouse's y is negative, the cursor is shown whatever the
    // setting says.
    const bool useSetting = kitIsWindowActive() && inputState().mouseY >= 0;
    kitShowMouseCursor(useSetting ? liveSystemState().mouseCursorVisible : 1);
}

void changeChannelVolume(SoundChannel channel, std::int32_t value) {
    // The play values belong to the running game, so they go to the live state whichever store was
    // written. Both copies are set before the callback runs, and the value is not limited here: a
    // negative one is stored and passed on as it is.
    Game_SystemState& live = liveSystemState();
    (channel == kChannelBgm ? live.bgmPlayValues : live.bgsPlayValues)[0] = value;
    liveRunState().soundValues2[static_cast<std::size_t>(channel)] = value;
    if (const auto& change = variableEffects().channelVolumeChanged) change(channel, value);
}

void changeMasterVolume(Game_SystemState& state, SoundChannel channel, std::int32_t value) {
    // Sound is touched only for the live store; another store just has its field changed. The
    // callback runs before the field is updated, so during the call the state still holds the old
    // volume. It receives the raw value, while the field never goes below 0.
    if (&state == &liveSystemState())
        if (const auto& change = variableEffects().masterVolumeChanged) change(channel, value);
    (channel == kChannelBgm ? state.bgmVolume : state.bgsVolume) = std::max(value, 0);
}

// The window takes s percent of the game screen, s at least 25 and at most what the desktop
// holds. The scale is set twice, first slightly off, so that the window really resizes even
// when the old scale equals the new one. A scale the kit cannot make (a tiny game on a huge
// desktop) changes nothing: a maximised window is not restored for a scale that never comes.
void writeWindowScale(std::int32_t value) {
    std::int32_t scale = std::max(value, 25);
    int desktopWidth = 0, desktopHeight = 0;
    // Without the callback both sizes stay 0 and the desktop limit below is skipped; the kit's own
    // maximum still applies.
    if (const auto& size = variableEffects().desktopSize) size(desktopWidth, desktopHeight);
    const StartupState& s = startupState();
    if (desktopWidth > 0 && desktopHeight > 0 && s.screenWidth > 0 && s.screenHeight > 0) {
        // Whole percent, rounded down, so the window never exceeds the desktop by a fraction. A
        // 640 x 480 screen on a 1920 x 1080 desktop fits 300 percent across and 225 down, so a
        // request for 500 becomes 225.
        const std::int64_t fitX = std::int64_t{desktopWidth} * 100 / s.screenWidth;
        const std::int64_t fitY = std::int64_t{desktopHeight} * 100 / s.screenHeight;
        scale = static_cast<std::int32_t>(std::min<std::int64_t>(scale, std::min(fitX, fitY)));
    }
    if (scale / 100.0 > kKitMaxWindowScale) return;
    kitSetWindowMaximized(false);
    kitSetWindowStyle(7);
    kitSetWindowScale(scale / 100.0 + 0.01);
    kitSetWindowStyle(7);
    kitSetWindowScale(scale / 100.0);
}

void setWindowScaleTwice(double scale) {
    // The style is set before each scale, not once for both; writeWindowScale keeps the same
    // order.
    kitSetWindowStyle(7);
    kitSetWindowScale(scale);
    kitSetWindowStyle(7);
    kitSetWindowScale(scale);
}

// 2 full screen, 1 a maximised window, 0 a normal window at its last scale (or at 1 when it
// comes from full screen or a maximised window, whose scale says nothing of the window the
// player had). Every image is made anew when the screen goes into or out of full screen, as
// after F11.
void writeWindowMode(std::int32_t value) {
    if (value < 0 || value > 2) return;
    // The old mode, the maximised state and the scale must be read before the first kit call,
    // because the switch below changes what they report, and the last line decides by them.
    const bool wasFullScreen = playerSettings().windowModeFlag == 0;
    const bool wasMaximized = kitIsWindowMaximized();
    const double oldScale = kitGetWindowScale();
    playerSettings().windowModeFlag = value == 2 ? 0 : 1;
    kitSetFullScreen(value == 2);
    kitSetDrawTarget(kKitBackBuffer);
    // Also true when full screen is asked for while already in it, so that write reloads the
    // images too. Going between a normal and a maximised window does not.
    if (value == 2 || wasFullScreen) {
        if (const auto& reload = variableEffects().reloadGraphics) reload();
    }
    if (value == 1) {
        kitSetWindowStyle(2);
        kitSetWindowMaximized(true);
    } else if (value == 0) {
        kitSetWindowMaximized(false);
    }
    kitShowMouseCursor(liveSystemState().mouseCursorVisible);
    // A window at scale 1.5 that is set to mode 0 again keeps 1.5; one that comes from full screen
    // gets 1.0. An old scale of 0.01 or less is taken as no usable scale and also gives 1.0.
    if (value == 0) setWindowScaleTwice(oldScale <= 0.01 || wasFullScreen || wasMaximized ? 1.0 : oldScale);
}

}  // namespace

// The view's top-left corner in pixels, folded into the map's width (height) so that a
// looping map reads the same position however often the view went round.
std::int32_t mapDisplayPosition(const MapDisplay& map, bool horizontal, std::int32_t tile) {
    const std::int64_t cells = horizontal ? map.width : map.height;
    // One full turn of the map in pixels. It is computed in 64 bits, as are the steps below, so
    // large maps do not overflow.
    const std::int64_t span = cells * tile;
    // No map loaded: nothing to divide by.
    if (span <= 0) return 0;
    // The display position is kept in quarters of a pixel, hence the division by 4;
    // writeMapDisplay multiplies by 4 again.
    std::int64_t p = (std::int64_t{horizontal ? map.displayX : map.displayY} / 4) % span;
    // A position past the limit is moved back by one turn. With 20 columns of 32 pixels the span
    // is 640 and the limit 320: a displayX of 2000 is 500 pixels, which is past 320 and reads
    // -140. The 10 and 7.5 are half of the 20 and 15 tiles that limitMapDisplay takes off a map
    // that does not loop.
    const double limit = horizontal ? double(cells - 10) * tile : (double(cells) - 7.5) * tile;
    while (double(p) > limit) p -= span;
    return static_cast<std::int32_t>(p);
}

// The position a script may set the view to, in pixels: inside the map unless it loops.
std::int32_t limitMapDisplay(const MapDisplay& map, bool horizontal, std::int32_t tile, std::int32_t value) {
    const std::int64_t t = tile;
    std::int64_t low = 0, high = 0;
    if (horizontal && map.loopX) {
        // On a looping map the range covers exactly one turn and matches the fold of
        // mapDisplayPosition: with 20 columns of 32 pixels it runs from -319 to 320, which is 640
        // positions. Changing one of the two functions alone would make a written position read
        // back as another.
        low = 1 - 10 * t;
        high = (std::int64_t{map.width} - 10) * t;
    } else if (horizontal) {
        high = (std::int64_t{map.width} - 20) * t;
        // A map narrower than 20 tiles has one possible position and the requested value is
        // ignored: 10 columns of 32 pixels always give -320.
        if (high < 0) return static_cast<std::int32_t>(high);
    } else if (map.loopY) {
        // The product is cut to a whole number before the 1 is taken off: tiles of 32 pixels give
        // -241.
        low = -static_cast<std::int64_t>(std::trunc(7.5 * t)) - 1;
        high = static_cast<std::int64_t>(std::trunc((double(map.height) - 7.5) * t + 1));
    } else {
        // The vertical limit is one pixel larger than the tiles alone would give: 20 rows of 32
        // pixels allow 0 to 161.
        high = (std::int64_t{map.height} - 15) * t + 1;
        if (high < 0) return static_cast<std::int32_t>(high);
    }
    // std::clamp needs its upper bound not to be below its lower one. A tile size of 0 on a map
    // that loops across would give 1 and 0, so the upper bound is raised to the lower.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, low, std::max(low, high)));
}

namespace {

MapDisplay currentMapDisplay() {
    const auto& display = variableEffects().mapDisplay;
    return display ? display() : MapDisplay{};
}

void writeMapDisplay(bool horizontal, std::int32_t value) {
    const MapDisplay map = currentMapDisplay();
    // Checked before the limit is worked out, since limitMapDisplay itself does not ask whether a
    // map is loaded.
    if ((horizontal ? map.width : map.height) <= 0) return;
    const auto& set = variableEffects().setMapDisplay;
    if (!set) return;
    const std::int32_t p = limitMapDisplay(map, horizontal, tileSize(), value);
    // Multiplied in 64 bits and brought back through an unsigned type, so an extreme position
    // wraps instead of being a signed overflow. A position of 100 is stored as 400 and reads as
    // 100 again.
    const auto quarter = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::int64_t{p} * 4));
    // The callback takes both axes, so the other one is handed back unrounded, exactly as it was
    // read.
    if (horizontal) set(quarter, map.displayY);
    else set(map.displayX, quarter);
}

// Variables the table marks read only, or that have no meaning (reading -1).
bool isReadOnly(std::int32_t n) {
    // Each number from 0 to 138 is either listed here or has a case in writeSystemVariable. To
    // make one writable, take it out of this list as well as adding the case, because the list is
    // tested first and the write would be dropped.
    switch (n) {
        case 12: case 13: case 20: case 24: case 31: case 32: case 34: case 35: case 38: case 39:
        case 49: case 50: case 51: case 58: case 69: case 70: case 76: case 77: case 78: case 79:
        case 80: case 81: case 82: case 84: case 85: case 86: case 92: case 93: case 94: case 99:
        case 103: case 106: case 107: case 108: case 109: case 111: case 112: case 113: case 114:
        case 115: case 116: case 117: case 118: case 119: case 121: case 124: case 126: case 128:
        case 133: case 136:
            return true;
        default: return false;
    }
}

}  // namespace

std::int32_t Game_Variables::readSystemVariable(std::int32_t n) {
    // The range is tested before the system state, so a number that does not exist reads -1 even
    // in a store without a state, where the others read 0.
    if (n < 0 || n > kLastReadable) return -1;
    if (!system) return 0;
    // Two states are in play: s belongs to this store and may be a different one from live, which
    // is that of the running game. Cases that use live, run, the kit or the callbacks give the
    // running game's value whichever store is asked.
    const Game_SystemState& s = *system;
    const Game_SystemState& live = liveSystemState();
    const Game_RunState& run = liveRunState();
    const VariableEffects& effects = variableEffects();
    switch (n) {
        case 0: return s.sysVar0;
        case 1: return s.messageLayout1;
        case 2: return s.messageLayout2;
        case 3: return s.choiceLayout1;
        case 4: return s.choiceLayout2;
        case 5: return s.sysVar5;
        case 6: return s.sysVar6;
        case 7: return s.choiceInitialCursor;
        case 8: return s.messageFontSize;
        case 9: return s.messageTextSpeed;
        case 10: return s.sysVar10;
        case 11: return s.pictureTextSpeed;
        case 12: return run.messageValue;
        case 13: return live.mainInterpreter.idle() ? 0 : 1;
        // The byte is read as signed, while the write keeps the low 8 bits: writing 200 reads back
        // as -56 and writing 300 as 44.
        case 14: return static_cast<std::int8_t>(s.sysVar14);
        case 15: return s.keyRepeatDelay;
        case 16: return s.keyRepeatInterval;
        case 17: return s.choiceSound1;
        case 18: return s.choiceSound2;
        case 19: return s.choiceSound3;
        case 20: return run.choiceResult;
        case 21: return live.sysVar21;
        case 22: return live.sysVar22;
        case 23: return live.sysVar23;
        case 24: return s.fileSynced;
        case 25: return s.lastSaveSlot;
        case 26: return s.sysVar26;
        case 27: return s.sysVar27;
        case 28: return s.sysVar28;
        case 29: return s.playTimeSeconds;
        case 30:
            // The milliseconds since secondStart, taken in 64 bits and held at 1999 when a second
            // has run on for longer.
            return static_cast<std::int32_t>(
                std::clamp<std::int64_t>(std::int64_t{kitGetTimeMs()} - run.secondStart, INT32_MIN, 1999));
        case 31: return s.framesPerSecond;
        case 32: return s.drawsPerSecond;
        case 33: return s.speedMode;
        case 35: return fromEffect(variableEffects().playerMoving, 0);
        case 36: return s.partySetting;
        case 37: return s.followerSpacing;
        case 39: return s.inputWaitState;
        case 40: return s.sysVar40;
        case 41: return s.sysVar41;
        case 42: return s.sysVar42;
        case 43: case 44: case 45: case 46: case 47: case 48:
            // The six numbers map to entries 0 to 5 of the status list.
            return downloadStatus()[static_cast<std::size_t>(n - 43)];
        case 49: return s.sysVar49;
        case 50: return s.sysVar50;
        case 51: return run.downloadValue;
        // The true and false tell the two sets of key slots apart, with slots 0 to 2 in each; the
        // writes of the same numbers use the same split.
        case 52: case 53: case 54: return keyConfigCode(n - 52, true, s.keyConfig);
        case 55: case 56: case 57: return keyConfigCode(n - 55, false, s.keyConfig);
        case 59: return s.sysVar59;
        case 60: return s.sysVar60;
        case 61: return s.fogImage;
        case 62: return s.fogSetting1;
        case 63: return s.fogSetting2;
        case 64: return s.fogBlend;
        case 65: return s.fogOpacity;
        case 66: return s.panoramaImage;
        case 67: return s.panoramaSetting1;
        case 68: return s.panoramaSetting2;
        case 69: return run.cursorClipAllowed;
        case 70: return run.cursorClipOn;
        case 71: return inputState().mouseX;
        case 72: return inputState().mouseY;
        case 73: return s.sysVar73;
        case 74: return s.mouseCursorVisible ? 1 : 0;
        case 75: return run.systemValues[0];
        case 76: return daylightSaving();
        case 77: case 78: case 79: case 80: case 81: case 82: return clockValue(n);
        case 83: return run.systemValues[1];
        case 84: return screenSizeCode();
        case 85: return kitIsHardwareRendering() ? 0 : 1;
        case 87: case 88: case 89: case 90: case 91: {
            const auto index = static_cast<std::size_t>(n - 87);
            // The list may hold fewer than five values; those it lacks read 0, and a write to them
            // is dropped rather than making the list grow.
            return index < s.partyValues.size() ? s.partyValues[index] : 0;
        }
        case 95: return live.bgmPlayValues[0];
        // Until a callback supplies the tempo it reads 100, and so does the frequency in 98.
        case 96: return fromEffect(effects.bgmTempo, 100);
        case 97: return live.bgsPlayValues[0];
        case 98: return fromEffect(effects.bgsFrequency, 100);
        case 100: return s.bgmVolume;
        case 101: return s.bgsVolume;
        case 102: return s.seVolume;
        case 104: return mapDisplayPosition(currentMapDisplay(), true, tileSize());
        case 105: return mapDisplayPosition(currentMapDisplay(), false, tileSize());
        case 108: return run.stepCount;
        case 110: return gameRandom(kRandomGet);
        case 111: return kitIsWindowActive() ? 1 : 0;
        case 112: return startupState().testPlay ? 1 : 0;
        case 113: case 114: case 143: return 0;
        case 115: return kRuntimeVersionNumber;
        case 116: return startupState().screenWidth / screenScale();
        case 117: return startupState().screenHeight / screenScale();
        case 118: return gameSettings().signedByte(kTileSizeSetting);
        case 119: return screenScale();
        case 120: return titleReturnReason;
        case 121: return s.tileDrawMode;
        case 122: return s.sysVar122;
        case 123: return s.sysVar123;
        case 125: return s.sysVar125;
        case 127: return s.sysVar127;
        case 129: return s.diagonalSpeedX;
        case 130: return s.diagonalSpeedY;
        case 131: return s.screenCenterOffsetX;
        case 132: return s.screenCenterOffsetY;
        case 134: return s.inputFlag1 ? 1 : 0;
        case 135: return s.inputFlag2 ? 1 : 0;
        // The small addition keeps the cut from losing a percent: 1.15 * 100 is slightly below 115
        // in floating point and would read 114, whereas with 0.001 added it is about 115.1 and
        // reads 115, the number that was written.
        case 137: return static_cast<std::int32_t>(std::trunc((kitGetWindowScale() + 0.001) * 100));
        case 138: return windowModeCode();
        default: return -1;
    }
}

void Game_Variables::writeSystemVariable(std::int32_t n, std::int32_t value) {
    if (n < 0 || n > kLastWritable || isReadOnly(n)) return;
    if (!system) {
        // The key configuration is the one value a store without a system state still sets.
        if (n >= 52 && n <= 54) assignKeyboardKey(liveSystemState().keyConfig, n - 52, value);
        return;
    }
    Game_SystemState& s = *system;
    Game_SystemState& live = liveSystemState();
    const VariableEffects& effects = variableEffects();
    const std::int32_t tile = tileSize();
    switch (n) {
        case 0: s.sysVar0 = value; return;
        // For variables 1 to 4 a written -1 asks for the default, worked out from the tile size or
        // the screen scale at that moment and stored as a plain number. With tiles of 32 pixels
        // the first three become 16, 304 and 320; the fourth is 170 at scale 1 and 85 at scale 2.
        // Later changes of size do not adjust them.
        case 1: s.messageLayout1 = value == -1 ? tile / 2 : value; return;
        case 2: s.messageLayout2 = value == -1 ? static_cast<std::int32_t>(std::trunc(tile * 9.5)) : value; return;
        case 3: s.choiceLayout1 = value == -1 ? tile * 10 : value; return;
        case 4: s.choiceLayout2 = value == -1 ? 170 / screenScale() : value; return;
        case 5: s.sysVar5 = static_cast<std::int16_t>(low16(value)); return;
        case 6: s.sysVar6 = static_cast<std::int16_t>(low16(value)); return;
        case 7: s.choiceInitialCursor = value; return;
        case 8: s.messageFontSize = value; return;
        case 9: s.messageTextSpeed = value; return;
        case 10: s.sysVar10 = value; return;
        case 11: s.pictureTextSpeed = value; return;
        case 14: s.sysVar14 = static_cast<std::uint8_t>(value); return;
        case 15: s.keyRepeatDelay = std::max(value, 1); return;
        case 16: s.keyRepeatInterval = std::max(value, 1); return;
        case 17: s.choiceSound1 = value; return;
        case 18: s.choiceSound2 = value; return;
        case 19: s.choiceSound3 = value; return;
        case 21: live.sysVar21 = value; return;
        case 22: live.sysVar22 = std::clamp(value, 0, 3); return;
        case 23: live.sysVar23 = std::max(value, 0); return;
        case 25: s.lastSaveSlot = value; return;
        case 26: case 27:
            // With game data older than version 230 the write is dropped without a report, though
            // both numbers can still be read.
            if (gameSettings().gameDataVersion() >= 230) (n == 26 ? s.sysVar26 : s.sysVar27) = value;
            return;
        case 28: s.sysVar28 = value; return;
        case 29: s.playTimeSeconds = value; return;
        case 30: s.millisecondsInSecond = value; return;
        case 33: writeSpeedMode(s, value); return;
        case 36: s.partySetting = static_cast<std::int16_t>(low16(value)); return;
        case 37: s.followerSpacing = static_cast<std::int16_t>(low16(value)); return;
        case 40: s.sysVar40 = static_cast<std::int16_t>(low16(value)); return;
        case 41: s.sysVar41 = static_cast<std::int16_t>(low16(value)); return;
        case 42: s.sysVar42 = std::clamp(value, 0, 3); return;
        case 43: case 44: case 45: case 46: case 47: case 48:
            // Of the six, only 48 reacts, and only to -1, which aborts the download; any other
            // write is ignored.
            if (const auto& abort = variableEffects().abortDownload; n == 48 && value == -1 && abort) abort();
            return;
        case 52: case 53: case 54: assignKeyboardKey(s.keyConfig, n - 52, value); return;
        case 55: case 56: case 57: assignKeyConfig(value, n - 55, false, s.keyConfig); return;
        case 59: s.sysVar59 = value; return;
        case 60: s.sysVar60 = value; return;
        case 61:
            // The number is stored first because the callback takes no arguments and can learn of
            // the new image only from the state. It is called even when the same number is written
            // again; the panorama in 66 works alike.
            s.fogImage = value;
            if (effects.fogImageChanged) effects.fogImageChanged();
            return;
        case 62: s.fogSetting1 = value; return;
        case 63: s.fogSetting2 = value; return;
        case 64: s.fogBlend = value; return;
        case 65: s.fogOpacity = value; return;
        case 66:
            s.panoramaImage = value;
            if (effects.panoramaImageChanged) effects.panoramaImageChanged();
            return;
        case 67: s.panoramaSetting1 = value; return;
        case 68: s.panoramaSetting2 = value; return;
        case 71: writeMousePosition(true, value); return;
        case 72: writeMousePosition(false, value); return;
        case 73: s.sysVar73 = value; return;
        case 74: writeMouseCursorVisible(s, value); return;
        // The clock's UTC switch and offset are what a script that writes them means to set:
        // 75 switches UTC on (1) or off (0, any other value is taken as the nearer of the two),
        // 83 sets the offset in seconds. Both belong to the run and are not saved.
        case 75: liveRunState().systemValues[0] = std::clamp(value, 0, 1); return;
        case 83: liveRunState().systemValues[1] = value; return;
        case 87: case 88: case 89: case 90: case 91: {
            const auto index = static_cast<std::size_t>(n - 87);
            if (index < s.partyValues.size()) s.partyValues[index] = value;
            return;
        }
        case 95: changeChannelVolume(kChannelBgm, value); return;
        case 96: if (effects.setBgmTempo) effects.setBgmTempo(value); return;
        case 97: changeChannelVolume(kChannelBgs, value); return;
        case 98: if (effects.setBgsFrequency) effects.setBgsFrequency(value); return;
        case 100: changeMasterVolume(s, kChannelBgm, value); return;
        case 101: changeMasterVolume(s, kChannelBgs, value); return;
        case 102: s.seVolume = value; return;
        case 104: case 105:
            // The view belongs to the running game, so a write to a store that is not the live one
            // must not move it.
            if (this == &liveVariables()) writeMapDisplay(n == 104, value);
            return;
        case 110: gameRandom(kRandomSet, value); return;
        case 120: titleReturnReason = std::clamp(value, 0, 2); return;
        case 122: s.sysVar122 = std::clamp(value, 0, 1); return;
        case 123: s.sysVar123 = std::clamp(value, 0, 1); return;
        case 125: {
            const std::int32_t fontValue = std::clamp(value, 1, 10);
            // Compared after clamping and before storing: writing 50 while the value is already 10
            // counts as no change and leaves the fonts alone.
            const bool changed = fontValue != s.sysVar125;
            s.sysVar125 = fontValue;
            // The cached fonts were made for the old value.
            if (const auto& reset = variableEffects().fontsChanged; changed && reset) reset();
            return;
        }
        case 127: s.sysVar127 = std::clamp(value, 0, 1); return;
        case 129: s.diagonalSpeedX = std::clamp(value, 0, 10000); return;
        case 130: s.diagonalSpeedY = std::clamp(value, 0, 10000); return;
        case 131: s.screenCenterOffsetX = std::clamp(value, -99999, 99999); return;
        case 132: s.screenCenterOffsetY = std::clamp(value, -99999, 99999); return;
        case 134: s.inputFlag1 = value >= 1 ? 1 : 0; return;
        case 135: s.inputFlag2 = value >= 1 ? 1 : 0; return;
        case 137: writeWindowScale(value); return;
        case 138: writeWindowMode(value); return;
        default: return;
    }
}
