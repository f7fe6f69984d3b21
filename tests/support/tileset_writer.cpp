/*
 * Lays tilesets out field by field in a body buffer, then lets writeDataFile turn that body into
 * the finished file with the scrambling, seed and text options. The table counts come from the
 * vectors' own sizes, so tests can store tables of unusual length.
 */
#include "support/tileset_writer.h"

#include "support/event_command_writer.h"

namespace support {

std::vector<std::uint8_t> writeTilesetFile(const std::vector<TilesetData>& tilesets, const TilesetFileOptions& options) {
    // Generations 1 and 2 store 8 image names, 3 stores 16 and 4 stores 32; names past that count
    // are left out.
    const int imageCount = options.generation >= 4 ? 32 : options.generation == 3 ? 16 : 8;
    DataBodyWriter body;
    body.u8(static_cast<std::uint8_t>(0xCE + options.generation)).i32(static_cast<std::int32_t>(tilesets.size()));
    for (const TilesetData& tileset : tilesets) {
        body.string(storedText(tileset.name, options.utf8));
        for (int i = 0; i < imageCount; ++i) body.string(storedText(tileset.imageNames[static_cast<std::size_t>(i)], options.utf8));
        body.u8(options.separator).i32(static_cast<std::int32_t>(tileset.tileTags.size()));
        for (std::uint8_t tag : tileset.tileTags) body.u8(tag);
        body.u8(0).i32(static_cast<std::int32_t>(tileset.tileAttributes.size()));
        for (std::int32_t attribute : tileset.tileAttributes) {
            // The cast keeps the low 8 bits only, so 0x1FF is stored as 0xFF.
            if (options.generation == 1)
                body.u8(static_cast<std::uint8_t>(attribute));
            else
                body.i32(attribute);
        }
    }
    body.u8(options.endByte);
    return writeDataFile({DataFileKind::Tileset, options.scrambled, options.seeds, options.utf8}, body.data());
}

}  // namespace support
