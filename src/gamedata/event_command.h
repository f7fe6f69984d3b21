#pragma once
// One line of an event script, as map pages and common events store it:
//   argument count n (signed byte, 0-127), n int32 arguments (the command code first),
//   indent (u8), string count m (signed byte, 0-127), m strings (int32 byte count with the
//   NUL, then the bytes; legacy texts are converted to UTF-8), route flag (signed byte: 1 or
//   more means a move route follows), then the route when there is one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gamedata/move_route.h"

class DataFileStream;

// One operand of a line the common-event speed-up pass has compiled. It is one of three:
//   Cell          a number cell of the variable store, by address (the store keeps these cells
//                 in place between passes, and the pass runs again whenever it is rebuilt);
//   Literal       a number held by value, so that copies of the line need nothing else;
//   DatabaseCell  a database cell by (database, type, item) and a record, looked up with bounds
//                 checks whenever the line runs: records move whenever a type grows or shrinks.
//                 The record is the one `id` names, or comes from another operand.
// `id` keeps the VariableId the operand was compiled from. Sixteen bytes: the pass writes one
// or more for most lines of every common event.
struct CompiledOperand {
    enum class Kind : std::uint8_t { Literal, Cell, DatabaseCell };
    struct DatabasePlace {
        std::int32_t type, item;
    };
    Kind kind = Kind::Literal;
    std::uint8_t database = 0;   // DatabaseCell: 0 the changeable, 1 the system, 2 the user database
    std::int32_t id = 0;
    union {
        std::int32_t value = 0;   // Literal
        std::int32_t* cell;       // Cell
        DatabasePlace place;      // DatabaseCell
    };

    bool operator==(const CompiledOperand& other) const {
        if (kind != other.kind || database != other.database || id != other.id) return false;
        switch (kind) {
            case Kind::Literal: return value == other.value;
            case Kind::Cell: return cell == other.cell;
            case Kind::DatabaseCell: return place.type == other.place.type && place.item == other.place.item;
        }
        return false;
    }
};
static_assert(sizeof(CompiledOperand) == 16);

// Values the speed-up pass wrote for a line: a read-only run inside a block the pass shares
// between many lines (EventCommand::compiledBlock keeps it alive). Copies of a line share it.
template <class T>
class CompiledSpan {
public:
    using value_type = T;
    using iterator = const T*;
    using const_iterator = const T*;

    CompiledSpan() = default;
    CompiledSpan(const T* data, std::size_t size) : data_(data), size_(static_cast<std::uint32_t>(size)) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T* data() const { return data_; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

    // By content: two lines compiled alike are equal wherever their values are kept.
    friend bool operator==(const CompiledSpan& a, const CompiledSpan& b) {
        if (a.size_ != b.size_) return false;
        for (std::size_t i = 0; i < a.size_; ++i)
            if (!(a.data_[i] == b.data_[i])) return false;
        return true;
    }
    friend bool operator==(const CompiledSpan& a, const std::vector<T>& b) {
        return a == CompiledSpan(b.data(), b.size());
    }

private:
    const T* data_ = nullptr;
    std::uint32_t size_ = 0;
};

struct EventCommand {
    std::vector<std::int32_t> arguments{0};  // arguments[0] is the command code
    std::uint8_t indent = 0;
    std::vector<std::string> strings;
    std::vector<std::u16string> wideStrings;  // left empty by the reader; copies carry it
    std::vector<MoveRoute> moveRoute;          // empty, or the one route of a move-route command
    // Filled by the speed-up pass over common events: line indices within the same list and
    // small settings, and the line's compiled operands. They are kept in a block the pass
    // fills for many lines at once (one allocation instead of two per compiled line);
    // compiledBlock holds it for as long as the line or a copy of it lives.
    CompiledSpan<std::int32_t> jumpTargets;
    CompiledSpan<CompiledOperand> operands;
    std::shared_ptr<const std::byte> compiledBlock;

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
    // By content; where the compiled values are kept does not count.
    bool operator==(const EventCommand& other) const {
        return arguments == other.arguments && indent == other.indent && strings == other.strings &&
               wideStrings == other.wideStrings && moveRoute == other.moveRoute && jumpTargets == other.jumpTargets &&
               operands == other.operands;
    }
};

// The code that ends every command list; readers put it on the last line of each list.
inline constexpr std::int32_t kEndOfListCode = -1;

// The fewest bytes a stored command takes (no arguments, no strings, no route).
inline constexpr std::size_t kMinEventCommandBytes = 4;

// Reads count commands into an emptied list and puts kEndOfListCode on the last line whatever
// the file stored there. count has been checked against the bytes left (readCount). A count of
// 0 gives an empty list. False when the stream has failed.
bool readCommandList(DataFileStream& in, std::int32_t count, std::vector<EventCommand>& commands);
