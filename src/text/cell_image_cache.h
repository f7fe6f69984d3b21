#pragma once
// The cell-image cache: sheets of equal cells (tiles and autotiles, character sheets, window
// skins, inline text images) loaded once by file name and cut into cells. An entry's handle
// list holds the whole sheet first and then one derived image per cell, row by row, so cell
// numbers used by the map view count from 1. The cache owns the handles.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct CellImageCache {
    std::map<std::string, std::int32_t> names;     // file name as given -> entry number
    std::vector<std::vector<int>> handles;         // per entry: sheet, then cells
    std::vector<std::int32_t> columns;             // per entry
    std::vector<std::int32_t> rows;                // per entry

    // The entry number of a file name, or -1 (a look-up never adds a name).
    std::int32_t find(std::string_view fileName) const;
    // The handle list of an entry, or nullptr for a number that names no entry.
    const std::vector<int>* entry(std::int32_t number) const;
};

CellImageCache& cellImageCache();

// Makes sure the sheet of fileName (relative to the data folder) is cached. Mode 1: first and
// second are the cell width and height in pixels; any other mode: the numbers of columns and
// rows. True when the name was cached already (whatever the numbers), when it is empty and when
// it was loaded; false (reported) when it could not be.
bool loadCellImage(std::string_view fileName, std::int32_t first, std::int32_t second, std::int32_t mode);
// Rebuilds every sheet from its file: mode 0 reloads each sheet into its handle (cells follow),
// mode 1 deletes and recreates every handle. False (reported) as soon as a file is missing.
bool reloadCellImages(std::int32_t mode);
// Deletes every handle and empties the cache; always true.
bool releaseCellImages();
// Loads a sheet the caller owns. When handles is given and the sheet has more than one cell,
// it is refilled like a cache entry. The sheet's handle, or -1 (reported unless quiet).
int loadDividedImage(std::string_view fileName, std::int32_t columns, std::int32_t rows, std::vector<int>* handles,
                     bool quiet);
