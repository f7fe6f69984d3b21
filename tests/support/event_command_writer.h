#pragma once
// Test-only writers of event commands and move routes in the form map files and common-event
// files store them, and of move routes in their save form.

#include <string>
#include <string_view>

#include "gamedata/event_command.h"
#include "gamedata/move_route.h"
#include "support/data_file_writer.h"

namespace support {

// A UTF-8 text as a file stores it: unchanged in a UTF-8 file, else in the code page of the
// current data language.
std::string storedText(std::string_view text, bool utf8File);

// Step texts are written byte for byte, as the reader keeps them.
void writeMoveRoute(DataBodyWriter& out, const MoveRoute& route);
void writeEventCommand(DataBodyWriter& out, const EventCommand& command, bool utf8File);

// A command with the given code, arguments and strings (and no route).
EventCommand makeCommand(std::int32_t code, std::vector<std::int32_t> arguments = {},
                         std::vector<std::string> strings = {}, std::uint8_t indent = 0);
// A route of stepCount steps with small arguments and texts.
MoveRoute makeRoute(int stepCount);

}  // namespace support
