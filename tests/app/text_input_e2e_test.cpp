// The sample game played headless: a villager asks the player's name through a text entry, the
// input script types it and presses Enter, then the confirm key darkens the screen and the
// villager greets the player by the typed name. The event is added to the sample's map here (an
// Auto event in the sample itself would hold every other game started from it).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gamedata/map_data.h"
#include "kit/files.h"
#include "kit/image_decode.h"
#include "support/headless_player.h"
#include "support/sample_game.h"
#include "support/sample_game_text_input.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTextInputFrames = 60;
constexpr int kType = 10, kEnter = 12, kNameConfirm = 25;

using support::readText;

std::optional<KitDecodedImage> frameImage(const fs::path& png) {
    const auto bytes = kitReadWholeFile(png.string());
    if (!bytes) return std::nullopt;
    return kitDecodePng(*bytes);
}

// Pixels of exactly this colour in the rectangle, and the summed brightness of the rectangle.
int pixelsOf(const KitDecodedImage& image, std::uint32_t rgb, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1 && y < image.pixels.height; ++y)
        for (int x = x0; x < x1 && x < image.pixels.width; ++x) count += (image.pixels.at(x, y) & 0xFFFFFF) == rgb;
    return count;
}
long brightness(const KitDecodedImage& image, int x0, int y0, int x1, int y1) {
    long sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t p = image.pixels.at(x, y);
            sum += (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF);
        }
    return sum;
}

class TextInputEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        support::writeSampleGame(folder.path / "Data");
        addNameEvent();
        support::placePlayer(folder.path, ZOKA_PLAYER_PATH);
        fs::create_directories(folder.path / "frames");
        std::ofstream(folder.path / "input.txt") << kType << " text Alice\n"
                                                 << kEnter << " press Enter\n"
                                                 << kNameConfirm << " press Z\n";
        const int status = support::runHeadlessPlayer(
            folder.path, {.frames = kTextInputFrames, .dump = "all", .dumpFolder = folder.path / "frames", .input = true});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(folder.path / "stderr.txt");
    }
    void addNameEvent() {
        ASSERT_TRUE(support::editSampleMap(folder.path / "Data", [](MapData& map) {
            map.events.push_back(support::sampleNameEvent(static_cast<int>(map.events.size())));
        }));
    }
    std::optional<KitDecodedImage> frame(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", n);
        return frameImage(folder.path / "frames" / name);
    }

    support::TempFolder folder;
};

TEST_F(TextInputEndToEnd, TheTypedNameIsGreetedOverTheDarkenedScreen) {
    const auto typing = frame(kEnter);
    const auto greeted = frame(kTextInputFrames);
    ASSERT_TRUE(typing && greeted) << readText(folder.path / "log.txt");
    EXPECT_GT(pixelsOf(*greeted, 0xFFFFFF, 0, 290, 640, 420), 0) << "the greeting shows";
    EXPECT_EQ(pixelsOf(*frame(kNameConfirm - 1), 0xFFFFFF, 0, 290, 640, 420), 0) << "no greeting before the key";
    // The map above the message area: darker once the confirm key was read.
    const long before = brightness(*frame(kNameConfirm - 1), 0, 0, 640, 200);
    const long after = brightness(*greeted, 0, 0, 640, 200);
    EXPECT_LT(after * 10, before * 7) << "the tone at 50 % darkens the map";
    EXPECT_EQ(readText(folder.path / support::kSampleNameFile), "Alice") << "the event saved the typed name";
    // The entry draws the typed text and its cursor in text colour 10.
    EXPECT_GT(pixelsOf(*typing, 0xFF64C8, 0, 0, 640, 480), pixelsOf(*frame(kType - 1), 0xFF64C8, 0, 0, 640, 480));
    EXPECT_EQ(pixelsOf(*greeted, 0xFF64C8, 0, 0, 640, 480), 0) << "the entry is gone";
}

}  // namespace
