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

struct EventCommand {
    std::vector<std::int32_t> arguments{0};  // arguments[0] is the command code
    std::uint8_t indent = 0;
    std::vector<std::string> strings;
    std::vector<std::u16string> wideStrings;  // left empty by the reader; copies carry it
    std::vector<MoveRoute> moveRoute;          // empty, or the one route of a move-route command
    // Filled by the speed-up pass over command lists: line indices within the same list, and
    // the addresses of resolved operand cells.
    std::vector<std::int32_t> jumpTargets;
    std::vector<std::int32_t*> operandPointers;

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
