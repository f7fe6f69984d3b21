#pragma once
// The error report's side in the running game (base/error_report.h): whether a scene runs to
// show reports in, the box over the game screen that waits for the player, the last error kept
// in the run state, and the running interpreter the location names.

#include <string>

class EventInterpreter;

// Installs the report's hooks for the game's records; the live run state does it when it is
// first made.
void installErrorReportBox();

// The call chain through the interpreter: with upward set from it to the outermost caller
// (" <- " and CR LF between), else from the outermost caller down the first children
// (" -> " and CR LF between). Empty for no interpreter.
std::string describeCallChain(const EventInterpreter* interpreter, bool upward);
