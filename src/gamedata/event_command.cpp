#include "gamedata/event_command.h"

#include <algorithm>

#include "gamedata/data_file_stream.h"

namespace {

constexpr std::int32_t kReserveLinesUpTo = 4096;

// A signed count byte; 128 and more read as negative, which no editor writes.
bool readSignedCount(DataFileStream& in, std::size_t& count) {
    const auto value = static_cast<std::int8_t>(in.readU8());
    if (!in.ok()) return false;
    if (value < 0) {
        in.cursor.fail();
        return false;
    }
    count = static_cast<std::size_t>(value);
    return true;
}

}  // namespace

bool EventCommand::read(DataFileStream& in) {
    std::size_t argumentCount = 0;
    if (!readSignedCount(in, argumentCount)) return false;
    arguments.resize(argumentCount);
    for (std::int32_t& argument : arguments) argument = in.readI32();
    indent = in.readU8();
    std::size_t stringCount = 0;
    if (!readSignedCount(in, stringCount)) return false;
    strings.resize(stringCount);
    for (std::string& text : strings) text = in.readString();
    const auto routeFlag = static_cast<std::int8_t>(in.readU8());
    if (!in.ok()) return false;
    if (routeFlag >= 1) {
        moveRoute.resize(1);
        moveRoute[0].read(in);
    }
    return in.ok();
}

bool EventCommand::read() {
    return read(dataFileStream());
}

bool readCommandList(DataFileStream& in, std::int32_t count, std::vector<EventCommand>& commands) {
    commands.clear();
    // A damaged count that still fits the file's bytes must not reserve 38 times the file
    // (a stored line takes 4 bytes, a command record far more): longer lists grow as read.
    commands.reserve(static_cast<std::size_t>(std::clamp(count, 0, kReserveLinesUpTo)));
    for (std::int32_t i = 0; i < count; ++i) {
        // Read into a command without the default code argument: read() replaces the arguments
        // anyway, and lists of many thousand lines would pay an allocation per line for it.
        EventCommand& command = commands.emplace_back(EventCommand::NoArguments{});
        if (!command.read(in)) return false;
    }
    if (!commands.empty()) {
        auto& last = commands.back().arguments;
        if (last.empty()) last.push_back(0);
        last[0] = kEndOfListCode;
    }
    return in.ok();
}
