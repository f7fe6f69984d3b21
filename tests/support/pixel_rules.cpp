/*
 * Reference arithmetic on 32-bit ARGB pixels, in integers except for the levels curve and the
 * Gaussian weights, which use doubles. clampedBilinearRule picks four neighbours and leaves the
 * mixing to bilinearRule. blurRule asks for one set of weights and runs blurLineRule over the
 * rows, then over the columns of what the rows left. The other rules turn one pixel into one
 * pixel, and nothing is kept between calls.
 */
#include "support/pixel_rules.h"

#include <algorithm>
#include <cmath>

namespace support {

std::uint32_t bilinearRule(std::uint32_t p00, std::uint32_t p10, std::uint32_t p01, std::uint32_t p11,
                           std::uint32_t fx, std::uint32_t fy) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // The two weights add up to 256, so a result cannot pass 255 and spill into the next
        // channel. Between 0 and 255 at fx 128: (255 * 128 + 128) >> 8 = 128.
        const std::uint32_t top = (((p00 >> shift) & 255) * (256 - fx) + ((p10 >> shift) & 255) * fx + 128) >> 8;
        const std::uint32_t bottom = (((p01 >> shift) & 255) * (256 - fx) + ((p11 >> shift) & 255) * fx + 128) >> 8;
        out |= ((top * (256 - fy) + bottom * fy + 128) >> 8) << shift;
    }
    return out;
}

std::uint32_t clampedBilinearRule(const std::uint32_t* pixels, int stride, int width, int height, std::int64_t u,
                                  std::int64_t v) {
    const auto clampTo = [](std::int64_t i, int size) { return static_cast<int>(std::clamp<std::int64_t>(i, 0, size - 1)); };
    // The shift rounds down, also below zero: u = -0x8000 gives column -1 and fraction 128, and
    // both neighbours then clamp to column 0.
    const std::int64_t iu = u >> 16, iv = v >> 16;
    const int x0 = clampTo(iu, width), x1 = clampTo(iu + 1, width);
    const std::uint32_t* r0 = pixels + std::int64_t{clampTo(iv, height)} * stride;
    const std::uint32_t* r1 = pixels + std::int64_t{clampTo(iv + 1, height)} * stride;
    return bilinearRule(r0[x0], r0[x1], r1[x0], r1[x1], static_cast<std::uint32_t>(u >> 8) & 255,
                        static_cast<std::uint32_t>(v >> 8) & 255);
}

std::uint32_t hueSaturationBrightnessRule(std::uint32_t pixel, int hueMode, int hue, int saturation, int brightness) {
    const std::int64_t r = (pixel >> 16) & 255, g = (pixel >> 8) & 255, b = pixel & 255;
    const std::int64_t mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    std::int64_t h = 0;
    // A grey has no hue; it stays 0 and the division by d is avoided.
    if (d != 0) {
        if (mx == r) h = (g - b) * 256 / d;
        else if (mx == g) h = 512 + (b - r) * 256 / d;
        else h = 1024 + (r - g) * 256 / d;
        // Brings negative hues into the circle: magenta (255, 0, 255) gives -256, which becomes
        // 1280.
        h = (h % 1536 + 1536) % 1536;
    }
    // Degrees of either sign become steps of 1536: -90 is taken as 270 and gives 1152.
    const std::int64_t steps = (std::int64_t{hue} % 360 + 360) % 360 * 1536 / 360;
    h = hueMode == 1 ? steps : (h + steps) % 1536;
    const std::int64_t v = mx;
    std::int64_t s = mx ? d * 255 / mx : 0;
    s = std::min<std::int64_t>(255, s * std::max<std::int64_t>(0, 100 + std::int64_t{saturation}) / 100);
    const std::int64_t sector = h / 256, f = h % 256;
    // 65280 is 255 * 256, the full scale of s times f.
    const std::int64_t p = v * (255 - s) / 255, q = v * (65280 - s * f) / 65280,
                       t = v * (65280 - s * (256 - f)) / 65280;
    const std::int64_t rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    const std::int64_t bright = std::clamp(brightness, -100, 100);
    std::uint32_t out = pixel & 0xFF000000u;
    for (int k = 0; k < 3; ++k) {
        std::int64_t c = rgb[sector][k];
        // At 50 a channel of 100 becomes 100 + 155 * 50 / 100 = 177; at -50 it becomes 50.
        c = bright < 0 ? c * (100 + bright) / 100 : c + (255 - c) * bright / 100;
        out |= static_cast<std::uint32_t>(c) << (16 - 8 * k);
    }
    return out;
}

std::uint32_t levelsRule(std::uint32_t pixel, int inMin, int inMax, int gamma, int outMin, int outMax) {
    std::uint32_t out = pixel & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int c = static_cast<int>((pixel >> shift) & 255);
        // An empty or reversed input range turns into a step: 1 from inMax up, 0 below it.
        double t = inMax > inMin ? std::clamp((c - inMin) / double(inMax - inMin), 0.0, 1.0) : (c >= inMax ? 1.0 : 0.0);
        // Gamma 200 lifts 0.25 to 0.5; gamma 0 or less leaves the line straight.
        if (gamma > 0 && gamma != 100) t = std::pow(t, 100.0 / gamma);
        out |= static_cast<std::uint32_t>(std::clamp(std::lround(outMin + t * (outMax - outMin)), 0L, 255L)) << shift;
    }
    return out;
}

std::vector<std::int64_t> gaussianWeights(int strength, int pixelWidth) {
    const double sigma = strength / 100.0;
    // Strength 100 and pixel width 4 give min(3, 2) = 2, so five weights.
    const int radius = std::max(0, std::min(static_cast<int>(std::ceil(3 * sigma)), std::clamp(pixelWidth, 2, 32) / 2));
    std::vector<double> exact;
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += exact.emplace_back(std::exp(-(i * i) / (2 * sigma * sigma)));
    std::vector<std::int64_t> fixed;
    // Divided by the sum of the cut kernel, so the weights add up to 65536 but for the rounding of
    // each.
    for (double x : exact) fixed.push_back(std::lround(x / sum * 65536));
    return fixed;
}

void blurRule(KitSurface& s, int x0, int y0, int w, int h, int pixelWidth, int strength) {
    if (strength <= 0) return;
    const std::vector<std::int64_t> weights = gaussianWeights(strength, pixelWidth);
    if (weights.size() < 3) return;
    for (int y = 0; y < h; ++y) blurLineRule(&s.at(x0, y0 + y), w, 1, weights);
    // A column's pixels lie s.width apart. This pass reads pixels the rows have already rounded to
    // 8 bits.
    for (int x = 0; x < w; ++x) blurLineRule(&s.at(x0 + x, y0), h, s.width, weights);
}

void blurLineRule(std::uint32_t* first, int n, int stride, const std::vector<std::int64_t>& weights) {
    const int radius = static_cast<int>(weights.size() / 2);
    // Works from a copy, because results are written over pixels that later sums still need.
    std::vector<std::uint32_t> in(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) in[i] = first[i * stride];
    for (int i = 0; i < n; ++i) {
        std::int64_t sum[4] = {};
        for (int k = -radius; k <= radius; ++k) {
            const std::uint32_t p = in[std::clamp(i + k, 0, n - 1)];
            const std::int64_t a = p >> 24, weight = weights[k + radius];
            sum[0] += weight * a;
            // Weighting by alpha keeps transparent pixels from tinting their neighbours. Half
            // opaque red and half clear gives alpha 128 with red still 255.
            for (int c = 1; c < 4; ++c) sum[c] += weight * a * ((p >> (24 - 8 * c)) & 255);
        }
        std::uint32_t out = static_cast<std::uint32_t>(std::min<std::int64_t>(255, (sum[0] + 32768) >> 16)) << 24;
        // The min catches weights that add up to slightly over 65536; the max avoids dividing by
        // zero where all is transparent, which gives colour 0.
        for (int c = 1; c < 4; ++c)
            out |= static_cast<std::uint32_t>(
                       std::min<std::int64_t>(255, (sum[c] + sum[0] / 2) / std::max<std::int64_t>(sum[0], 1)))
                   << (24 - 8 * c);
        first[i * stride] = out;
    }
}

}  // namespace support
