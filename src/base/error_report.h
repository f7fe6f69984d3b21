#pragma once
// The central error report. Errors found while a game runs are not fatal: the code that finds
// one reports it here with three lines (the message, a detail or the run location, and a
// usually empty third line). The report appends them to Game_ErrorLog.txt and the debug text,
// keeps them as the last error, shows them in a box over the game screen and waits for the
// player to acknowledge them; then the game goes on where it was.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The three lines of one report.
struct ReportLines {
    std::string line1, line2, line3;
};

// The command an interpreter runs now, as the report's location names it.
struct RunningCommand {
    std::int32_t mapEventId = -1;
    std::int32_t commonEventId = -1;
    std::int32_t line = 0;
    std::string callers;   // its callers from the nearest outward, empty when it has none
};

// What the report calls in other parts of the program, installed by them. The system state
// installs the first four together with the live run state (system/error_report_box.h): until
// that record exists no scene runs, so nothing is shown, and the location comes from
// runLocation() alone.
struct ErrorReportHooks {
    std::function<bool()> active;                                  // see errorReportsActive
    std::function<void(const ReportLines&)> showAndWait;          // the box over the game screen
    std::function<void(const std::string& text)> keepLastError;   // the last error's text
    std::function<std::optional<RunningCommand>()> runningCommand;
    std::function<void()> flushDirtySaves;      // writes save files changed before the error
    std::function<void()> handleFunctionKeys;   // F11 or F12 held during the wait
    std::function<void()> refreshDebugWindow;
};
ErrorReportHooks& errorReportHooks();

// Reports made while the game returns to the title, or while no scene runs (before the first
// restart block, and at the end), are dropped without a trace. A report made while one is on
// screen is logged and kept but not shown again.
void reportError(std::string line1, std::string line2, std::string line3);

// Whether a report made now is shown on screen.
bool errorReportsActive();

// A report's lines into the debug text and the last error, with the run location after them:
// the box calls it once it is drawn, and a report made while another one is shown is kept
// this way alone.
void keepErrorReport(const ReportLines& lines);

// "処理地点:【...】": the running interpreter's map event, common event and line, followed by
// the chain of its callers.
std::string describeRunLocation();
