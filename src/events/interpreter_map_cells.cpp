// The map-cell command: fills a rectangle of one layer with a tile or an autotile and gives
// the autotiles in and around it the shapes their new neighbours call for.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "events/autotile_shape.h"
#include "events/chip_number.h"
#include "gamedata/game_settings.h"
#include "map/game_map.h"
#include "system/event_interpreter.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"

namespace {

constexpr int kNewestOldDataVersion = 229;   // data of version 230 and up counts chips anew
constexpr std::int32_t kFullShape = 4444;

// One layer's cells as the shapes read them: the map does not wrap here, and a column cut
// short reads as empty cells, as Game_Map::cell reads it. Shaping rewrites only cells that
// exist, so the layer's vectors stay where they are while it is read.
class LayerCells {
public:
    LayerCells(const Game_Map& map, int layer)
        : columns_(map.data.layers[static_cast<std::size_t>(layer)]), width_(map.width), height_(map.height) {}

    // Whether the cell (x, y) shows the autotile whose values start at `first`. Outside the map
    // counts as the same: an autotile runs on past the map's edge.
    bool sameAutotile(std::int64_t x, std::int64_t y, std::int64_t first) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return true;
        const std::int64_t value = at(x, y);
        return value >= first && value < first + kAutotileUnit;
    }
    std::int32_t at(std::int64_t x, std::int64_t y) const {
        if (static_cast<std::size_t>(x) >= columns_.size()) return kEmptyChip;
        const auto& column = columns_[static_cast<std::size_t>(x)];
        return static_cast<std::size_t>(y) < column.size() ? column[static_cast<std::size_t>(y)] : kEmptyChip;
    }

private:
    const std::vector<std::vector<std::int32_t>>& columns_;
    std::int64_t width_, height_;
};

void reshapeAutotile(Game_Map& map, const LayerCells& cells, int layer, std::int32_t x, std::int32_t y) {
    const std::int32_t value = cells.at(x, y);
    const std::int32_t slot = value / kAutotileUnit;
    if (slot <= 1) return;   // a base tile or the empty autotile
    const std::int64_t first = std::int64_t{slot} * kAutotileUnit;
    std::array<bool, 9> same{};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            same[static_cast<std::size_t>(row * 3 + column)] =
                cells.sameAutotile(std::int64_t{x} + column - 1, std::int64_t{y} + row - 1, first);
    const auto shaped = static_cast<std::int32_t>(first + autotileShapeCode(same));
    if (shaped != value) map.setCell(layer, x, y, shaped);
}

}  // namespace

bool EventInterpreter::cmdSetMapCells() {
    Game_Map& map = liveMap();
    const std::int64_t layer = std::int64_t{readNumber(argument(1))} - 1;
    std::int64_t chip = readNumber(argument(6));
    if (argument(6) < kVarLiteralLimit) {
        chip = convertChipNumber(static_cast<std::int32_t>(chip));
    } else if ((startupState().gameDataVersion <= kNewestOldDataVersion || !gameDataTextIsUtf8) && chip > 15) {
        chip += 16;   // older data numbered the autotiles without the 16 added later
    }
    const std::int64_t left = readNumber(argument(2)), top = readNumber(argument(3));
    const std::int64_t width = readNumber(argument(4)), height = readNumber(argument(5));
    if (layer < 0 || layer > 2 || chip < 0 || chip >= static_cast<std::int64_t>(map.tileAttributes.size())) return true;
    if (left < 0 || top < 0 || left >= map.width || top >= map.height) return true;
    const std::int64_t right = std::min<std::int64_t>(left + width, map.width);    // one past the last column
    const std::int64_t bottom = std::min<std::int64_t>(top + height, map.height);
    if (right <= left || bottom <= top) return true;

    const int l = static_cast<int>(layer);
    const auto value = static_cast<std::int32_t>(chip > 31 ? chip - kBaseTileAttributeOffset
                                                           : chip * kAutotileUnit + kAutotileUnit + kFullShape);
    map.fillCells(l, static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right),
                  static_cast<std::int32_t>(bottom), value);

    // The cells strictly inside the rectangle keep the full shape; its border and the ring
    // around it (cut to the map) are shaped anew.
    const std::int64_t x0 = std::max<std::int64_t>(left - 1, 0), x1 = std::min<std::int64_t>(right, map.width - 1);
    const std::int64_t y0 = std::max<std::int64_t>(top - 1, 0), y1 = std::min<std::int64_t>(bottom, map.height - 1);
    const LayerCells cells(map, l);
    for (std::int64_t x = x0; x <= x1; ++x) {
        const bool innerColumn = x > left && x < right - 1;
        for (std::int64_t y = y0; y <= y1; ++y) {
            if (innerColumn && y > top && y < bottom - 1) {
                y = bottom - 2;   // jump over the inside to the bottom border
                continue;
            }
            reshapeAutotile(map, cells, l, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
        }
    }
    if (liveSystemState().tileDrawMode == 1) liveRunState().mapCellsChanged = 1;
    return true;
}
