// The Download command: fetches a URL into a file under the game folder, or into a string
// variable, through the download job. The interpreter waits for the end when asked to.

#include "base/control_sequence.h"
#include "base/error_report.h"
#include "base/file_utilities.h"
#include "catalogue/text_encoding.h"
#include "catalogue/translate.h"
#include "gamedata/game_settings.h"
#include "net/download_job.h"
#include "system/event_interpreter.h"
#include "text/text_codes.h"

namespace {

// Option bits of the fourth argument.
constexpr std::int32_t kUrlAsUtf8 = 0x2;
// Applies to the URL's query part only; the POST text has its own bit, kEncodePost.
constexpr std::int32_t kEncodeQuery = 0x4;
constexpr std::int32_t kUsePost = 0x10;
constexpr std::int32_t kPostAsUtf8 = 0x20;
constexpr std::int32_t kEncodePost = 0x40;
constexpr std::int32_t kKeepReceivedText = 0x100;
// Bits of the second argument.
constexpr std::int32_t kTextOnly = 0x1;
constexpr std::int32_t kWaitForEnd = 0x2;

// Given as the result variable, this value ends the command before the path check and before a
// download starts.
constexpr std::int32_t kDoNothingTarget = -4;
// Both ends of this id range belong to it.
constexpr VariableId kThisCommonSelfFirst = 1600000;
constexpr VariableId kThisCommonSelfLast = 1699999;

// The text stays as it is only when the option bit is set and the game data is UTF-8 too; the bit
// alone changes nothing and the text is converted to the data locale's legacy encoding.
std::string legacyUnlessUtf8(const std::string& text, bool sendAsUtf8) {
    if (sendAsUtf8 && gameDataTextIsUtf8 == 1) return text;
    return utf8ToLegacy(text, dataLocaleName());
}

}  // namespace

// Returns true on every path, failures included; waiting for the end is arranged through
// downloadWait, not through the result.
bool EventInterpreter::cmdDownload() {
    const EventCommand* line = currentCommand();
    if (!line) return true;
    // Hides the member of the same name: this one yields 0 for a missing argument, and text below
    // yields an empty string, so short lines need no further checks.
    const auto argument = [&](std::size_t i) { return i < line->arguments.size() ? line->arguments[i] : 0; };
    const auto text = [&](std::size_t i) { return i < line->strings.size() ? line->strings[i] : std::string(); };
    // A line with fewer than four arguments has no option word and runs with every option off.
    const bool hasOptions = line->arguments.size() >= 4;
    const std::int32_t options = hasOptions ? line->arguments[3] : 0;

    // Value codes ("\v[1]") are replaced; layout codes stay as written.
    const auto expanded = [&](std::size_t i) { return expandTextCodes(text(i), mapEventId, mapId, commonEventId, true); };
    DownloadRequest request;
    request.url = legacyUnlessUtf8(expanded(0), options & kUrlAsUtf8);
    request.target = controlSequencesToText(expanded(1));
    request.textOnly = (argument(1) & kTextOnly) != 0;
    request.resultVariableId = argument(2);
    if (request.resultVariableId >= kThisCommonSelfFirst && request.resultVariableId <= kThisCommonSelfLast)
        request.resultVariableId = absoluteId(request.resultVariableId, false);
    request.convertResult = !((options & kKeepReceivedText) && gameDataTextIsUtf8 == 1);
    // Encoding comes after the conversion above, so it works on the bytes that will be sent. Only
    // what follows the first question mark is encoded: of "page?q=a b", "page?" is kept and "q=a
    // b" goes to urlEncode. A URL without a question mark is left alone.
    if (options & kEncodeQuery) {
        if (const std::size_t query = request.url.find('?'); query != std::string::npos)
            request.url = request.url.substr(0, query + 1) + urlEncode(request.url.substr(query + 1));
    }
    // The POST option needs a third string; without one the request keeps its default method.
    if ((options & kUsePost) && line->strings.size() >= 3) {
        request.usePost = true;
        request.postText = legacyUnlessUtf8(controlSequencesToText(expanded(2)), options & kPostAsUtf8);
        if (options & kEncodePost) request.postText = urlEncode(request.postText);
    }

    if (argument(2) == kDoNothingTarget) return true;
    if (!isSafeFilePath(request.target, 1)) {
        reportDownloadError(translateText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                    request.target, describeRunLocation());
        return true;
    }
    // The flag is shared between the request and this interpreter, and it must be in the request
    // before the start.
    if (argument(1) & kWaitForEnd) request.waitFlag = std::make_shared<std::int32_t>(0);
    // A refused start leaves before downloadWait is touched, so the interpreter does not wait for
    // a download that never began. The report shows the URL as written, with its codes not
    // replaced.
    if (!startDownload(request)) {
        reportDownloadError(translateText("前のインターネット接続が未終了です、以下のURLに接続できませんでした"), text(0), "");
        return true;
    }
    if (request.waitFlag) downloadWait.flag = request.waitFlag;
    return true;
}
