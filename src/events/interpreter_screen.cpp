// The colour tone command (a timed tone change or a flash of the whole screen) and the debug
// text command (the debug window's log, a message box, and the picture and variable watches).

#include <algorithm>

#include "base/debug_log.h"
#include "base/error_report.h"
#include "base/file_utilities.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "gamedata/control_text.h"
#include "kit/kit_core.h"
#include "system/event_interpreter.h"
#include "system/system_state.h"
#include "text/text_codes.h"
#include "variables/picture_watch.h"
#include "variables/variable_effects.h"

namespace {

constexpr std::int32_t kFlash = 0x1000000;

// Percent (100 unchanged) to a tone channel: 0 gives -255, 200 gives 255.
std::int16_t toneChannel(std::int32_t percent) {
    const std::int64_t c = (std::int64_t{percent} - 100) * 255 / 100;
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(c, INT16_MIN, INT16_MAX));
}

std::int16_t frameCount(std::int32_t frames) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(std::int64_t{frames} + 1, INT16_MIN, INT16_MAX));
}

// "ON=" starts watching, "OFF=" or neither stops; the number follows, expanded first.
struct WatchSwitch {
    bool on = false;
    std::int32_t number = 0;
};

WatchSwitch readWatchSwitch(std::string_view rest, const EventInterpreter& in) {
    WatchSwitch result;
    if (rest.starts_with("ON=")) {
        result.on = true;
        rest.remove_prefix(3);
    } else if (rest.starts_with("OFF=")) {
        rest.remove_prefix(4);
    }
    const std::string number = expandTextCodes(std::string(rest), in.mapEventId, in.mapId, in.commonEventId);
    result.number = readDecimalPrefix(number);
    return result;
}

void logLine(const std::string& text) {
    if (!debugLog().open) return;
    appendDebugLog(text);
    appendDebugLog("\r\n");
}

}  // namespace

void EventInterpreter::cmdColorTone() {
    const EventCommand* line = currentCommand();
    if (!line) return;
    const std::size_t count = line->arguments.size();
    const std::int32_t flags = argument(1);
    const std::int32_t frames = readNumber(argument(2));
    std::int32_t percent[3] = {flags & 0xFF, (flags >> 8) & 0xFF, (flags >> 16) & 0xFF};
    // The long form gives the channels as operands; a line too short for all three leaves the
    // missing ones unchanged (100 %).
    if (count > 3)
        for (std::size_t c = 0; c < 3; ++c) percent[c] = 3 + c < count ? readNumber(line->arguments[3 + c]) : 100;
    ScreenTone& tone = liveSystemState().tone;
    if (flags & kFlash) {
        for (std::size_t c = 0; c < 3; ++c) tone.flash[c] = static_cast<std::int16_t>(toneChannel(percent[c]) + 255);
        tone.flashLeft = tone.flashLength = frameCount(frames);
    } else {
        tone.remaining = tone.total = frameCount(frames);
        tone.start = tone.current;
        for (std::size_t c = 0; c < 3; ++c) tone.target[c] = toneChannel(percent[c]);
    }
}

void EventInterpreter::cmdDebugText() {
    const std::string& text = stringArgument(0);
    constexpr std::string_view kMessageBox = "MessageBox:", kPictureWatch = "PictureWatch:", kValueWatch = "ValWatch:";
    if (text.starts_with(kMessageBox)) {
        kitShowMessageBox("Message", expandTextCodes(text.substr(kMessageBox.size()), mapEventId, mapId, commonEventId));
    } else if (text.starts_with(kPictureWatch)) {
        const WatchSwitch watch = readWatchSwitch(std::string_view(text).substr(kPictureWatch.size()), *this);
        if (watch.on)
            pictureWatchList()[watch.number] = 1;
        else
            pictureWatchList().erase(watch.number);
        logLine(formatText(translateText(watch.on ? "# 開始 ﾋﾟｸﾁｬ番号監視 %d" : "# 終了 ﾋﾟｸﾁｬ番号監視 %d"), watch.number));
        debugLog().changed = true;
        return;
    } else if (text.starts_with(kValueWatch)) {
        const WatchSwitch watch = readWatchSwitch(std::string_view(text).substr(kValueWatch.size()), *this);
        if (watch.number >= 1100000 && watch.number <= 1199999 && mapEventId == -1) {
            reportVariableError(formatText(translateText("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"), watch.number),
                                describeRunLocation(), "");
            return;
        }
        const VariableId id = absoluteId(watch.number, true);
        if (watch.on)
            valueWatchList().insert(id);
        else
            valueWatchList().erase(id);
        logLine(formatText(translateText(watch.on ? "# 開始 変数監視=> %d" : "# 停止 変数監視=> %d"), id));
        debugLog().changed = true;
        return;
    }
    // A log text (and a message box's text after the box): only while the debug window is
    // open, so that a closed window costs nothing, not even the expansion.
    if (!debugLog().open) return;
    const std::string expanded =
        replaceAll(expandTextCodes(text, mapEventId, mapId, commonEventId), "\n", "\r\n");
    const RunLocation& at = runLocation();
    std::string suffix = " -->[";
    if (at.currentMapEventId != -1) suffix += formatText("MapEv%d/", at.currentMapEventId);
    if (at.currentCommonEventId != -1) suffix += formatText(translateText("ｺﾓﾝ%d/"), at.currentCommonEventId);
    suffix += formatText(translateText("%d行]"), at.currentLine);
    appendDebugLog(controlTextToPlain(expanded));
    appendDebugLog(suffix + "\r\n");
    debugLog().changed = true;
}
