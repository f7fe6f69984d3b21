/*
 * Appends event commands and move routes to a body as counted lists, each count or length written
 * ahead of its items, and builds sample ones for tests. A command carries its route inside it, so
 * writeEventCommand hands over to writeMoveRoute. Most counts take a single byte, so test data
 * must keep those lists short.
 */
#include "support/event_command_writer.h"

#include "catalogue/text_encoding.h"

namespace support {

std::string storedText(std::string_view text, bool utf8File) {
    return utf8File ? std::string(text) : utf8ToLegacy(text, dataLocaleName());
}

void writeMoveRoute(DataBodyWriter& out, const MoveRoute& route) {
    out.u8(route.animSpeed).u8(route.moveSpeed).u8(route.moveFrequency).u8(route.moveType).u8(route.pageFlags);
    out.u8(route.routeFlags).i32(static_cast<std::int32_t>(route.commands.size()));
    for (const MoveCommand& step : route.commands) {
        out.u8(step.code).u8(static_cast<std::uint8_t>(step.arguments.size()));
        for (std::int32_t argument : step.arguments) out.i32(argument);
        // The length counts the closing zero: "step1" is stored as 6, its five bytes and 0, an
        // empty text as 1 and 0. A text may thus have at most 254 bytes.
        out.u8(static_cast<std::uint8_t>(step.text.size() + 1)).bytes(step.text).u8(0);
    }
}

void writeEventCommand(DataBodyWriter& out, const EventCommand& command, bool utf8File) {
    // The command's code is the first argument and counts as one, so a command with two parameters
    // starts with 3.
    out.u8(static_cast<std::uint8_t>(command.arguments.size()));
    for (std::int32_t argument : command.arguments) out.i32(argument);
    out.u8(command.indent).u8(static_cast<std::uint8_t>(command.strings.size()));
    for (const std::string& text : command.strings) out.string(storedText(text, utf8File));
    out.u8(command.moveRoute.empty() ? 0 : 1);
    // Only the first route is written; the flag before it tells a reader whether one follows.
    if (!command.moveRoute.empty()) writeMoveRoute(out, command.moveRoute[0]);
}

EventCommand makeCommand(std::int32_t code, std::vector<std::int32_t> arguments, std::vector<std::string> strings,
                         std::uint8_t indent) {
    EventCommand command;
    command.arguments = {code};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    command.strings = std::move(strings);
    command.indent = indent;
    return command;
}

MoveRoute makeRoute(int stepCount) {
    MoveRoute route;
    route.moveType = 1;
    route.animSpeed = 2;
    route.moveSpeed = 4;
    route.moveFrequency = 5;
    route.pageFlags = 0x41;
    route.routeFlags = 3;
    for (int i = 0; i < stepCount; ++i) {
        MoveCommand step;
        step.code = static_cast<std::uint8_t>(i % 40);
        // Steps vary in shape: step 4 gets one argument, 4, and no text; step 5 gets two, both 5,
        // and the text "step5".
        step.arguments.assign(static_cast<std::size_t>(i % 3), i);
        step.text = i % 2 ? "step" + std::to_string(i) : "";
        route.commands.push_back(step);
    }
    return route;
}

}  // namespace support
