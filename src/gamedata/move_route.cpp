/*
 * Reads move routes and single steps from a data file or a save, and writes routes to a save. The
 * stored layout is read in one place, the templates readRoute and readRouteStep; the read methods
 * only wrap their stream in the matching source type. writeSave and moveRouteSaveSize cut steps
 * through the same two helpers, so the computed size agrees with the bytes written. A change of
 * layout has to be made in the reading templates, in writeSave and in moveRouteSaveSize together.
 */
#include "gamedata/move_route.h"

#include <algorithm>

#include "base/save_stream.h"
#include "gamedata/data_file_stream.h"

namespace {

// The fewest bytes a stored step takes: code, argument count and text count.
constexpr std::size_t kMinStepBytes = 3;
// The largest count that fits the single count byte.
constexpr std::size_t kMaxStepArguments = 255;
constexpr std::size_t kMaxStepTextBytes = 254;  // the count byte also counts the NUL

// The two streams routes are read from, behind one face so that the layout is written once.
// A data file fails its cursor on a short read; a save sets its overflow flag.
struct DataSource {
    DataFileStream& in;
    bool u8(std::uint8_t& value) {
        value = in.readU8();
        return in.ok();
    }
    bool i32(std::int32_t& value) {
        value = in.readI32();
        return in.ok();
    }
    bool text(std::size_t count, std::string& out) {
        const auto bytes = in.readBytes(count);
        // Checked before the assignment, so a short read leaves out as it was.
        if (!in.ok()) return false;
        out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    }
    bool holds(std::uint64_t count, std::size_t each) const { return in.cursor.canHold(count, each); }
    void damaged() { in.cursor.fail(); }
};

struct RouteSaveSource {
    SaveStream& in;
    bool u8(std::uint8_t& value) { return in.readU8(value); }
    bool i32(std::int32_t& value) { return in.readI32(value); }
    bool text(std::size_t count, std::string& out) {
        if (!holds(count, 1)) {
            in.overflow = 1;
            return false;
        }
        // holds has already made sure of all count bytes, so the result of each readU8 below can
        // be ignored.
        out.resize(count);
        for (char& c : out) {
            std::uint8_t b = 0;
            in.readU8(b);
            c = static_cast<char>(b);
        }
        return true;
    }
    bool holds(std::uint64_t count, std::size_t each) const {
        // Subtracts in 64 bits and stops at 0, so a position past the size counts as nothing left
        // instead of turning into a huge unsigned number.
        const std::int64_t left = std::max<std::int64_t>(0, std::int64_t{in.size} - in.position);
        // Divides instead of multiplying, so a large count cannot overflow: with 10 bytes left and
        // 4 each, 2 fit and 3 do not.
        return count <= static_cast<std::uint64_t>(left) / each;
    }
    void damaged() { in.overflow = 1; }
};

template <class Source>
bool readRouteStep(Source& in, MoveCommand& step) {
    std::uint8_t argumentCount = 0;
    if (!in.u8(step.code) || !in.u8(argumentCount)) return false;
    // Comes before the resize, so arguments are only allocated when their bytes are there: 3
    // arguments need 12.
    if (!in.holds(argumentCount, 4)) {
        in.damaged();
        return false;
    }
    step.arguments.resize(argumentCount);
    for (std::int32_t& argument : step.arguments)
        if (!in.i32(argument)) return false;
    std::uint8_t textBytes = 0;
    // The whole count is consumed even when a NUL comes earlier: 5 bytes holding "ab", a NUL and
    // "cd" move the stream by 5 and leave "ab".
    if (!in.u8(textBytes) || !in.text(textBytes, step.text)) return false;
    // The text ends at its first NUL; a count of 0, or bytes without a NUL, end with the count.
    step.text.resize(std::min(step.text.size(), step.text.find('\0')));
    return true;
}

template <class Source>
bool readRoute(Source& in, MoveRoute& route) {
    // Stored order, not member order: moveType is declared first but stored fourth. The settings
    // are replaced even when the step count below is then refused.
    for (std::uint8_t* setting : {&route.animSpeed, &route.moveSpeed, &route.moveFrequency, &route.moveType,
                                  &route.pageFlags, &route.routeFlags})
        if (!in.u8(*setting)) return false;
    std::int32_t stepCount = 0;
    if (!in.i32(stepCount)) return false;
    if (stepCount > kMaxMoveRouteSteps) {
        // Refused, but its steps are read past so that whatever follows the route is read
        // where it stands. Each step takes at least three bytes, so damage ends this soon.
        MoveCommand skipped;
        for (std::int32_t i = 0; i < stepCount; ++i)
            if (!readRouteStep(in, skipped)) break;
        return false;
    }
    // Negative counts pass the limit test above and are caught here, before the cast. The size
    // check keeps the resize below in proportion to the data: 65536 steps need at least 196608
    // bytes.
    if (stepCount < 0 || !in.holds(static_cast<std::uint64_t>(stepCount), kMinStepBytes)) {
        in.damaged();
        return false;
    }
    route.commands.resize(static_cast<std::size_t>(stepCount));
    for (MoveCommand& step : route.commands)
        if (!readRouteStep(in, step)) return false;
    return true;
}

// Ends at the first NUL, since the reader would cut there too, or after 254 bytes; without a NUL,
// find gives the largest size_t and min passes over it. The result points into step.text, so it
// must not outlive the step.
std::string_view storableText(const MoveCommand& step) {
    std::string_view text = step.text;
    return text.substr(0, std::min({text.size(), text.find('\0'), kMaxStepTextBytes}));
}

std::size_t storableArgumentCount(const MoveCommand& step) {
    return std::min(step.arguments.size(), kMaxStepArguments);
}

}  // namespace

bool MoveCommand::read(DataFileStream& in) {
    DataSource source{in};
    return readRouteStep(source, *this);
}

bool MoveCommand::read(SaveStream& in) {
    RouteSaveSource source{in};
    return readRouteStep(source, *this);
}

bool MoveCommand::read(bool fromSave) {
    return fromSave ? read(saveStream()) : read(dataFileStream());
}

bool MoveRoute::read(DataFileStream& in) {
    DataSource source{in};
    return readRoute(source, *this);
}

bool MoveRoute::read(SaveStream& in) {
    RouteSaveSource source{in};
    return readRoute(source, *this);
}

bool MoveRoute::read(bool fromSave) {
    return fromSave ? read(saveStream()) : read(dataFileStream());
}

bool MoveRoute::writeSave(SaveStream& out) const {
    // Has to list the settings in the same order as readRoute.
    for (std::uint8_t setting : {animSpeed, moveSpeed, moveFrequency, moveType, pageFlags, routeFlags})
        out.writeU8(setting);
    out.writeI32(static_cast<std::int32_t>(commands.size()));
    for (const MoveCommand& step : commands) {
        const std::size_t argumentCount = storableArgumentCount(step);
        const std::string_view text = storableText(step);
        out.writeU8(step.code);
        out.writeU8(static_cast<std::uint8_t>(argumentCount));
        for (std::size_t i = 0; i < argumentCount; ++i) out.writeI32(step.arguments[i]);
        // The count includes the NUL written below: "ab" is stored as 3, a, b, 0 and an empty text
        // as 1, 0.
        out.writeU8(static_cast<std::uint8_t>(text.size() + 1));
        for (char c : text) out.writeU8(static_cast<std::uint8_t>(c));
        out.writeU8(0);
    }
    return true;
}

bool MoveRoute::writeSave() const {
    return writeSave(saveStream());
}

std::size_t moveRouteSaveSize(const MoveRoute& route) {
    // Six setting bytes and the int32 step count.
    std::size_t size = 6 + 4;
    // Per step: code and argument count, 4 bytes an argument, the text count, the text and its
    // NUL. One step with two arguments and the text "ab" takes 2 + 8 + 1 + 2 + 1 = 14 bytes, its
    // route 24.
    for (const MoveCommand& step : route.commands)
        size += 2 + 4 * storableArgumentCount(step) + 1 + storableText(step).size() + 1;
    return size;
}
