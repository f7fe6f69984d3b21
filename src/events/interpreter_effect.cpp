// The effect command: effects on a range of pictures, on one map character, the map zoom and
// the screen mask.

#include <algorithm>
#include <cstdio>

#include "base/debug_log.h"
#include "base/file_utilities.h"
#include "catalogue/translate.h"
#include "map/game_event.h"
#include "map/game_map.h"
#include "picture/picture_effects.h"
#include "picture/picture_list.h"
#include "system/event_interpreter.h"
#include "system/system_state.h"
#include "text/text_codes.h"
#include "variables/picture_watch.h"

namespace {

// The target kind, held in the low four bits of the line's second argument.
enum EffectTarget : std::int32_t { kPictures = 0, kCharacter = 1, kMapZoom = 2, kScreenMask = 3 };

// One debug-log line for every watched picture number the effect touches.
void logWatchedPictures(std::int32_t from, std::int32_t to) {
    // Nothing is logged unless the debug window is open and at least one picture is watched.
    if (!pictureSettings().debugWindowOpen || pictureWatchList().empty()) return;
    const RunLocation& at = runLocation();
    for (const auto& [number, unused] : pictureWatchList()) {
        // Both ends count, and the caller must pass them in ascending order.
        if (number < from || number > to) continue;
        char buffer[512];
        // The size limit cuts an overlong translated text instead of overrunning the buffer. The
        // result is copied into the line before the buffer is used again.
        std::snprintf(buffer, sizeof buffer, translateText("# PictureWatch=> %d <%s>"), number, translateText("Effect"));
        std::string line = buffer;
        line += "\r\n     -->[";
        // An id of -1 means there is no such event in the run location, and its part of the log
        // line is left out.
        if (at.currentMapEventId != -1) line += "MapEv" + std::to_string(at.currentMapEventId) + "/";
        if (at.currentCommonEventId != -1) {
            std::snprintf(buffer, sizeof buffer, translateText("ｺﾓﾝ%d/"), at.currentCommonEventId);
            line += buffer;
        }
        std::snprintf(buffer, sizeof buffer, translateText("%d行]"), at.currentLine);
        appendDebugLog(line + buffer + "\r\n");
    }
}

// A running zoom stops where it is: its value now becomes the start of the next one.
std::int32_t frozen(std::int32_t target, std::int32_t start, std::int32_t remaining, std::int32_t duration) {
    // Going from 100 to 200 over 20 frames with 5 remaining gives 200 - 100 * 5 / 20 = 175. With
    // nothing remaining the result is the target itself, and the lower limit of 1 on the duration
    // avoids a division by zero.
    const std::int64_t value =
        std::int64_t{target} - (std::int64_t{target} - start) * remaining / std::max(duration, 1);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

bool EventInterpreter::cmdEffect() {
    const EventCommand* line = currentCommand();
    if (!line) return true;
    const std::vector<std::int32_t>& args = line->arguments;
    // The stored value, or 0 when the line is too short; number passes the same value through
    // readNumber.
    auto raw = [&](std::size_t n) { return n < args.size() ? args[n] : 0; };
    auto number = [&](std::size_t n) { return readNumber(raw(n)); };
    // One word carries both choices: 0x21 gives kind 1 in the low four bits and effect 2 in the
    // eight bits above them.
    const std::int32_t kind = raw(1) & 15;
    const std::int32_t effect = (raw(1) >> 4) & 0xFF;

    switch (kind) {
        case kPictures: {
            // Reading an operand can draw a random number, so the order of these reads matters.
            // Separate declarations fix it, which the arguments of a single call would not.
            const std::int32_t first = number(3), last = number(4), frames = number(2);
            const std::int32_t p3 = number(7), p2 = number(6), p1 = number(5);
            // The two ends may be given in either order: 8 and 3 cover pictures 3 to 8.
            const std::int32_t from = std::min(first, last), to = std::max(first, last);
            applyPictureEffectInRange(from, to, effect, p1, p2, p3, frames);
            logWatchedPictures(from, to);
            return true;
        }
        case kCharacter:
            effectOnCharacter(effect);
            return true;
        case kMapZoom: {
            // The map zoom has only effect 0; other numbers leave the running zoom untouched.
            if (effect != 0) return true;
            const std::int32_t percent = std::max(number(7), 1), frames = number(2);
            const std::int32_t x = number(5), y = number(6);
            MapZoom& zoom = liveMap().zoom;
            // The current state must be worked out before the targets, remaining and duration are
            // overwritten below, since frozen needs the old values.
            zoom.startPercent = frozen(zoom.targetPercent, zoom.startPercent, zoom.remaining, zoom.duration);
            // From exactly 100 percent the centre starts at the new point at once; from another
            // percentage it moves on from where it is now.
            if (zoom.startPercent == 100) {
                zoom.startCentreX = x, zoom.startCentreY = y;
            } else {
                zoom.startCentreX = frozen(zoom.targetCentreX, zoom.startCentreX, zoom.remaining, zoom.duration);
                zoom.startCentreY = frozen(zoom.targetCentreY, zoom.startCentreY, zoom.remaining, zoom.duration);
            }
            zoom.targetCentreX = x, zoom.targetCentreY = y, zoom.targetPercent = percent;
            // Zero frames leave nothing remaining, so a later freeze takes the target values as
            // the current ones.
            zoom.duration = zoom.remaining = frames;
            return true;
        }
        case kScreenMask:
            effectOnScreenMask(effect);
            return true;
        default:
            return true;
    }
}

// Expects a current line and does not check for one; cmdEffect has done so before it calls.
void EventInterpreter::effectOnScreenMask(std::int32_t effect) {
    const EventCommand* line = currentCommand();
    const std::vector<std::int32_t>& args = line->arguments;
    auto raw = [&](std::size_t n) { return n < args.size() ? args[n] : 0; };
    auto number = [&](std::size_t n) { return readNumber(raw(n)); };
    Game_ScreenMask& mask = liveScreenMask();
    switch (effect) {
        case 0:
            // Effect 0 undoes everything: the picture effect that case 2 gives to a chosen range
            // goes to nearly the whole number range, then the mask itself is cleared.
            applyPictureEffectInRange(-2147483647, 2147483646, 1002, 0, 0, 0, 0);
            mask.clear();
            return;
        case 1:
        case 2: {
            const std::int32_t a = number(3), b = number(4);
            applyPictureEffectInRange(std::min(a, b), std::max(a, b), effect == 1 ? 1001 : 1002, 0, 0, 0, 0);
            return;
        }
        case 3:
        case 4:
            // Effect 3 passes 0 and effect 4 passes 1.
            mask.fill(effect - 3);
            return;
        case 5:
        case 6: {
            // y is read before x, which counts when the operands are random.
            const std::int32_t y = number(6), x = number(5);
            const std::string name = expandTextCodes(line->strings.empty() ? std::string() : line->strings[0],
                                                     mapEventId, mapId, commonEventId, true);
            // Mask images are read from inside the game folder only.
            if (!isSafeFilePath(name, 1)) return;
            // Effects 5 and 6 become 0 and 1. The seventh argument is passed as stored, not read
            // as a variable.
            mask.drawMaskImage(x, y, effect - 5, raw(7), name);
            return;
        }
        case 7:
        case 8: {
            const std::int32_t a = number(3), b = number(4);
            // The range may include negative references to the player, followers and this event;
            // effect 7 sets the flag and effect 8 removes it.
            setCharacterMaskFlags(std::min(a, b), std::max(a, b), effect == 7);
            return;
        }
        case 9:
        case 10:
            liveSystemState().effectValue = effect == 9 ? 1 : 0;
            return;
        default:
            return;
    }
}
