/*
 * Gives picture tests a known starting state in a program that keeps its state in globals. The kit
 * starts once per suite, while SetUp resets the live list, image cache, map, input and run state
 * before each test, and TearDown puts back the saved settings. Tests write images to a temporary
 * folder, show them through the same range call that serves many pictures, then look them up by
 * number or read the back buffer. A derived fixture that overrides SetUp or TearDown has to call
 * the base version too.
 */
#pragma once
// A headless kit with a small back buffer, a data folder of test images, an empty live picture
// list and cache, and error reports that are counted and acknowledged at once (F11 held).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "catalogue/translate.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/kit_state.h"
#include "kit/png_writer.h"
#include "kit/scan_codes.h"
#include "map/game_map.h"
#include "picture/picture_list.h"
#include "support/temp_folder.h"
#include "system/input_state.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"

class PictureTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64, kHeight = 48;

    // Static, so a derived fixture can hide it with its own version to run the kit at another
    // screen size.
    static void SetUpTestSuite() {
        setenv("ZOKA_MAX_FRAMES", "0", 1);
        kitSetScreenMode(kWidth, kHeight, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
    }
    static void TearDownTestSuite() { kitShutdown(); }

    void SetUp() override {
        savedLanguage_ = SystemLanguage;
        SystemLanguage = 0;
        // The whole struct is saved, so a test may change any field, such as frameStep, and
        // TearDown undoes it.
        savedStartup_ = startupState();
        StartupState& s = startupState();
        s.screenWidth = kWidth, s.screenHeight = kHeight, s.screenScale = 1, s.frameStep = 1, s.testPlay = false;
        s.gameDataVersion = 300;
        savedData_ = gameFolders().dataFolderPath;
        gameFolders().dataFolderPath = folder_.path.string() + "/";
        resetRunState();
        liveRunState().scene = SceneMap;
        inputState() = InputState{};
        resetInputState();
        kitState().input = KitInputDevices{};
        // Pressed after the input resets above, which would otherwise release the key again.
        kitApplyEvent(kitState(), {KitEventType::KeyDown, static_cast<int>(kitkey::F11)});
        reports = 0;
        // The hook captures this fixture, so TearDown has to unset it before the object goes away.
        errorReportHooks().flushDirtySaves = [this] { ++reports; };
        // Clearing with true also empties the image cache, so it comes before the cache is
        // replaced.
        livePictureList().clear(true);
        pictureImageCache() = PictureImageCache{};
        pictureSettings() = PictureSettings{};
        liveScreenMask() = Game_ScreenMask{};
        liveMap() = Game_Map();
        installMapVariableEffects();
        liveSystemState().captures = ScreenCapture{};
        // The target is chosen first so that the clear at the end reaches the back buffer.
        kitSetDrawTarget(kKitBackBuffer);
        kitSetBlendMode(kKitBlendNone, 255);
        kitSetDrawBrightness(255, 255, 255);
        kitClearScreen();
    }
    void TearDown() override {
        livePictureList().clear(true);
        errorReportHooks().flushDirtySaves = nullptr;
        kitState().input = KitInputDevices{};
        resetRunState();
        gameFolders().dataFolderPath = savedData_;
        startupState() = savedStartup_;
        SystemLanguage = savedLanguage_;
    }

    // A w x h image of one colour (0xAARRGGBB) in the data folder.
    void writeImage(const std::string& name, int w, int h, std::uint32_t color = 0xFF20C040) {
        // A failed ASSERT leaves only this helper: the test is marked as failed but runs on.
        ASSERT_TRUE(writePngFile(KitSurface(w, h, color), folder_.path.string() + "/" + name));
    }
    void writeImage(const std::string& name, const KitSurface& pixels) {
        ASSERT_TRUE(writePngFile(pixels, folder_.path.string() + "/" + name));
    }
    static PictureShowValues showValues(const std::string& name, int x = 0, int y = 0) {
        PictureShowValues v;
        v.name = name, v.x = x, v.y = y;
        return v;
    }
    static void showOne(std::int32_t number, const PictureShowValues& v, bool window = false) {
        showPicturesInRange(number, number, v, window);
    }
    // The number has to be on show. find gives the first picture not below it, so with 3 and 9
    // shown, asking for 4 would return 9. Past the last picture the check fails and at() throws.
    // Don't keep the reference across a change of the list.
    static Game_Picture& picture(std::int32_t number) {
        auto& list = livePictureList();
        const auto i = static_cast<std::size_t>(list.find(number));
        EXPECT_LT(i, list.pictures.size());
        return list.pictures.at(i);
    }
    static std::uint32_t pixel(int x, int y) { return kitState().backBuffer.at(x, y); }

    int reports = 0;
    support::TempFolder folder_{true};   // entered: error logs stay in it

private:
    StartupState savedStartup_;
    int savedLanguage_ = 0;
    std::string savedData_;
};
