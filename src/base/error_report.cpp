/*
 * Takes an error through flushing of saves, path shortening and the error log, then either to the
 * box on screen or straight to keepErrorReport. Other parts of the program are reached through the
 * hooks, each tested before its call, so an uninstalled one merely skips its step. Only
 * reportError depends on errorReportsActive; describeRunLocation asks the live interpreter first
 * and the shared run location second.
 */
#include "base/error_report.h"

#include "base/debug_log.h"
#include "base/error_log.h"
#include "base/file_utilities.h"
#include "base/run_location.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "kit/platform.h"

namespace {

// True only while showAndWait runs. The wait can lead back into reportError, which reads this to
// avoid opening a second box.
bool reportShowing = false;

// The message names files by their path below the program folder: the folder itself says
// nothing to the player.
void cutProgramFolder(ReportLines& lines) {
    const std::string folder = programFolder();
    if (folder.empty()) return;
    // A message may name a file in mid-sentence, so the first line is searched throughout and
    // loses the first match; the other two lose the folder only from their start.
    if (const std::size_t at = lines.line1.find(folder); at != std::string::npos) lines.line1.erase(at, folder.size());
    for (std::string* line : {&lines.line2, &lines.line3})
        if (line->starts_with(folder)) line->erase(0, folder.size());
}

std::string locationSuffix() {
    const RunLocation& at = runLocation();
    std::string suffix = " -->[";
    if (at.currentMapEventId != -1) suffix += formatText("MapEv%d/", at.currentMapEventId);
    if (at.currentCommonEventId != -1) suffix += formatText(translateText("ｺﾓﾝ%d/"), at.currentCommonEventId);
    suffix += formatText(translateText("%d行]"), at.currentLine);
    return suffix;
}

}  // namespace

ErrorReportHooks& errorReportHooks() {
    static ErrorReportHooks hooks;
    return hooks;
}

bool errorReportsActive() {
    const auto& active = errorReportHooks().active;
    return active && active();
}

void keepErrorReport(const ReportLines& lines) {
    appendDebugLog(lines.line1 + "\r\n" + lines.line2 + "\r\n" + lines.line3);
    if (const auto& keep = errorReportHooks().keepLastError) keep(lines.line1 + "\n" + lines.line2 + "\n" + lines.line3);
    appendDebugLog(locationSuffix() + "\r\n");
}

void reportError(std::string line1, std::string line2, std::string line3) {
    if (!errorReportsActive()) return;
    if (const auto& flush = errorReportHooks().flushDirtySaves) flush();
    ReportLines lines{std::move(line1), std::move(line2), std::move(line3)};
    cutProgramFolder(lines);
    appendErrorLogLines({lines.line1, lines.line2, lines.line3, kErrorLogSeparator});
    // A report raised from inside another one's wait (by the function keys, say) is kept but
    // not shown: the box on screen already waits for the player.
    const auto& show = errorReportHooks().showAndWait;
    // With no box installed the report is kept here too, since otherwise the box makes that call.
    if (reportShowing || !show) {
        keepErrorReport(lines);
        return;
    }
    reportShowing = true;
    show(lines);
    reportShowing = false;
}

std::string describeRunLocation() {
    std::string text = translateText("処理地点:【");
    const auto& runningCommand = errorReportHooks().runningCommand;
    std::optional<RunningCommand> running = runningCommand ? runningCommand() : std::nullopt;
    // Also reached when the hook is installed but has no running command; the callers then stay
    // empty.
    if (!running) {
        const RunLocation& at = runLocation();
        running = RunningCommand{at.currentMapEventId, at.currentCommonEventId, at.currentLine, {}};
    }
    if (running->mapEventId != -1) text += formatText(translateText("マップEv %d "), running->mapEventId);
    if (running->commonEventId != -1) text += formatText(translateText("コモンEv %d "), running->commonEventId);
    text += formatText(translateText("行 %d 】"), running->line);
    if (!running->callers.empty()) text += "       <=[ " + running->callers + " ]";
    return text;
}
