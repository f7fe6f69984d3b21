#pragma once
// Compiled DatabaseOperation lines: one number cell of a database written from, or read into,
// a variable. The speed-up pass compiles the simple forms (compileDatabaseOperation); the run
// loop, and the database command for lines it is handed, carry them out with
// runFastDatabaseOperation.
//
// A compiled line: code FastDbWrite (250100) or FastDbRead (250101);
//   jumpTargets [0] 1, [1] the item's slot in a record's numbers, [2] the operator (0 =, 1 +=,
//               2 -=, 3 *=, 4 /=, 5 mod, 6 max, 7 min), [3] the direction (0 write, 1 read),
//               [4] 1 when the record was known to exist (no growth on a write);
//   operands    [0] the database cell (database, type, item; its record comes from [1]),
//               [1] the record number, [2] the value (a variable, written by a read).

#include <cstdint>

#include "events/compiled_draft.h"
#include "gamedata/event_command.h"

class EventInterpreter;

// Records a compiled write may create: a larger record number is refused with a report.
inline constexpr std::int64_t kMaxRecordsByFastWrite = 10000;

// Resolves the type, record and item names the line asks for (strings 1 to 3), then compiles
// the line when its form allows; otherwise it stays a DatabaseOperation line (with its names
// resolved). commonEvent is the index of the list's common event (for 1600000.. operands). The
// compiled parts go to `out`.
void compileDatabaseOperation(EventCommand& line, CompiledDraft& out, std::int32_t commonEvent);

// Turns a compiled line back into its DatabaseOperation form (the pass recompiles it).
void uncompileDatabaseOperation(EventCommand& line, CompiledDraft& out);

// Runs a compiled line (FastDbWrite or FastDbRead) for the interpreter; reports go out with its
// location. A line whose compiled parts are missing does nothing.
void runFastDatabaseOperation(const EventCommand& line);
