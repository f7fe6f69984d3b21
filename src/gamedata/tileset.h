#pragma once
// Tilesets (BasicData/TileSetData.dat): per tileset its name, the base tile sheet and the
// autotile images, and per attribute index a terrain tag and attribute bits. Attribute index
// 0 is no tile, 1-31 the autotiles, 32 and up the tiles of the base sheet in sheet order.
//
// Four file generations, told apart by the version byte after the header (0xCF-0xD2): the
// older ones store fewer image names and autotile entries, and generation 1 stores attributes
// as single bytes. They are brought to the current layout as they are read. Per tileset:
// name, image names 0-7 (+8-15 from generation 3, +16-31 in generation 4), separator 0xFF,
// int32 n and n tag bytes, one skipped byte, int32 m and m attributes. The file ends with 0xCF.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class DataFileStream;

inline constexpr int kTilesetImageCount = 32;
inline constexpr int kAutotileEntryCount = 32;

struct TilesetData {
    std::string name;
    std::array<std::string, kTilesetImageCount> imageNames;  // 0: base sheet, 1-31: autotiles
    std::vector<std::uint8_t> tileTags;
    std::vector<std::int32_t> tileAttributes;

    TilesetData();

    // Reads one tileset over this one in the layout of the given generation (1-4) and brings
    // it to the current layout. badSeparator is set when the separator byte is not 0xFF
    // (reading goes on). False when the stream has failed.
    bool read(DataFileStream& in, int formatVersion, bool& badSeparator);

    bool operator==(const TilesetData&) const = default;
};

struct TilesetList {
    std::vector<TilesetData> tilesets{1};
};

// The generation of the last TileSetData.dat read (4 until one is read).
extern int TilesetFormatVersion;

inline constexpr std::string_view kTilesetFileName = "BasicData/TileSetData.dat";

// Reads the file at path (the data folder followed by kTilesetFileName) into list. 1 when read;
// 0 when the file is missing or its version is unknown (list unchanged, no message) or damaged
// (a message box; the tilesets read before the damage stay in the list).
int loadTilesetFile(TilesetList& list, std::string_view path);
int loadTilesetBytes(TilesetList& list, std::vector<std::uint8_t> file, std::string_view path);
