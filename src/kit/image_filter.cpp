// Image filters, applied in place to an image's rectangle of pixels. Alpha is kept as it is.
//
// Models:
// - Gaussian blur: sigma = strength / 100 pixels, the kernel reaching 3 sigma but at most
//   half the pixel width (itself at most 32); weights in 16-bit fixed point; colour weighted by alpha so that
//   transparent pixels lend no colour; edges repeat the border pixel. Strength 0 changes nothing.
// - Hue, saturation, brightness on HSV with hue in 1/256 degree steps of a 6 x 256 circle:
//   hue mode 0 turns the hue by H degrees, mode 1 sets it to H; saturation is scaled by
//   (100 + S) / 100; brightness B < 0 scales each channel by (100 + B) / 100, B > 0 moves
//   it toward 255 by B percent.
// - Invert: every colour channel c becomes 255 - c.
// - Levels: c is mapped from [min, max] to 0..1, raised to 100 / gamma, then spread over
//   [outMin, outMax], through one 256-entry table rounded to the nearest integer.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "kit/cpu_dispatch.h"
#include "kit/graphics.h"
#include "kit/image_blur.h"
#include "kit/image_store.h"
#include "kit/pixel_memory.h"

namespace {

using Area = KitBlurArea;

template <class F>
void eachPixel(const Area& area, F&& f) {
    for (int r = 0; r < area.height; ++r) {
        std::uint32_t* row = area.row(r);
        for (int c = 0; c < area.width; ++c) row[c] = f(row[c]);
    }
}

void invert(const Area& area) {
    eachPixel(area, [](std::uint32_t p) { return p ^ 0x00FFFFFFu; });
}

void levels(const Area& area, int inMin, int inMax, int gamma, int outMin, int outMax) {
    std::array<std::uint32_t, 256> table;
    const double exponent = gamma > 0 ? 100.0 / gamma : 1.0;
    for (int c = 0; c < 256; ++c) {
        double t = inMax > inMin ? std::clamp((c - inMin) / double(inMax - inMin), 0.0, 1.0) : (c >= inMax ? 1.0 : 0.0);
        if (exponent != 1.0) t = std::pow(t, exponent);
        table[c] = static_cast<std::uint32_t>(std::clamp(std::lround(outMin + t * (outMax - outMin)), 0L, 255L));
    }
    eachPixel(area, [&](std::uint32_t p) {
        return (p & 0xFF000000u) | (table[(p >> 16) & 255] << 16) | (table[(p >> 8) & 255] << 8) | table[p & 255];
    });
}

constexpr int kHueCircle = 6 * 256;

// a / b truncated toward zero, as the integer division, for |a| < 2^24 and 0 < b < 2^24: the
// float quotient is correctly rounded, so it strays from a / b by at most |a / b| 2^-24 < 1 / b,
// while a quotient that is not a whole number lies at least 1 / b from the integers around it.
// Vector units divide floats but not integers.
inline int quotient(int a, int b) { return static_cast<int>(static_cast<float>(a) / static_cast<float>(b)); }

// Brightness B < 0 gives c (100 + B) / 100 and B >= 0 gives c + (255 - c) B / 100: both as
// keep c + (c scale + lift) / 100, so no branch depends on the pixel.
struct HsbSettings {
    int hueMode, hueSteps, satScale;
    int keep, scale, lift;
};

// x / 255 for x < 65536 and x / 100 for x < 43699, as one multiply and shift (checked over the
// whole ranges by the filter tests).
inline int div255(int x) { return static_cast<int>((static_cast<std::uint32_t>(x) * 32897u) >> 23); }
inline int div100(int x) { return static_cast<int>((static_cast<std::uint32_t>(x) * 5243u) >> 19); }

// The sum inside is at most 255 x 100.
inline int brightened(int c, const HsbSettings& hsb) { return hsb.keep * c + div100(c * hsb.scale + hsb.lift); }

// a where when holds, b otherwise, with masks rather than a branch the vectoriser refuses.
inline int pick(bool when, int a, int b) {
    const int mask = -static_cast<int>(when);
    return (a & mask) | (b & ~mask);
}

// One pixel at a time through HSV, written without branches so that the compiler works eight
// pixels a step.
ZOKA_SIMD_BODY void hsbRow(std::uint32_t* __restrict row, int count, HsbSettings hsb) {
    for (int i = 0; i < count; ++i) {
        const std::uint32_t px = row[i];
        const int r = (px >> 16) & 255, g = (px >> 8) & 255, b = px & 255;
        const int mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b)), d = mx - mn;
        const int v = mx;
        const int s = std::min(255, static_cast<int>(static_cast<std::uint32_t>(quotient(d * 255, std::max(mx, 1)) *
                                                                                 hsb.satScale) / 100u));
        const bool redTop = mx == r, greenTop = (mx == g) & !redTop;
        const int difference = pick(redTop, g - b, pick(greenTop, b - r, r - g));
        const int base = pick(redTop, 0, pick(greenTop, 512, 1024));
        int h = pick(d == 0, 0, base + quotient(difference * 256, std::max(d, 1)));
        h += pick(h < 0, kHueCircle, 0);
        h = pick(hsb.hueMode == 1, hsb.hueSteps, h + hsb.hueSteps);
        h -= pick(h >= kHueCircle, kHueCircle, 0);
        const int sector = h >> 8, f = h & 255;
        // x / (255 x 256) as (x >> 8) / 255: whole-number quotients nest.
        const int p = div255(v * (255 - s));
        const int q = div255((v * (255 * 256 - s * f)) >> 8);
        const int t = div255((v * (255 * 256 - s * (256 - f))) >> 8);
        const int red = pick((sector == 0) | (sector == 5), v, pick(sector == 1, q, pick(sector == 4, t, p)));
        const int green = pick((sector == 1) | (sector == 2), v, pick(sector == 0, t, pick(sector == 3, q, p)));
        const int blue = pick((sector == 3) | (sector == 4), v, pick(sector == 2, t, pick(sector == 5, q, p)));
        row[i] = (px & 0xFF000000u) | (static_cast<std::uint32_t>(brightened(red, hsb)) << 16) |
                 (static_cast<std::uint32_t>(brightened(green, hsb)) << 8) |
                 static_cast<std::uint32_t>(brightened(blue, hsb));
    }
}

void hueSaturationBrightness(const Area& area, int hueMode, int hue, int saturation, int brightness) {
    HsbSettings hsb;
    hsb.hueMode = hueMode;
    hsb.hueSteps = static_cast<int>((static_cast<long long>(hue) % 360 + 360) % 360 * kHueCircle / 360);
    // Any scale from 25600 up takes every saturation above 0 to 255; the cap keeps s x scale
    // within int for any value the game passes.
    hsb.satScale = static_cast<int>(std::clamp(100LL + saturation, 0LL, 25600LL));
    brightness = std::clamp(brightness, -100, 100);
    hsb.keep = brightness < 0 ? 0 : 1;
    hsb.scale = brightness < 0 ? 100 + brightness : -brightness;
    hsb.lift = brightness < 0 ? 0 : 255 * brightness;
    for (int r = 0; r < area.height; ++r) kitRunAtSimdLevel<hsbRow>(area.row(r), area.width, hsb);
}

std::vector<std::int32_t> gaussianWeights(int strength, int pixelWidth) {
    const double sigma = strength / 100.0;
    // The game asks for widths of 8, 16 and 32; wider kernels are cut to 32 pixels, which
    // also keeps the sums of the passes within 32 bits.
    const int radius = std::max(0, std::min(static_cast<int>(std::ceil(3 * sigma)), std::clamp(pixelWidth, 2, 32) / 2));
    std::vector<double> w(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += w[i + radius] = std::exp(-(i * i) / (2 * sigma * sigma));
    std::vector<std::int32_t> fixed(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) fixed[i] = static_cast<std::int32_t>(std::lround(w[i] / sum * 65536));
    return fixed;
}

// Colour premultiplied by alpha as the blur sums it: four values a pixel (alpha, then
// alpha x red, green, blue). With weights summing to at most 65536 + 16 and products
// alpha x colour up to 65025, every sum fits 32 bits, so the passes need no wider arithmetic.
void premultiply(const std::uint32_t* pixels, std::size_t count, std::uint32_t* out) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = pixels[i], a = p >> 24;
        out[4 * i] = a;
        out[4 * i + 1] = a * ((p >> 16) & 255);
        out[4 * i + 2] = a * ((p >> 8) & 255);
        out[4 * i + 3] = a * (p & 255);
    }
}

// sum += weight x from over count values: the whole work of both passes, run through
// kitRunAtSimdLevel like the other loops here, so built for AVX2 too.
ZOKA_SIMD_BODY void accumulate(std::uint32_t* __restrict sum, const std::uint32_t* __restrict from,
                               std::uint32_t weight, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) sum[i] += weight * from[i];
}

// Straight colour back from the sums: alpha rounded from 16-bit weights, each channel the
// sum divided by the alpha sum, rounded. The quotient lies below 2^9 and the divisor below
// 2^25, so a double division floors to the same integer as an exact one; without a branch
// (a zero alpha sum comes with zero colour sums) the loop runs four pixels a step.
ZOKA_SIMD_BODY void unpremultiply(const std::uint32_t* __restrict sum, std::size_t count,
                                  std::uint32_t* __restrict out) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t a = sum[4 * i];
        const std::uint32_t alpha = std::min<std::uint32_t>(255, (a + 32768) >> 16);
        const double divisor = std::max<std::uint32_t>(a, 1), half = a / 2;
        const auto channel = [&](std::uint32_t s) {
            return std::min<std::uint32_t>(255, static_cast<std::uint32_t>((s + half) / divisor));
        };
        out[i] = (alpha << 24) | (channel(sum[4 * i + 1]) << 16) | (channel(sum[4 * i + 2]) << 8) |
                 channel(sum[4 * i + 3]);
    }
}

// Along each row; edges repeat the border pixel.
void blurRows(const Area& area, const std::vector<std::int32_t>& weights) {
    const int radius = static_cast<int>(weights.size() / 2);
    const std::size_t width = static_cast<std::size_t>(area.width);
    std::vector<std::uint32_t> padded(width + 2 * radius), line(4 * padded.size()), sum(4 * width);
    for (int r = 0; r < area.height; ++r) {
        std::uint32_t* row = area.row(r);
        for (int i = 0; i < static_cast<int>(padded.size()); ++i) padded[i] = row[std::clamp(i - radius, 0, area.width - 1)];
        premultiply(padded.data(), padded.size(), line.data());
        std::fill(sum.begin(), sum.end(), 0u);
        for (std::size_t k = 0; k < weights.size(); ++k)
            kitRunAtSimdLevel<accumulate>(sum.data(), line.data() + 4 * k, static_cast<std::uint32_t>(weights[k]),
                                          sum.size());
        kitRunAtSimdLevel<unpremultiply>(sum.data(), width, row);
    }
}

// Down each column, a whole row of sums at a time; edges repeat the border row.
void blurColumns(const Area& area, const std::vector<std::int32_t>& weights) {
    const int radius = static_cast<int>(weights.size() / 2);
    const std::size_t width = static_cast<std::size_t>(area.width);
    // The premultiplied area, four words a pixel: not cleared first (pixel_memory.h), since every
    // row is written before any is read.
    std::vector<std::uint32_t, KitPixelAllocator<std::uint32_t>> source(4 * width * area.height);
    std::vector<std::uint32_t> sum(4 * width);
    for (int r = 0; r < area.height; ++r) premultiply(area.row(r), width, source.data() + 4 * width * r);
    for (int r = 0; r < area.height; ++r) {
        std::fill(sum.begin(), sum.end(), 0u);
        for (std::size_t k = 0; k < weights.size(); ++k) {
            const int from = std::clamp(r + static_cast<int>(k) - radius, 0, area.height - 1);
            kitRunAtSimdLevel<accumulate>(sum.data(), source.data() + 4 * width * from,
                                          static_cast<std::uint32_t>(weights[k]), sum.size());
        }
        kitRunAtSimdLevel<unpremultiply>(sum.data(), width, area.row(r));
    }
}

// Whether every pixel of the area has the same alpha, and which; the vector path needs it.
bool sharedAlpha(const Area& area, std::uint32_t& alpha) {
    if (area.width <= 0 || area.height <= 0) return false;
    alpha = area.row(0)[0] >> 24;
    std::uint32_t differs = 0;
    for (int r = 0; r < area.height; ++r) {
        const std::uint32_t* row = area.row(r);
        for (int c = 0; c < area.width; ++c) differs |= (row[c] >> 24) ^ alpha;
        if (differs) return false;
    }
    return true;
}

void gaussian(const Area& area, int pixelWidth, int strength) {
    if (strength <= 0) return;
    const auto weights = gaussianWeights(strength, pixelWidth);
    if (weights.size() < 3) return;
    std::uint32_t alpha = 0;
    const int taps = static_cast<int>(weights.size());
    if (sharedAlpha(area, alpha) && alpha > 0 && kitChosenUniformAlphaBlur()(area, weights.data(), taps, alpha))
        return;
    blurRows(area, weights);
    blurColumns(area, weights);
}

}  // namespace

KitBlurUniformAlpha kitChosenUniformAlphaBlur() {
    static const KitBlurUniformAlpha chosen = kitSimdLevel() >= KitSimdLevel::avx512 ? kitBlurUniformAlphaAvx512
                                              : kitSimdLevel() >= KitSimdLevel::avx2 ? kitBlurUniformAlphaAvx2
                                                                                     : kitBlurUniformAlphaSse2;
    return chosen;
}

int kitApplyImageFilter(int image, int kind, int p1, int p2, int p3, int p4, int p5) {
    const auto view = kitImageView(image);
    KitImage* found = kitFindImage(image);
    if (!view || !found) return -1;
    const Area area{found->pixels.get(), view->x, view->y, view->width, view->height};
    switch (kind) {
        case 1: gaussian(area, p1, std::min(p2, 100000)); return 0;
        case 5: hueSaturationBrightness(area, p1, p2, p3, p4); return 0;
        case 6: invert(area); return 0;
        case 7: levels(area, p1, p2, p3, p4, p5); return 0;
        default: return -1;
    }
}
