#pragma once
// The kit's per-pixel drawing and filter rules written out plainly, one pixel and one channel at
// a time in wide integers: what the kit tests and the drawing fuzzer hold the kit's samplers and
// filters to, at every SIMD level. They restate each rule on their own and call none of the
// kit's code, so a fault in a kernel cannot hide in the rule it is checked against.

#include <cstdint>
#include <vector>

#include "kit/surface.h"

namespace support {

// A bilinear sample between four pixels, each channel alone: first across (p00 to p10 above,
// p01 to p11 below) by fx / 256, rounded, then down by fy / 256, rounded.
std::uint32_t bilinearRule(std::uint32_t p00, std::uint32_t p10, std::uint32_t p01, std::uint32_t p11,
                           std::uint32_t fx, std::uint32_t fy);

// The turned draws' sample at (u, v) in 16.16 from an image of width x height pixels, stride
// apart: neighbours beyond the image's edge replaced by the edge pixel.
std::uint32_t clampedBilinearRule(const std::uint32_t* pixels, int stride, int width, int height, std::int64_t u,
                                  std::int64_t v);

// Hue, saturation and brightness through HSV with a 6 x 256 hue circle: hue mode 0 turns the
// hue by hue degrees, mode 1 sets it; saturation scaled by (100 + saturation) / 100; brightness
// below 0 scales each channel, above 0 moves it toward 255 by that percentage. Alpha is kept.
std::uint32_t hueSaturationBrightnessRule(std::uint32_t pixel, int hueMode, int hue, int saturation, int brightness);

// Levels: each colour channel mapped from [inMin, inMax] to 0..1, raised to 100 / gamma, spread
// over [outMin, outMax] and rounded to the nearest integer. Alpha is kept.
std::uint32_t levelsRule(std::uint32_t pixel, int inMin, int inMax, int gamma, int outMin, int outMax);

// The Gaussian blur's weights in 16-bit fixed point: sigma = strength / 100 pixels, the kernel
// reaching 3 sigma but at most half the pixel width (itself 2 to 32). Strength above 0.
std::vector<std::int64_t> gaussianWeights(int strength, int pixelWidth);

// The Gaussian blur of the w x h pixels of s from (x0, y0): along each row, then down each
// column (blurLineRule below). Strength 0 or less, or a kernel of one weight, changes nothing.
void blurRule(KitSurface& s, int x0, int y0, int w, int h, int pixelWidth, int strength);

// One pass of the blur over n pixels a stride apart: colour weighted by alpha, edges repeating
// the border pixel, alpha rounded from the weight scale, colour the rounded quotient.
void blurLineRule(std::uint32_t* first, int n, int stride, const std::vector<std::int64_t>& weights);

}  // namespace support
