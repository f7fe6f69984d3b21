#pragma once
// The central error report. Errors found while a game runs are not fatal: the code that finds
// one reports it here with three lines (the message, a detail or the run location, and a
// usually empty third line). The report appends them to Game_ErrorLog.txt and the debug text,
// keeps them as the last error, shows them in a box over the game screen and waits for the
// player to acknowledge them; then the game goes on where it was.

#include <functional>
#include <string>

class EventInterpreter;

// What the report calls in other parts of the program, installed by them.
struct ErrorReportHooks {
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

// "処理地点:【...】": the running interpreter's map event, common event and line, followed by
// the chain of its callers.
std::string describeRunLocation();
// The call chain through the interpreter: with upward set from it to the outermost caller
// (" <- " and CR LF between), else from the outermost caller down the first children
// (" -> " and CR LF between). Empty for no interpreter.
std::string describeCallChain(const EventInterpreter* interpreter, bool upward);
