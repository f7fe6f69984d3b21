#include "base/debug_log.h"

#include <algorithm>

#include "catalogue/text_encoding.h"

DebugLog& debugLog() {
    static DebugLog log;
    return log;
}

void appendDebugLog(std::string_view utf8) {
    DebugLog& log = debugLog();
    // Every legacy code page a game can name keeps ASCII as it is: trace lines, mostly ASCII,
    // skip the conversion.
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) log.text += utf8;
    else log.text += utf8ToLegacy(utf8, dataLocaleName());
    log.changed = true;
}
