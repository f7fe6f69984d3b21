#pragma once
// Builds event command lists for tests: lines from code, arguments (after the code), strings
// and indent, always ending in an EndOfList line at indent 0 as the editor writes them.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "events/event_command_code.h"
#include "gamedata/event_command.h"

namespace support {

class CommandListBuilder {
public:
    // One line at the indent set by `indent` (0 at first).
    CommandListBuilder& add(EventCommandCode code, std::vector<std::int32_t> arguments = {},
                            std::vector<std::string> strings = {});
    CommandListBuilder& add(std::int32_t code, std::vector<std::int32_t> arguments = {},
                            std::vector<std::string> strings = {});
    // A line with no integer arguments at all.
    CommandListBuilder& addBare();
    // The indent of the lines added next.
    CommandListBuilder& indent(std::uint8_t level);
    // The lines with the closing EndOfList.
    std::vector<EventCommand> build() const;
    // The lines as they stand, without EndOfList (for damaged lists).
    std::vector<EventCommand> buildUnterminated() const { return lines_; }

private:
    std::vector<EventCommand> lines_;
    std::uint8_t indent_ = 0;
};

// Flag word of a VariableOperation line: assignment a, calculation c, and other flag bits.
constexpr std::int32_t variableFlags(std::int32_t assign, std::int32_t calc, std::int32_t bits = 0) {
    return bits | (assign << 8) | (calc << 12);
}

// Flag words the tests' event lines share: a VariableOperation line whose two operands are
// literal numbers, a NumberCondition line comparing "equals" with a literal, and a StringOperation
// line appending to its string or writing it to a file.
constexpr std::int32_t kLiteralOperands = 0x4 | 0x8, kConditionEqualsLiteral = 0x2 | 0x10;
constexpr std::int32_t kStringAppend = 0x100, kStringSaveFile = 0x600;

}  // namespace support
