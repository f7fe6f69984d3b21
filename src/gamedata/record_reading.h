#pragma once
// Small helpers shared by the record readers of the editor's data files (Game.dat, tilesets,
// maps, common events): counts checked against the bytes left before anything is allocated,
// and texts cut to the size of the fields the editor writes them into.

#include <cstddef>
#include <cstdint>
#include <string>

#include "gamedata/data_file_stream.h"

// Reads an int32 count of items that each take at least minBytesEach bytes of the file. A
// negative count, or one that cannot fit in what is left, fails the stream and gives 0, so a
// damaged count never makes a reader allocate more than the file could describe.
inline std::int32_t readCount(DataFileStream& in, std::size_t minBytesEach) {
    const std::int32_t count = in.readI32();
    if (!in.ok()) return 0;
    if (count < 0 || !in.cursor.canHold(static_cast<std::uint64_t>(count), minBytesEach)) {
        in.cursor.fail();
        return 0;
    }
    return count;
}

// Cuts a UTF-8 text to at most maxBytes bytes without splitting a character.
inline std::string cutUtf8Text(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// A text of a field the editor keeps in a buffer of maxBytes + 1 bytes: a longer one cannot
// come from the editor and is cut to what the field holds.
inline std::string readLimitedString(DataFileStream& in, std::size_t maxBytes) {
    return cutUtf8Text(in.readString(), maxBytes);
}
