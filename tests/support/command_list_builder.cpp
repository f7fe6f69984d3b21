/*
 * Collects event command lines, stamping each with the indent in force when it is added, and
 * returns copies of the list, so one builder can be built, extended and built again.
 */
#include "support/command_list_builder.h"

#include "support/event_command_writer.h"

namespace support {

CommandListBuilder& CommandListBuilder::add(EventCommandCode code, std::vector<std::int32_t> arguments,
                                            std::vector<std::string> strings) {
    return add(codeValue(code), std::move(arguments), std::move(strings));
}

CommandListBuilder& CommandListBuilder::add(std::int32_t code, std::vector<std::int32_t> arguments,
                                            std::vector<std::string> strings) {
    lines_.push_back(makeCommand(code, std::move(arguments), std::move(strings), indent_));
    return *this;
}

CommandListBuilder& CommandListBuilder::addBare() {
    EventCommand line{EventCommand::NoArguments{}};
    line.indent = indent_;
    lines_.push_back(std::move(line));
    return *this;
}

CommandListBuilder& CommandListBuilder::indent(std::uint8_t level) {
    indent_ = level;
    return *this;
}

std::vector<EventCommand> CommandListBuilder::build() const {
    std::vector<EventCommand> lines = lines_;
    // The end line goes into the copy only: lines_ stays open, so lines added after a build still
    // land before the end and no second end line piles up.
    lines.push_back(makeCommand(kEndOfListCode));
    return lines;
}

}  // namespace support
