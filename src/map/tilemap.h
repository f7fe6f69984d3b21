#pragma once
// The tilemap draws the three cell layers of a map from its tileset's sheets: the base sheet
// (8 tiles wide) and up to 31 animated autotile sheets. The scene draws it in three passes:
// pass 0 before the characters, pass 1 once per screen row the character queue hands out, pass
// 2 after them. A per-cell record of the highest layer drawn lets tiles of priority 1 interleave
// with character rows and tiles of priority 2 (Above) cover every character.
//
// An autotile sheet is g frames wide and 5 shapes high; a cell value's four low decimal digits
// pick the shape row of each quarter (top-left, top-right, bottom-left, bottom-right).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Game_Map;

inline constexpr std::int32_t kMaxDrawnCellValue = 3300000;
inline constexpr int kCellGridSize = 200;

// The visible map cells relative to the origin (end exclusive) and where screen cell (0, 0)
// sits in the 200 x 200 grid of the tilemap; startColumn -99999 means not yet computed.
struct VisibleCellWindow {
    std::int32_t startColumn = -99999, startRow = 0;
    std::int32_t endColumn = 0, endRow = 0;
    std::int32_t columnOffset = 0, rowOffset = 0;
};
inline constexpr std::int32_t kWindowNotComputed = -99999;
VisibleCellWindow& visibleCellWindow();

class Tilemap {
public:
    Game_Map* map;
    std::string baseImageName;
    std::array<std::string, 31> autotileImageNames;
    std::int32_t baseImageIndex = -1;                 // cell-image cache entry, -1 none
    std::array<std::int32_t, 31> autotileImageIndexes;
    std::array<std::int32_t, 31> autotileFrameCounts{};
    std::vector<std::uint8_t> priorities;             // per attribute index: 0, 1 or 2
    std::array<std::uint8_t, 31> autotilePresent{};
    std::int32_t animationFrame = 0;
    std::vector<std::int32_t> lastLayerDrawn;          // 200 x 200, -1 none
    std::int32_t originX = 0, originY = 0;            // map pixel at the screen's top-left
    // The tile-image mode (tilemap_images.cpp): per chip index the whole image (0 none) and
    // its frames; per visible cell the highest layer drawn (-1 none); per window row the
    // columns to jump to, kept while the first visible cell and the cells stay the same.
    std::vector<int> chipHandles;
    std::vector<std::vector<int>> chipFrames;
    std::vector<std::int32_t> chipLastLayerDrawn;      // 200 x 200 once drawn
    std::vector<std::int32_t> skipTable;               // 200 x 200 once drawn
    std::int32_t skipTableFirstColumn = -1, skipTableFirstRow = -1;

    // Bound to the live map, or to the given one.
    Tilemap();
    explicit Tilemap(Game_Map& boundMap);
    Tilemap(Tilemap&& other) noexcept;
    Tilemap& operator=(Tilemap&& other) noexcept;
    Tilemap(const Tilemap&) = delete;
    Tilemap& operator=(const Tilemap&) = delete;
    ~Tilemap();

    // Loads the sheets and recomputes the priorities from the map's attributes.
    void setup();
    void loadImages();
    // pass 0 lower tiles, 1 one map row (row), 2 upper tiles.
    void draw(int pass, std::int32_t row);
    // The tile-image mode's draw; that mode keeps its own images, loaded by loadImages (and
    // again whenever the chip image names changed).
    void drawCached(int pass, std::int32_t row);
    // Autotile information of one cell for the variable-operation command: 0 shapes, 1 current
    // frame from 1, 2 frame count, 3 cache cell number of a quarter, 4 updates per cycle, 5 the
    // autotile number given. Kinds 0-4 give -1 for a cell that holds no autotile slot.
    std::int32_t queryChip(std::int32_t kind, std::int32_t autotileNumber, std::int32_t halfX, std::int32_t halfY,
                           std::int32_t layer, bool halfTileFlag) const;

private:
    std::int32_t reportedMapId_ = -2;   // negative cells are reported once per map
    std::vector<std::string> loadedChipNames_;
    std::int32_t skipMapId_ = -2;       // the map the skip table was built on

    std::uint8_t priorityOf(std::int32_t attributeIndex) const;
    void computeWindow() const;
    void drawRow(int pass, std::int32_t r, std::int32_t cellCount);
    // False ends the cell for this pass (a higher priority waits for a later pass).
    bool drawCellLayer(int pass, int layer, std::int32_t column, std::int32_t r, std::int32_t cellCount,
                       std::int32_t& grid);
    void drawAutotile(std::int32_t value, std::int32_t x, std::int32_t y);
    void place(int handle, std::int32_t x, std::int32_t y, std::int32_t size) const;
    void reportNegativeCell(std::int32_t value, int layer, std::int64_t column, std::int64_t row);
    void loadChipImages();
    void computeChipWindow() const;
    void rebuildSkipTable(std::int32_t firstColumn, std::int32_t firstRow);
    void drawChipRow(int pass, std::int32_t r);
    // False ends the cell for this pass, as drawCellLayer.
    bool drawChip(int pass, int layer, std::int32_t x, std::int32_t y, std::int32_t c, std::int32_t r,
                  std::int32_t& drawn);
};

// The tilemap of the last ordinary draw; null before the first.
extern Tilemap* activeTilemap;
