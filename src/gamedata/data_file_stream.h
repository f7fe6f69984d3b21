#pragma once
// The data files the editor writes (Game.dat, CommonEvent.dat, the database files,
// TileSetData.dat, the map files) share a small header that says whether the body is plain or
// scrambled and whether its texts are UTF-8; scrambled kinds carry a checksum byte of the body.
// Each file is read whole and parsed through the one program-wide DataFileStream. Every read is
// checked against the bytes left: a count or offset that runs past the file fails the stream
// (see ByteCursor) and the loader reports the file as damaged.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/byte_cursor.h"

enum class DataFileKind { CommonEvent, Database, Tileset, GameSettings, Map };

struct DataFileHeaderLayout {
    std::size_t length;                 // the header: the body starts here
    std::array<std::size_t, 3> seedAt;  // seed 1, 2 and 3
    int checkAt;                        // -1: no checksum byte
    std::string_view letters;           // the plain-file letters ...
    std::array<std::size_t, 5> letterAt;  // ... and where each stands
    std::size_t utf8FlagAt;             // holds 'U' when the texts are UTF-8
    bool checksumVerified;
};
const DataFileHeaderLayout& dataFileHeaderLayout(DataFileKind kind);

// What the header of a loaded file says.
struct DataFileHeader {
    std::array<std::uint8_t, 3> seeds{};
    std::uint8_t check = 0;
    bool plain = false;
    bool isUtf8 = false;
};

class DataFileStream {
public:
    std::vector<std::uint8_t> buffer;  // the loaded file
    ByteCursor cursor;                 // the read position over buffer
    int isUtf8 = 0;                    // kept until the next loader sets it (.project files rely on it)
    std::uint8_t fromSave = 0;         // database readers use the save stream while set

    // Makes bytes the stream's buffer with the position at 0.
    void load(std::vector<std::uint8_t> bytes);
    void release();

    std::uint8_t readU8() { return cursor.u8(); }
    std::int16_t readI16() { return cursor.i16le(); }
    std::int32_t readI32() { return cursor.i32le(); }
    std::span<const std::uint8_t> readBytes(std::size_t count) { return cursor.take(count); }
    // An int32 byte count that includes the terminating NUL, then the bytes; the text ends at
    // the first NUL. Legacy texts are converted to UTF-8 with the data language's code page.
    // A negative count or one past the end fails the stream and gives an empty text.
    std::string readString();

    std::size_t position() const { return cursor.position(); }
    bool ok() const { return cursor.ok(); }
};

// The one stream every data-file loader uses, one at a time, on the main thread.
DataFileStream& dataFileStream();

// Steps 1-4 of reading a data file: reads it whole through the kit's file layer into the
// stream, reads the header, moves past it and unscrambles the body when the file is not plain.
// False when the file cannot be read or is shorter than its header.
bool openDataFile(DataFileStream& stream, std::string_view path, DataFileKind kind, DataFileHeader& header);

// Same, for bytes already in memory (archives, tests).
bool openDataFileBytes(DataFileStream& stream, std::vector<std::uint8_t> bytes, DataFileKind kind, DataFileHeader& header);

enum class DescrambleResult { Done, ChecksumFailed };

// Scrambles or unscrambles buffer[start, end) in place (the XOR is its own inverse) with the
// program-wide C runtime generator, in three passes over every byte, every second and every
// fifth byte, each pass seeded with its seed. checkMode < 0 first stores the sum of the plain
// bytes in check (saving), 0 checks nothing, > 0 compares the sum after unscrambling with check.
// When seedCount >= 1 and the first seedCount seeds are all zero nothing happens at all.
// A failed comparison renames the file to fileName + ".broken" (adding "x" while that name is
// taken), reports it and raises the fatal error that ends the program with exit code 1; the
// caller stops using the file. start and end are clamped to the buffer.
DescrambleResult descrambleDataFile(std::span<std::uint8_t> buffer, std::size_t start, std::size_t end, int seedCount,
                                    const std::array<std::uint8_t, 3>& seeds, int checkMode, std::uint8_t& check,
                                    std::string_view fileName);

// Step 6: for the kinds whose checksum is verified and a file with any non-zero seed, checks
// the body from the header to the stream's position (just after the body's end byte).
DescrambleResult verifyDataFile(DataFileStream& stream, DataFileKind kind, DataFileHeader& header,
                                std::string_view fileName);

// The ".broken" rename of a damaged file (or another suffix: ".anotherGame" for a save of
// another game), with a bounded number of "x" added while the name is taken; an existing file
// is never replaced. Returns the new name, or an empty text when no rename succeeded (a file
// inside an archive, a read-only medium).
std::string renameDamagedFile(std::string_view fileName, std::string_view suffix = ".broken");
