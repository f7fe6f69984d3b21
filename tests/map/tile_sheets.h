#pragma once
// Tile sheets written as PNG files into a temporary data folder, each cell a solid colour that
// tells where it came from, and a headless kit to draw them with.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/game_folders.h"
#include "catalogue/translate.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/kit_state.h"
#include "support/image_writer.h"
#include "support/temp_folder.h"
#include "system/input_state.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "text/cell_image_cache.h"

namespace maptest {

// 0xFFRRGGBB of base tile n: distinct for n < 64.
inline std::uint32_t baseTileColour(int n) {
    return 0xFF000000u | static_cast<std::uint32_t>((n * 37 % 256) << 16 | (n * 11 % 256) << 8 | (200 - n));
}
// Colour of the half-tile cell (column, row) of an autotile sheet.
inline std::uint32_t autotileCellColour(int column, int row) {
    return 0xFF000000u | static_cast<std::uint32_t>((column * 40 + 10) << 16 | (row * 25 + 5) << 8 | 0x33);
}

inline void writeSheet(const std::filesystem::path& path, int width, int height,
                       const std::function<std::uint32_t(int x, int y)>& colour) {
    support::PngLayout png;
    png.width = width;
    png.height = height;
    png.colorType = 6;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = colour(x, y);
            png.rows.insert(png.rows.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                             static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 24)});
        }
    const auto bytes = support::writePng(png);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// A headless kit of the given screen, a data folder holding "base.png" (8 x 8 tiles of 32
// pixels) and "water.png" (3 frames), and a running map scene so reports are kept.
class TileSheets : public testing::Test {
protected:
    static constexpr int kTile = 32;
    int screenWidth = 128, screenHeight = 96;

    void SetUp() override {
        savedStartup_ = startupState();
        savedLanguage_ = SystemLanguage.load();
        SystemLanguage = 0;   // reports in the game's own texts
        savedFolder_ = gameFolders().dataFolderPath;
        gameFolders().dataFolderPath = folder_.path.string() + "/";
        writeSheet(folder_.path / "base.png", 8 * kTile, 8 * kTile,
                   [](int x, int y) { return baseTileColour(y / kTile * 8 + x / kTile); });
        writeSheet(folder_.path / "water.png", 3 * kTile, 5 * kTile,
                   [](int x, int y) { return autotileCellColour(x / (kTile / 2), y / (kTile / 2)); });
        useScreen(screenWidth, screenHeight, 1);
        resetRunState();
        liveRunState().scene = SceneMap;
        // Reports wait for confirm: Z stays held so each one ends by itself.
        inputState() = InputState{};
        resetInputState();
        kitApplyEvent(kitState(), {KitEventType::KeyDown, kitkey::Z});
    }
    void TearDown() override {
        releaseCellImages();
        kitState().input = KitInputDevices{};   // Z must not stay held for later tests
        inputState() = InputState{};
        resetInputState();
        kitShutdown();
        resetRunState();
        startupState() = savedStartup_;
        gameFolders().dataFolderPath = savedFolder_;
        SystemLanguage = savedLanguage_;
    }

    void useScreen(int width, int height, int scale) {
        if (kitIsInitialized()) {
            releaseCellImages();
            kitShutdown();
        }
        startupState().screenWidth = width;
        startupState().screenHeight = height;
        startupState().screenScale = scale;
        startupState().tileSize = kTile;
        kitSetScreenMode(width, height, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
        kitSetDrawTarget(kKitBackBuffer);
        kitClearScreen();
    }

    static std::uint32_t pixel(int x, int y) { return kitState().backBuffer.at(x, y) | 0xFF000000u; }
    const std::filesystem::path& dataFolder() const { return folder_.path; }

private:
    // Entered: the reports the tests provoke append to the error log of the working folder,
    // which the test programs and runs side by side would otherwise share.
    support::TempFolder folder_{/*enter=*/true};
    StartupState savedStartup_;
    std::string savedFolder_;
    int savedLanguage_ = 0;
};

}  // namespace maptest
