/*
 * Collects debug text in one shared log, converted from UTF-8 to the legacy encoding.
 */
#include "shell/debug_log.h"

#include "gamedata/text_encoding.h"

DebugLog& debugLog() {
    static DebugLog log;
    return log;
}

void appendDebugLog(std::string_view utf8) {
    DebugLog& log = debugLog();
    log.text += utf8ToLegacy(utf8, dataLocaleName());
    log.changed = true;
}
