#include "system/screen_effects.h"

#include <algorithm>
#include <cstdint>

#include "kit/graphics.h"
#include "system/startup_state.h"
#include "system/system_state.h"

namespace {

constexpr int kHsbFilter = 5;
constexpr int kBlurFilter = 1;
constexpr int kMaxRunningBlur = 1600;

int clampChannel(int value) { return std::clamp(value, 0, 255); }

// Filter values come from save files and may be anything: they are worked out in 64 bits and
// held to the int range the kit takes.
int toInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

void drawScreenBox(std::uint32_t color) {
    const StartupState& s = startupState();
    kitDrawShapeRect(0, 0, s.screenWidth, s.screenHeight, color, 1);
}

// Brings a hue into the range its mode expects by whole turns: a shift into -180..180, an
// absolute hue into 0..360; other modes pass it unchanged. A value past either end stops at
// the first turn inside the range, so 540 shifts by 180 and an absolute 720 is 360.
int normaliseHue(int hue, int mode) {
    if (mode == 0) {
        if (hue > 180) return (hue - 181) % 360 - 179;
        if (hue < -180) return (hue + 181) % 360 + 179;
    } else if (mode == 1) {
        if (hue > 360) return (hue - 1) % 360 + 1;
        if (hue < 0) return (hue + 1) % 360 + 359;
    }
    return hue;
}

int toneStep(int target, int start, int remaining, int total) {
    return target + remaining * (start - target) / total;
}

void updateTone(ScreenTone& tone, int frameStep) {
    if (tone.remaining < 0) return;
    // A change of no length (a save or command can hold one) shows its target at once instead
    // of dividing by zero.
    if (tone.total <= 0) {
        tone.current = tone.target;
        tone.remaining = -1;
        return;
    }
    for (std::size_t c = 0; c < 3; ++c)
        tone.current[c] = static_cast<std::int16_t>(toneStep(tone.target[c], tone.start[c], tone.remaining, tone.total));
    tone.remaining = tone.remaining == 0 ? std::int16_t{-1}
                                         : static_cast<std::int16_t>(std::max(0, tone.remaining - frameStep));
}

void updateFlash(ScreenTone& tone, int frameStep) {
    if (tone.flashLeft <= 0) return;
    // A flash of no length ends at once: its opacity would divide by it.
    if (tone.flashLength <= 0) {
        tone.flashLeft = 0;
        return;
    }
    tone.flashLeft = static_cast<std::int16_t>(tone.flashLeft - frameStep);
}

void countDown(std::int32_t& framesLeft) { framesLeft = std::max(0, framesLeft - 1); }

void applyFilterSet(Game_SystemState& system, int set) {
    const FilterStep step = filterStep(system, set);
    const int target = system.filters.screenGraph;
    const int hueMode = system.filters.hueMode[static_cast<std::size_t>(set)];
    if (step.applyHsb) kitApplyImageFilter(target, kHsbFilter, hueMode, step.hsb[0], step.hsb[1], step.hsb[2]);
    if (step.applyBlur) kitApplyImageFilter(target, kBlurFilter, step.blurWidth, step.blurStrength);
}

}  // namespace

void applyTone(const Game_SystemState& system, bool additive, bool resetBrightness, std::array<int, 3>* out) {
    if (resetBrightness) {
        kitSetDrawBrightness(255, 255, 255);
        return;
    }
    const auto& c = system.tone.current;
    if (!additive) {
        if (c[0] > 0 && c[1] > 0 && c[2] > 0) return;
        std::array<int, 3> brightness{};
        for (std::size_t i = 0; i < 3; ++i) brightness[i] = c[i] <= 0 ? 255 + c[i] : 255;
        kitSetDrawBrightness(brightness[0], brightness[1], brightness[2]);
        if (out) *out = brightness;
        return;
    }
    kitSetBlendMode(kKitBlendAdd, 255);
    kitSetDrawBrightness(255, 255, 255);
    if (c[0] <= 0 && c[1] <= 0 && c[2] <= 0) return;
    drawScreenBox(kitMakeColor(clampChannel(c[0]), clampChannel(c[1]), clampChannel(c[2])));
}

void updateScreenTimers(Game_SystemState& system, int frameStep) {
    updateTone(system.tone, frameStep);
    updateFlash(system.tone, frameStep);
    if (system.filters.filtersOn == 1) {
        for (ScreenFilterSet& set : system.filters.sets) {
            countDown(set.hsbFramesLeft);
            countDown(set.blurFramesLeft);
        }
    }
    system.captures.capturedThisFrame = {0, 0};
}

void drawFlash(const Game_SystemState& system) {
    const ScreenTone& tone = system.tone;
    if (tone.flashLeft <= 0 || tone.flashLength <= 0) return;
    kitSetBlendMode(kKitBlendAlpha, std::min(255, tone.flashLeft * 255 / tone.flashLength));
    kitSetDrawBrightness(255, 255, 255);
    drawScreenBox(kitMakeColor(clampChannel(tone.flash[0]), clampChannel(tone.flash[1]), clampChannel(tone.flash[2])));
    kitSetBlendMode(kKitBlendNone, 255);
}

void makeScreenGraph(Game_SystemState& system) {
    if (system.filters.screenGraph != -1) return;
    const StartupState& s = startupState();
    system.filters.screenGraph = kitMakeScreenImage(s.screenWidth, s.screenHeight, 0);
}

FilterStep filterStep(const Game_SystemState& system, int setIndex) {
    const ScreenFilterSet& set = system.filters.sets[static_cast<std::size_t>(setIndex)];
    const int hueMode = system.filters.hueMode[static_cast<std::size_t>(setIndex)];
    FilterStep step;
    if (set.hsbFramesLeft != set.hsbTotal) {
        const int total = std::max(set.hsbTotal, 1);
        for (std::size_t i = 0; i < 3; ++i)
            step.hsb[i] = toInt(set.hsbEnd[i] + (std::int64_t{set.hsbStart[i]} - set.hsbEnd[i]) * set.hsbFramesLeft / total);
        step.applyHsb = true;
    } else {
        step.hsb = {set.hsbEnd[0], set.hsbEnd[1], set.hsbEnd[2]};
        const bool anyValue = step.hsb[0] != 0 || step.hsb[1] != 0 || step.hsb[2] != 0;
        step.applyHsb = hueMode == 1 || (set.hsbFramesLeft <= 0 && anyValue);
    }
    step.hsb[0] = normaliseHue(step.hsb[0], hueMode);
    if (set.blurFramesLeft != set.blurTotal) {
        const int total = std::max(set.blurTotal, 1);
        const std::int64_t strength =
            set.blurEnd * std::int64_t{100} + (std::int64_t{set.blurStart} - set.blurEnd) * set.blurFramesLeft * 100 / total;
        step.blurStrength = toInt(std::min<std::int64_t>(strength, kMaxRunningBlur));
        step.blurWidth = step.blurStrength <= 800 ? 8 : 16;
        step.applyBlur = true;
    } else if (set.blurFramesLeft <= 0 && set.blurEnd != 0) {
        step.blurStrength = toInt(set.blurEnd * std::int64_t{100});
        step.blurWidth = set.blurEnd <= 8 ? 8 : 16;
        step.applyBlur = true;
    }
    return step;
}

void applyScreenFilter(Game_SystemState& system, int pass) {
    if (pass == 0) {
        kitSetDrawTarget(system.filters.filtersOn != 0 ? system.filters.screenGraph : kKitBackBuffer);
        return;
    }
    if (system.filters.filtersOn != 1 || (pass != 1 && pass != 2)) return;
    applyFilterSet(system, pass - 1);
    if (pass == 2) {
        kitSetDrawTarget(kKitBackBuffer);
        kitDrawImage(0, 0, system.filters.screenGraph, 0);
    }
}

int captureScreen(Game_SystemState& system, int kind) {
    ScreenCapture& captures = system.captures;
    if (kind == 99) {
        // After lost graphics: a capture whose image is gone is made again from its soft image.
        // One that still exists already shows it; making another over it would leak the old
        // one and leave the pictures and the picture cache drawing a handle nobody keeps.
        for (std::size_t slot = 0; slot < 2; ++slot) {
            int width = 0, height = 0;
            const bool exists = captures.image[slot] > 0 && kitGetImageSize(captures.image[slot], &width, &height) == 0;
            if (captures.softImage[slot] != -1 && !exists)
                captures.image[slot] = kitCreateImageFromSoftImage(captures.softImage[slot]);
        }
        return 0;
    }
    if (kind != 1 && kind != 2) return 0;
    const auto slot = static_cast<std::size_t>(kind - 1);
    const bool wanted = captures.image[slot] == -1 ||
                        (captures.recaptureRequested[slot] == 1 && captures.capturedThisFrame[slot] == 0);
    if (!wanted) return 0;
    const StartupState& s = startupState();
    if (captures.softImage[slot] == -1) captures.softImage[slot] = kitMakeSoftImage(s.screenWidth, s.screenHeight);
    kitCaptureScreenToSoftImage(0, 0, s.screenWidth, s.screenHeight, captures.softImage[slot]);
    if (captures.image[slot] != -1) kitDeleteImage(captures.image[slot]);
    captures.image[slot] = kitCreateImageFromSoftImage(captures.softImage[slot]);
    captures.recaptureRequested[slot] = 0;
    captures.capturedThisFrame[slot] = 1;
    return 1;
}
