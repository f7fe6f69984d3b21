#pragma once
// A move route: the six movement settings of a map character or event page and the steps a
// character follows. Map files and common events store routes inside event commands and pages;
// save files store the routes of the characters in the same layout:
//   animSpeed, moveSpeed, moveFrequency, moveType, pageFlags, routeFlags (one byte each),
//   int32 step count (at most 65536), then per step:
//   code (u8), argument count a (u8), a int32 arguments, text byte count t (u8, NUL included),
//   t text bytes.
// Step texts are kept byte for byte (they are never converted from the legacy code page).

#include <cstdint>
#include <string>
#include <vector>

class DataFileStream;
class SaveStream;

inline constexpr std::int32_t kMaxMoveRouteSteps = 65536;

struct MoveCommand {
    std::uint8_t code = 0;
    std::vector<std::int32_t> arguments;
    std::string text;

    // From a data file; false when the stream ran out.
    bool read(DataFileStream& in);
    // From a save; a field that does not fit sets the stream's overflow flag and gives false.
    bool read(SaveStream& in);
    // From the program-wide data-file stream, or the save stream when fromSave is set.
    bool read(bool fromSave);

    bool operator==(const MoveCommand&) const = default;
};

struct MoveRoute {
    std::uint8_t moveType = 0;       // 0 fixed, 1 own route, 2 random, 3 toward the player
    std::uint8_t animSpeed = 0;
    std::uint8_t moveSpeed = 0;
    std::uint8_t moveFrequency = 0;
    // Bit 0 stepping animation, 1 walking animation, 2 direction fixed, 3 passes through
    // everything, 4 drawn above the others, 5 tall collision, 6 half a tile higher, 7 half a
    // tile further left.
    std::uint8_t pageFlags = 0;
    // Bit 0 repeat, 1 skip a step whose move failed, 2 the move-route command waits for it.
    std::uint8_t routeFlags = 0;
    std::vector<MoveCommand> commands;

    // A route of more than kMaxMoveRouteSteps steps is refused: its steps are read past (so
    // the stream stays in step with what follows), the route keeps the steps it had and the
    // result is false. A negative step count is damage: it fails the stream.
    bool read(DataFileStream& in);
    bool read(SaveStream& in);
    bool read(bool fromSave);

    // Appends the route to the save stream (only advancing its position in a measuring pass).
    // A step the stored form cannot hold is cut to fit: its text to 254 bytes (the count byte
    // includes the NUL) and its arguments to the first 255, so the count bytes never wrap.
    bool writeSave(SaveStream& out) const;
    bool writeSave() const;

    bool operator==(const MoveRoute&) const = default;
};

// Bytes writeSave stores for the route.
std::size_t moveRouteSaveSize(const MoveRoute& route);
