#pragma once
// Small maps built in memory: cells, attributes and tags set directly, no files.

#include <gtest/gtest.h>

#include <cstdint>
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
