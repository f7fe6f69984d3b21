#pragma once
// Small maps built in memory: cells, attributes and tags set directly, no files.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "map/game_map.h"
#include "system/run_state.h"
#include "system/startup_state.h"

namespace maptest {

// Attribute index of base tile n is n + 32.
inline constexpr std::int32_t base(std::int32_t tile) { return tile; }

// A width x height map (id 1) with empty cells, 64 attribute entries all 0 and 64 tags all 0.
inline Game_Map blankMap(int width, int height) {
    Game_Map map;
    map.mapId = 1;
    map.data.header.width = width;
    map.data.header.height = height;
    map.data.resizeLayers();
    map.width = width;
    map.height = height;
    map.tileAttributes.assign(64, 0);
    map.tileTags.assign(64, 0);
    map.rebuildAttributePlanes();
    return map;
}

// A map with something in every layer: clusters of autotiles 2, 3 and 17 in several shapes,
// base tiles, empty cells, a damaged (negative) cell and a value past every autotile, over
// attributes drawn from edges, quarter blocks, PassLower and Above. The same seed gives the
// same map.
inline Game_Map busyMap(int width, int height, std::uint8_t loops, std::uint32_t seed = 12345) {
    auto next = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::int32_t>((seed >> 8) % n);
    };
    const std::int32_t values[] = {kEmptyChip, kEmptyChip, 5, 9, 3 * kAutotileUnit + 4444, 4 * kAutotileUnit + 1234,
                                   4 * kAutotileUnit + 4444, 18 * kAutotileUnit, 104444, -7, 3400000};
    Game_Map map = blankMap(width, height);
    map.loopX = map.loopY = loops;
    for (int layer = 0; layer < 3; ++layer)
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y) {
                // Mostly runs of the cell to the left, so autotiles meet their own kind.
                const bool repeat = x > 0 && next(3) != 0;
                map.setCell(layer, x, y, repeat ? map.cell(layer, x - 1, y) : values[next(std::size(values))]);
            }
    auto sometimes = [&](std::uint32_t oneIn, std::uint32_t bits) { return next(oneIn) == 0 ? static_cast<std::int32_t>(bits) : 0; };
    for (std::size_t i = 0; i < map.tileAttributes.size(); ++i)
        map.tileAttributes[i] = next(16) | sometimes(3, QuarterBlock) | sometimes(3, PassLower) | sometimes(4, Above);
    map.refreshStepVerdicts();
    return map;
}

// Both maps answer every step, cell passability and attribute index alike, edges and (on
// looping maps) positions outside included.
inline void expectSameAnswers(const Game_Map& a, const Game_Map& b) {
    for (std::int32_t x = -2; x < 2 * a.width + 2; ++x)
        for (std::int32_t y = -2; y < 2 * a.height + 2; ++y) {
            SCOPED_TRACE(testing::Message() << "half-tile " << x << "," << y);
            for (const std::int32_t direction : {2, 4, 6, 8})
                for (const std::int32_t step : {1, 2})
                    ASSERT_EQ(a.isPassable(x, y, direction, 0, step), b.isPassable(x, y, direction, 0, step))
                        << "direction " << direction << " step " << step;
            ASSERT_EQ(a.isCellPassable(x, y), b.isCellPassable(x, y));
            for (int layer = 0; layer < 3; ++layer) ASSERT_EQ(a.tileIndexAt(x, y, layer), b.tileIndexAt(x, y, layer));
        }
}

// Startup values of a 640 x 480 game with 32-pixel tiles, restored at the end.
class StartupScope {
public:
    StartupScope() : saved_(startupState()) {
        startupState().screenWidth = 640;
        startupState().screenHeight = 480;
        startupState().screenScale = 1;
        startupState().tileSize = 32;
        startupState().frameStep = 1;
    }
    ~StartupScope() { startupState() = saved_; }

private:
    StartupState saved_;
};

}  // namespace maptest
