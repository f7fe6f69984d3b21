#pragma once
// One line of an event script, as map pages and common events store it:
//   argument count n (signed byte, 0-127), n int32 arguments (the command code first),
//   indent (u8), string count m (signed byte, 0-127), m strings (int32 byte count with the
//   NUL, then the bytes; legacy texts are converted to UTF-8), route flag (signed byte: 1 or
//   more means a move route follows), then the route when there is one.

#include <cstdint>
#include <string>
#include <vector>

#include "gamedata/move_route.h"

class DataFileStream;

// One operand of a line the common-event speed-up pass has compiled. It is one of three:
//   Cell          a number cell of the variable store, by address (the store keeps these cells
//                 in place between passes, and the pass runs again whenever it is rebuilt);
//   Literal       a number held by value, so that copies of the line need nothing else;
//   DatabaseCell  a database cell by (database, type, record, item), looked up with bounds
//                 checks whenever the line runs: records move whenever a type grows or shrinks.
// `id` keeps the VariableId the operand was compiled from.
struct CompiledOperand {
    enum class Kind : std::uint8_t { Literal, Cell, DatabaseCell };
    Kind kind = Kind::Literal;
    std::uint8_t database = 0;   // DatabaseCell: 0 the changeable, 1 the system, 2 the user database
    std::int32_t value = 0;      // Literal
    std::int32_t* cell = nullptr;
    std::int32_t type = 0, record = 0, item = 0;
    std::int32_t id = 0;

    bool operator==(const CompiledOperand&) const = default;
};

struct EventCommand {
    std::vector<std::int32_t> arguments{0};  // arguments[0] is the command code
    std::uint8_t indent = 0;
    std::vector<std::string> strings;
    std::vector<std::u16string> wideStrings;  // left empty by the reader; copies carry it
    std::vector<MoveRoute> moveRoute;          // empty, or the one route of a move-route command
    // Filled by the speed-up pass over common events: line indices within the same list and
    // small settings, and the line's compiled operands.
    std::vector<std::int32_t> jumpTargets;
    std::vector<CompiledOperand> operands;

    EventCommand() = default;
    struct NoArguments {};
    explicit EventCommand(NoArguments) : arguments() {}

    // Reads one command over this one: arguments and strings are replaced. When a route
    // follows, moveRoute is left holding exactly one, the route just read; without one it is
    // left as it was. Negative counts are damage: they fail the stream. False when the stream
    // has failed.
    bool read(DataFileStream& in);
    bool read();

    std::int32_t code() const { return arguments.empty() ? 0 : arguments[0]; }
    bool operator==(const EventCommand&) const = default;
};

// The code that ends every command list; readers put it on the last line of each list.
inline constexpr std::int32_t kEndOfListCode = -1;

// The fewest bytes a stored command takes (no arguments, no strings, no route).
inline constexpr std::size_t kMinEventCommandBytes = 4;

// Reads count commands into an emptied list and puts kEndOfListCode on the last line whatever
// the file stored there. count has been checked against the bytes left (readCount). A count of
// 0 gives an empty list. False when the stream has failed.
bool readCommandList(DataFileStream& in, std::int32_t count, std::vector<EventCommand>& commands);
