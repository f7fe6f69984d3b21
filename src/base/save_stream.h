#pragma once
// The one save buffer through which every section of a save file is written and read.
//
// Writing runs twice over the same section writers: a measuring pass (measureOnly set) that
// only advances the position, then the real pass into a buffer of the measured size. Reading
// checks every field against size before fetching it; a field that does not fit sets overflow,
// fetches nothing and leaves the position where the field begins, and the reader returns false.
// Integers are little-endian and unaligned; a string is its byte count (int16 or int32, the NUL
// included) followed by its bytes and a NUL.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class SaveStream {
public:
    std::vector<std::uint8_t> buffer;
    std::int32_t position = 0;
    std::int32_t size = 0;        // valid bytes while reading
    std::int32_t lastWidth = 0;   // width of the item just stored or fetched
    std::int32_t measureOnly = 0;
    std::uint8_t overflow = 0;
    std::int32_t isUtf8 = 0;      // texts of the file being read are UTF-8, else legacy code page
    std::int16_t version = 0;     // save-format version of the data

    // Starts reading a whole file: the buffer holds it, size is its length, position 0.
    void beginRead(std::vector<std::uint8_t> bytes);
    // Starts a writing pass; measuring passes store nothing.
    void beginWrite(bool measuring, std::size_t capacity = 0);
    void release();
    // Bytes between the position and the end of the data (0 when past it).
    std::int64_t remaining() const;

    void writeU8(std::uint8_t value);
    void writeI16(std::int16_t value);
    void writeI32(std::int32_t value);
    void writeString16(std::string_view text);
    void writeString32(std::string_view text);
    // count int32 values in a row: one copy on little-endian hosts, for large blocks of cells.
    void writeI32s(const std::int32_t* values, std::size_t count);

    bool readU8(std::uint8_t& value);
    bool readI16(std::int16_t& value);
    bool readI32(std::int32_t& value);
    // Texts of legacy files are converted to UTF-8, their stored control sequences unchanged.
    bool readString16(std::string& text);
    bool readString32(std::string& text);
    // count int32 values in a row, or nothing (overflow set) when they do not all fit.
    bool readI32s(std::int32_t* values, std::size_t count);

private:
    void store(const std::uint8_t* bytes, std::size_t count);
    bool fits(std::int64_t width);
    bool fetch(std::uint8_t* into, std::int32_t width);
    bool readStringBytes(std::int64_t count, std::string& text);
};

// The program's one save stream (main thread only).
SaveStream& saveStream();
