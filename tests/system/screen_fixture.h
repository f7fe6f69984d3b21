/*
 * Gives each test a freshly started kit with a 64 x 48 screen. SetUp saves the whole start-up
 * record before changing it, and TearDown shuts the kit down and then restores that record, so
 * later tests see the old values.
 */
#pragma once
// A headless kit with a small back buffer, and the start-up values the screen code reads.

#include <gtest/gtest.h>

#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/kit_state.h"
#include "system/startup_state.h"

class HeadlessScreen : public ::testing::Test {
protected:
    static constexpr int kWidth = 64, kHeight = 48;

    void SetUp() override {
        saved_ = startupState();
        startupState().screenWidth = kWidth;
        startupState().screenHeight = kHeight;
        startupState().screenScale = 1;
        kitSetScreenMode(kWidth, kHeight, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
        kitSetDrawTarget(kKitBackBuffer);
        kitSetBlendMode(kKitBlendNone, 255);
        kitSetDrawBrightness(255, 255, 255);
    }
    void TearDown() override {
        kitShutdown();
        startupState() = saved_;
    }

    static std::uint32_t backBufferPixel(int x, int y) { return kitState().backBuffer.at(x, y); }
    // Fills with blending off so that the colour lands unchanged, then restores the blend mode.
    // The draw target is not restored: it stays on the back buffer.
    static void fillBackBuffer(std::uint32_t color) {
        kitSetDrawTarget(kKitBackBuffer);
        int mode = 0, parameter = 0;
        kitGetBlendMode(&mode, &parameter);
        kitSetBlendMode(kKitBlendNone, 255);
        kitDrawShapeRect(0, 0, kWidth, kHeight, color, 1);
        kitSetBlendMode(mode, parameter);
    }

private:
    StartupState saved_;
};
