// The kit's drawing at the SIMD level the run is capped to (ZOKA_MAX_SIMD; scripts/run-fuzzers.sh
// runs this target once per level): every draw form, blend mode, parameter, brightness, mask,
// clip, angle and zoom, into opaque and alpha screens, from images, cells of a sheet and
// screens, whose pixels change between draws (filters, draws into a screen later drawn from,
// single pixels written) while repeated draws make and use the sources' blend cache. Runs that
// ask for it delete images and make others of the sizes just used between draws, one or all at
// once (the blocks the kit keeps for the next image of a size, with whatever the deleted image's
// cache left on them), under a budget of the caches small enough to make them let each other go.
// After each step the pixels are compared with plain rules; any difference aborts with what was
// drawn. Each input starts from the same state, so a failure comes back from its input alone.
//
// What each step is compared with:
//   - 1:1 draws (whole, parts, mirrored, clipped), the rule-image draw and coverage spans: each
//     target pixel blended on a copy by kitBlendSpanReference, one pixel at a time, from the
//     source's pixels as they are now (a kernel reading a stale cache differs).
//   - Stretched, turned, four-corner and tiled draws: what the sampler gives is taken from the
//     same draw from a fresh copy of the source (no cache, no sheet around a cell) in mode 0
//     onto black and onto white opaque screens (pixels that differ are not covered), and once
//     more from a copy holding each pixel's alpha as its colour; the target must then hold
//     those samples blended by kitBlendSpanReference. The samplers themselves are held to the
//     per-channel bilinear rule directly (below).
//   - The bulk bilinear samplers of every instruction set the level allows, on images held in
//     allocations of their exact size, so that a read past a row's or the image's end is caught
//     by AddressSanitizer: each sample against the per-channel rule.
//   - The blend kernels of every set the level allows, span and block, with and without the
//     premultiplied pixels and group runs of a source's cache: against kitBlendSpanReference.
//   - The filters (blur, hue/saturation/brightness, invert, levels) on images and cells:
//     against their per-pixel rules.
// The plain per-pixel rules themselves are in tests/support/pixel_rules.h, shared with the kit tests.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <numbers>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "gamedata/byte_cursor.h"
#include "kit/bilinear_rows.h"
#include "kit/blend.h"
#include "kit/blend_cache.h"
#include "kit/blend_kernels.h"
#include "kit/cpu_dispatch.h"
#include "kit/draw_target.h"
#include "kit/graphics.h"
#include "kit/image_store.h"
#include "kit/kit_core.h"
#include "kit/png_writer.h"
#include "kit/surface_pool.h"
#include "quiet_message_boxes.h"
#include "support/pixel_rules.h"
#include "support/temp_folder.h"

namespace {

constexpr int kScreenWidth = 96, kScreenHeight = 64;   // the back buffer and the mask layer
constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11};

[[noreturn]] void fail(const char* what, int x, int y, std::uint32_t got, std::uint32_t expected) {
    std::fprintf(stderr, "fuzz_draw at SIMD level %s: %s differs at (%d, %d): %08x, the rule gives %08x\n",
                 kitSimdLevelName(kitSimdLevel()), what, x, y, got, expected);
    std::abort();
}

void expectSame(const KitSurface& got, const KitSurface& expected, const char* what) {
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            if (got.at(x, y) != expected.at(x, y)) fail(what, x, y, got.at(x, y), expected.at(x, y));
}

// Pixels from a seed: runs of clear, opaque and partly transparent pixels of random lengths
// (every kind of four-pixel group, starting anywhere), one alpha over the whole image (the
// blur's vector path), or channels only at 0 and 255 (the largest sums).
struct Random {
    std::uint64_t state;
    std::uint32_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<std::uint32_t>(z ^ (z >> 31));
    }
};

void fillPixels(std::uint32_t* p, std::size_t count, int style, std::uint32_t seed) {
    Random random{seed};
    std::uint32_t alpha = random.next() & 255;
    int left = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t bits = random.next();
        switch (style % 4) {
        case 0:
            if (left-- <= 0) {
                left = static_cast<int>(random.next() % 24);
                const unsigned kind = random.next() % 3;
                alpha = kind == 0 ? 0u : kind == 1 ? 255u : 1u;
            }
            p[i] = ((alpha == 1 ? 1u + bits % 254 : alpha) << 24) | (random.next() & 0xFFFFFFu);
            break;
        case 1: p[i] = (alpha << 24) | (bits & 0xFFFFFFu); break;
        case 2:
            p[i] = ((bits & 8) ? 0xFF000000u : (bits & 16) ? 0u : (bits >> 24) << 24) | ((bits & 1) ? 0xFF0000u : 0) |
                   ((bits & 2) ? 0xFF00u : 0) | ((bits & 4) ? 0xFFu : 0);
            break;
        default: p[i] = bits; break;
        }
    }
}

KitSurface makePixels(int w, int h, int style, std::uint32_t seed) {
    KitSurface s(w, h);
    fillPixels(s.pixels.data(), s.pixels.size(), style, seed);
    return s;
}

// The pixels of an image's rectangle as an image of their own.
KitSurface copyOfView(const KitImageView& view) {
    KitSurface copy(view.width, view.height);
    for (int r = 0; r < view.height; ++r) std::copy(view.row(r), view.row(r) + view.width, copy.row(r));
    return copy;
}

KitSurface copyOfImage(int image) { return copyOfView(*kitImageView(image)); }

// ---- The run's images ------------------------------------------------------------------------

// Two screens the draws go into, opaque and with alpha, the same size at first; images and a cell
// of the first image's sheet to draw from, and the screens themselves (a screen drawn into
// changes a source), in that order. Images deleted and made again keep their places.
struct Scene {
    int targets[2] = {};
    std::vector<int> sources;
    int width = 0, height = 0;
    // The cell's place in the sources and its rectangle of the sheet.
    std::size_t cell = 0;
    int cellX = 0, cellY = 0, cellWidth = 0, cellHeight = 0;
};

KitSpanBlend blendNow(bool transparent) {
    const KitDrawState& s = kitDrawState();
    KitSpanBlend b;
    b.mode = s.blendMode;
    b.param = s.blendParam;
    std::copy(std::begin(s.brightness), std::end(s.brightness), b.bright);
    b.useSourceAlpha = transparent;
    b.targetHasAlpha = kitFindImage(s.target)->screenHasAlpha;
    return b;
}

// Blends one pixel into expected at target pixel (x, y) by the plain rule, with the mask value
// there when the mask is in use.
void blendRule(KitSurface& expected, int x, int y, std::uint32_t pixel, const KitSpanBlend& blend) {
    if (x < 0 || y < 0 || x >= expected.width || y >= expected.height) return;
    static std::vector<std::uint8_t> scratch;
    const std::uint8_t* mask = kitMaskInUse() ? kitMaskSpan(x, y, 1, scratch) : nullptr;
    kitBlendSpanReference(&expected.at(x, y), &pixel, 1, blend, mask);
}

const KitSurface& targetPixels() { return *kitImagePixels(kitGetDrawTarget()); }

// ---- Draws -------------------------------------------------------------------------------

struct Part {
    int x, y, srcX, srcY, width, height, transparent, reverseX, reverseY;
};

void checkPart(int image, const Part& p) {
    const KitSurface source = copyOfImage(image);
    KitSurface expected = targetPixels();
    const KitSpanBlend blend = blendNow(p.transparent != 0);
    kitDrawImagePart(p.x, p.y, p.srcX, p.srcY, p.width, p.height, image, p.transparent, p.reverseX, p.reverseY);
    for (int dy = 0; dy < p.height; ++dy)
        for (int dx = 0; dx < p.width; ++dx) {
            const int sx = p.srcX + (p.reverseX ? p.width - 1 - dx : dx);
            const int sy = p.srcY + (p.reverseY ? p.height - 1 - dy : dy);
            if (sx < 0 || sy < 0 || sx >= source.width || sy >= source.height) continue;
            blendRule(expected, p.x + dx, p.y + dy, source.at(sx, sy), blend);
        }
    expectSame(targetPixels(), expected, "a 1:1 draw");
}

void checkRuleDraw(int image, int ruleImage, int x, int y, int transparent, int border, int borderRange) {
    const KitSurface source = copyOfImage(image), rule = copyOfImage(ruleImage);
    KitSurface expected = targetPixels();
    const KitSpanBlend blend = blendNow(true);
    kitDrawImageBlended(x, y, image, transparent, ruleImage, border, borderRange);
    const int range = std::clamp(borderRange, 1, 255);
    const int threshold = std::clamp(border, 0, 255) * (255 + range) / 255;
    for (int r = 0; r < source.height; ++r)
        for (int c = 0; c < source.width; ++c) {
            const std::uint32_t level = kitGreyLevel(
                rule.at(static_cast<int>(std::int64_t{c} * rule.width / source.width),
                        static_cast<int>(std::int64_t{r} * rule.height / source.height)));
            const std::uint32_t kept = static_cast<std::uint32_t>(
                std::clamp((static_cast<int>(level) + range - threshold) * 255 / range, 0, 255));
            const std::uint32_t p = source.at(c, r), alpha = transparent ? p >> 24 : 255;
            blendRule(expected, x + c, y + r, (p & 0xFFFFFFu) | (kitDiv255(alpha * kept) << 24), blend);
        }
    expectSame(targetPixels(), expected, "a draw through a rule image");
}

void checkCoverage(int x, int y, const std::vector<std::uint8_t>& coverage, bool covered, std::uint32_t color) {
    KitSurface expected = targetPixels();
    KitSpanBlend blend = blendNow(covered);
    kitBlendCoverageSpan(x, y, covered ? coverage.data() : nullptr, static_cast<int>(coverage.size()), color);
    for (std::size_t i = 0; i < coverage.size(); ++i)
        blendRule(expected, x + static_cast<int>(i), y,
                  (color & 0xFFFFFFu) | ((covered ? std::uint32_t{coverage[i]} : 255u) << 24), blend);
    expectSame(targetPixels(), expected, "a coverage span");
}

using SampledDraw = std::function<void(int image, int transparent)>;

// Blends into expected what one sampled draw of image covers, by the rule, the samples taken as
// the top of the file says.
void blendSamples(KitSurface& expected, int image, const KitSpanBlend& blend, const SampledDraw& draw) {
    const KitDrawState saved = kitDrawState();
    KitSurface colours = copyOfImage(image), alphas = colours;
    for (std::uint32_t& p : alphas.pixels) p = 0xFF000000u | (p >> 24) << 16;
    const int fresh = kitAddImage(std::move(colours)), alphaImage = kitAddImage(std::move(alphas));
    int screens[3];
    kitSetBlendMode(0, 255);
    kitSetDrawBrightness(255, 255, 255);
    kitEnableMaskLayer(0);
    for (int i = 0; i < 3; ++i) {
        screens[i] = kitMakeScreenImage(expected.width, expected.height, 0);
        if (i == 1) kitImagePixels(screens[i])->pixels.assign(expected.pixels.size(), 0xFFFFFFFFu);
        kitSetDrawTarget(screens[i]);
        draw(i == 2 ? alphaImage : fresh, 0);
    }
    kitSetDrawTarget(saved.target);
    kitSetBlendMode(saved.blendMode, saved.blendParam);
    kitSetDrawBrightness(saved.brightness[0], saved.brightness[1], saved.brightness[2]);
    kitEnableMaskLayer(saved.maskEnabled);
    const KitSurface &onBlack = *kitImagePixels(screens[0]), &onWhite = *kitImagePixels(screens[1]),
                     &alpha = *kitImagePixels(screens[2]);
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            if (onBlack.at(x, y) == onWhite.at(x, y))
                blendRule(expected, x, y, (onBlack.at(x, y) & 0xFFFFFFu) | (alpha.at(x, y) & 0xFF0000u) << 8, blend);
    for (int handle : {fresh, alphaImage, screens[0], screens[1], screens[2]}) kitDeleteImage(handle);
}

// A sampled draw, checked against the samples of its parts, blended one part after the other:
// the draw itself, or the two triangles of a four-corner draw, which overlap where the corners
// cross.
void checkSampled(int image, int transparent, const char* what, const SampledDraw& draw,
                  std::initializer_list<SampledDraw> parts = {}) {
    KitSurface expected = targetPixels();
    const KitSpanBlend blend = blendNow(transparent != 0);
    draw(image, transparent);
    if (parts.size() == 0) blendSamples(expected, image, blend, draw);
    for (const SampledDraw& part : parts) blendSamples(expected, image, blend, part);
    expectSame(targetPixels(), expected, what);
}

void checkFilter(int image, int kind, int p1, int p2, int p3, int p4, int p5) {
    int x = 0, y = 0, w = 0, h = 0;
    KitSurface expected = *kitImagePixels(image, &x, &y, &w, &h);
    kitApplyImageFilter(image, kind, p1, p2, p3, p4, p5);
    if (kind == 1) {
        support::blurRule(expected, x, y, w, h, p1, std::min(p2, 100000));
    } else {
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c) {
                std::uint32_t& p = expected.at(c, r);
                p = kind == 5   ? support::hueSaturationBrightnessRule(p, p1, p2, p3, p4)
                    : kind == 6 ? p ^ 0xFFFFFFu
                                : support::levelsRule(p, p1, p2, p3, p4, p5);
            }
    }
    expectSame(*kitImagePixels(image), expected, kind == 1 ? "the blur" : "a colour filter");
}

// ---- The blend caches' budget ----------------------------------------------------------------

// What the caches may hold in a run that sets no budget of its own: the kit's, as it was before
// the first run.
std::size_t normalBudget() {
    static const std::size_t budget = kitBlendCacheBudget();
    return budget;
}

// A run's budget from one byte: steps of 256 bytes up to 63.5 KiB, about what two or three of
// the run's sources' caches hold (an 80x80 source's premultiplied pixels take 25 KiB, a 711x6
// one's 17 KiB); 0 makes no cache, 255 is the normal budget.
std::size_t budgetOf(std::uint8_t b) { return b == 255 ? normalBudget() : std::size_t{b} * 256; }

// Sets the budget for a scope and puts the one before back at its end.
class BudgetScope {
public:
    explicit BudgetScope(std::size_t bytes) : saved_(kitBlendCacheBudget()) { kitSetBlendCacheBudget(bytes); }
    ~BudgetScope() { kitSetBlendCacheBudget(saved_); }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    std::size_t saved_;
};

// ---- The kernels and samplers directly ------------------------------------------------------

// Every blend kernel of every set the level allows, on a block of rows read from a source
// surface (the premultiplied pixels and group runs a cache makes of it offered where the kernel
// takes them), against the rule row by row.
void checkKernels(ByteCursor& in) {
    const int width = 1 + in.u8() % 90, height = 1 + in.u8() % 4;
    const int srcX = in.u8() % 8, srcY = in.u8() % 3, pad = in.u8() % 8;
    const bool upward = in.u8() & 1;
    const std::uint8_t param = in.u8(), style = in.u8();
    const std::uint32_t seed = in.u32le();
    const KitSurface source = makePixels(srcX + width + pad, srcY + height, style, seed);
    KitGroupRuns runs;
    kitMakeGroupRuns(source, runs);
    std::vector<std::uint32_t> premultiplied(source.pixels.size());
    for (int y = 0; y < source.height; ++y)
        kitPremultiplyRow(premultiplied.data() + static_cast<std::size_t>(y) * source.width, source.row(y), source.width);
    std::vector<std::uint32_t> start(static_cast<std::size_t>(width * height));
    fillPixels(start.data(), start.size(), style >> 2, seed ^ 0x5555u);
    const int firstRow = upward ? srcY + height - 1 : srcY;
    const std::ptrdiff_t srcStride = upward ? -source.width : source.width;
    for (const KitBlendKernels* set : {kitSse2BlendKernels(), kitAvx2BlendKernels(), kitAvx512BlendKernels()}) {
        if (!set) continue;
        for (int add = 0; add < 2; ++add)
            for (int scaled = 0; scaled < 2; ++scaled)
                for (int force = 0; force < 3; ++force) {
                    KitSpanBlend blend;
                    blend.mode = add ? 2 : scaled ? 1 : param & 1;
                    blend.param = scaled ? 1 + param % 254 : 255;
                    blend.useSourceAlpha = force == 0;
                    if (force == 2 && (add || scaled)) continue;
                    const KitBlockFunction block = force == 2 ? set->copyOpaque : set->block[add][scaled][force];
                    for (int cached = 0; cached < 2; ++cached) {
                        std::vector<std::uint32_t> got = start, expected = start;
                        KitBlock b{got.data(), width, source.row(firstRow) + srcX, srcStride, width, height};
                        if (cached && force == 0 && !scaled) {
                            b.premultiplied = premultiplied.data() + (b.src - source.pixels.data());
                            b.runs = &runs;
                            b.srcX = srcX, b.srcY = firstRow, b.srcRowStep = upward ? -1 : 1;
                        }
                        block(b, blend);
                        for (int r = 0; r < height; ++r)
                            kitBlendSpanReference(expected.data() + r * width, b.src + r * srcStride, width, blend,
                                                  nullptr);
                        for (std::size_t i = 0; i < got.size(); ++i)
                            if (got[i] != expected[i])
                                fail(cached ? "a kernel using the cache" : "a block kernel", static_cast<int>(i) % width,
                                     static_cast<int>(i) / width, got[i], expected[i]);
                        if (force == 2) continue;
                        // The span form over the first row, in buffers of its exact length.
                        std::vector<std::uint32_t> row(start.begin(), start.begin() + width), want = row;
                        const std::vector<std::uint32_t> src(b.src, b.src + width);
                        set->span[add][scaled][force](row.data(), src.data(), width, blend, nullptr);
                        kitBlendSpanReference(want.data(), src.data(), width, blend, nullptr);
                        for (int i = 0; i < width; ++i)
                            if (row[i] != want[i]) fail("a span kernel", i, 0, row[i], want[i]);
                    }
                }
    }
}

// The bulk bilinear samplers on an image of width x height pixels, stride apart, in an
// allocation that ends with its last pixel.
void checkSamplers(ByteCursor& in) {
    const int width = 1 + in.u8() % 48, height = 1 + in.u8() % 24, stride = width + in.u8() % 5;
    const std::uint8_t style = in.u8();
    const std::uint32_t seed = in.u32le();
    std::vector<std::uint32_t> image(static_cast<std::size_t>((height - 1) * stride + width));
    fillPixels(image.data(), image.size(), style, seed);
    const std::uint32_t* pixels = image.data();
    Random random{seed ^ in.u32le()};
    const int n = 1 + in.u8() % 70;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(n));
    const auto expectRow = [&](int count, const char* what, auto rule) {
        for (int i = 0; i < count; ++i)
            if (out[i] != rule(i)) fail(what, i, 0, out[i], rule(i));
    };

    // Across: columns anywhere, each with itself or its right neighbour, between two rows.
    const int top = static_cast<int>(random.next() % height), bottom = std::min(height - 1, top + 1);
    std::vector<std::int32_t> index(n), next(n), pair(n);
    std::vector<std::uint32_t> weight(n);
    std::vector<std::uint8_t> edge(n);
    const std::uint32_t fy = random.next() % 256;
    for (int i = 0; i < n; ++i) {
        index[i] = static_cast<std::int32_t>(random.next() % width);
        next[i] = std::min(index[i] + 1, width - 1);
        weight[i] = random.next() % 256;
        pair[i] = std::max(0, std::min(index[i], width - 2));
        edge[i] = static_cast<std::uint8_t>((index[i] != pair[i] ? kitLeftTakesRight : 0) |
                                            (next[i] == pair[i] ? kitRightTakesLeft : 0));
    }
    const std::uint32_t *topRow = pixels + top * stride, *bottomRow = pixels + bottom * stride;
    const auto acrossRule = [&](int i) {
        return support::bilinearRule(topRow[index[i]], topRow[next[i]], bottomRow[index[i]], bottomRow[next[i]],
                                     weight[i], fy);
    };
    kitBilinearAcross(topRow, bottomRow, index.data(), next.data(), weight.data(), fy, n, out.data());
    expectRow(n, "the stretched sampler", acrossRule);
    const int sse2 = kitBilinearAcrossSse2(topRow, bottomRow, index.data(), next.data(), weight.data(), fy, n, out.data());
    expectRow(sse2, "the stretched SSE2 sampler", acrossRule);
    if (width >= 2 && kitBilinearAcrossAvx512(topRow, bottomRow, {pair.data(), weight.data(), edge.data(), n}, fy,
                                              out.data()))
        expectRow(n, "the stretched AVX-512 sampler", acrossRule);

    // Turned rows that stay where a sample's right and lower neighbours lie in the image.
    if (width >= 2 && height >= 2) {
        const std::int32_t limitU = (width - 1) << 16, limitV = (height - 1) << 16;
        const std::int32_t u = static_cast<std::int32_t>(random.next() % limitU);
        const std::int32_t v = static_cast<std::int32_t>(random.next() % limitV);
        const std::int32_t du = static_cast<std::int32_t>(random.next() % (4 << 16)) - (2 << 16);
        const std::int32_t dv = static_cast<std::int32_t>(random.next() % (4 << 16)) - (2 << 16);
        int inside = 0;
        while (inside < n) {
            const std::int64_t su = u + std::int64_t{inside} * du, sv = v + std::int64_t{inside} * dv;
            if (su < 0 || sv < 0 || su >= limitU || sv >= limitV) break;
            ++inside;
        }
        const auto steppedRule = [&](int i) {
            const std::int32_t su = u + i * du, sv = v + i * dv;
            const std::uint32_t* p = pixels + (sv >> 16) * stride + (su >> 16);
            return support::bilinearRule(p[0], p[1], p[stride], p[stride + 1], (su >> 8) & 255, (sv >> 8) & 255);
        };
        kitBilinearStepped(pixels, stride, u, v, du, dv, inside, out.data());
        expectRow(inside, "the turned sampler", steppedRule);
        expectRow(kitBilinearSteppedSse2(pixels, stride, u, v, du, dv, inside, out.data()), "the turned SSE2 sampler",
                  steppedRule);
        expectRow(kitBilinearSteppedAvx2(pixels, stride, u, v, du, dv, inside, out.data()), "the turned AVX2 sampler",
                  steppedRule);
    }

    // Turned rows anywhere, edges clamped: from up to three images outside on any side.
    const auto anywhere = [&](int size) {
        return static_cast<std::int32_t>(random.next() % (std::uint32_t(size) * 7 << 16)) - size * 3 * 65536;
    };
    const std::int32_t u = anywhere(width), v = anywhere(height);
    const std::int32_t du = static_cast<std::int32_t>(random.next() % (6 << 16)) - (3 << 16);
    const std::int32_t dv = static_cast<std::int32_t>(random.next() % (6 << 16)) - (3 << 16);
    const auto clampedRule = [&](int i) {
        return support::clampedBilinearRule(pixels, stride, width, height, u + std::int64_t{i} * du,
                                            v + std::int64_t{i} * dv);
    };
    if (width >= 2 && kitBilinearClampedAvx512(pixels, stride, width, height, u, v, du, dv, n, out.data()))
        expectRow(n, "the clamped AVX-512 sampler", clampedRule);
    std::vector<std::uint64_t> paired;
    if (kitPairRowsAvx512(pixels, stride, width, height, paired)) {
        // The paired image read from an allocation of its exact size.
        const std::vector<std::uint64_t> exact(paired.begin(),
                                               paired.begin() + std::ptrdiff_t{height + 1} * (width + 2));
        if (kitBilinearPairedAvx512(exact.data(), width, height, u, v, du, dv, n, out.data()))
            expectRow(n, "the paired AVX-512 sampler", clampedRule);
    }
}

// ---- Images deleted and made again ------------------------------------------------------------

// What a made image is: an image, a screen, or a screen with alpha (the second target's kind).
enum class Made { image, screen, alphaScreen };

// An image of width x height made as the game makes one (a kept block of the size is taken, its
// blend cache gone), filled with pixels from the run; a screen without alpha stays opaque.
int makeFilled(Made kind, int width, int height, std::uint8_t style, std::uint32_t seed) {
    const int image = kind == Made::image ? kitMakeImage(width, height)
                                          : kitMakeScreenImage(width, height, kind == Made::alphaScreen);
    if (image <= 0) std::abort();
    KitSurface& pixels = *kitImagePixels(image);
    fillPixels(pixels.pixels.data(), pixels.pixels.size(), style, seed);
    if (kind == Made::screen)
        for (std::uint32_t& p : pixels.pixels) p |= 0xFF000000u;
    return image;
}

// One source deleted and another made in its place: of its own size or of another source's, so
// that the block the pool keeps for that size (this one's, or one let go before) is taken, and
// as an image or a screen; a target is made again as a screen of its kind and stays the draw
// target if it was. Its bytes: the source, how (bits 0 and 1 what is made, bit 2 another
// source's size, named by the next byte), the pixels' style and seed.
void replaceSource(Scene& scene, ByteCursor& in) {
    const std::size_t index = in.u8() % scene.sources.size();
    const int old = scene.sources[index];
    const std::uint8_t how = in.u8();
    int width = 0, height = 0;
    kitGetImageSize(how & 4 ? scene.sources[in.u8() % scene.sources.size()] : old, &width, &height);
    const std::uint8_t style = in.u8();
    const std::uint32_t seed = in.u32le();
    Made kind = static_cast<Made>(how % 3);
    int* const target = std::find(std::begin(scene.targets), std::end(scene.targets), old);
    if (target != std::end(scene.targets)) kind = target == scene.targets ? Made::screen : Made::alphaScreen;
    const int drawTarget = kitGetDrawTarget();
    kitDeleteImage(old);
    const int made = makeFilled(kind, width, height, style, seed);
    scene.sources[index] = made;
    if (target != std::end(scene.targets)) *target = made;
    kitSetDrawTarget(drawTarget == old ? made : drawTarget);
}

// Every image deleted at once, as a load or a restart does, and the scene made again in the same
// sizes: the targets first, then the images with fresh pixels, which take the blocks the pool
// kept, and the cell from the first image's sheet. Its bytes: the pixels' style and seed.
void remakeScene(Scene& scene, ByteCursor& in) {
    const std::uint8_t style = in.u8();
    const std::uint32_t seed = in.u32le();
    std::vector<std::pair<int, int>> sizes;
    for (int image : scene.sources) {
        int width = 0, height = 0;
        kitGetImageSize(image, &width, &height);
        sizes.emplace_back(width, height);
    }
    const bool onSecond = kitGetDrawTarget() == scene.targets[1];
    kitDeleteAllImages();
    for (int i = 0; i < 2; ++i) {
        const auto [width, height] = sizes[scene.cell + 1 + i];
        scene.targets[i] = makeFilled(i ? Made::alphaScreen : Made::screen, width, height, style, seed + i);
        scene.sources[scene.cell + 1 + i] = scene.targets[i];
    }
    for (std::size_t i = 0; i < scene.cell; ++i)
        scene.sources[i] = makeFilled(Made::image, sizes[i].first, sizes[i].second, style >> 2, seed ^ (i + 1) * 0x9E37u);
    // The sheet may have been made again in another size: the cell keeps as much of its place
    // as fits.
    const auto [sheetWidth, sheetHeight] = sizes[0];
    const int x = std::min(scene.cellX, sheetWidth - 1), y = std::min(scene.cellY, sheetHeight - 1);
    scene.sources[scene.cell] = kitDeriveImage(x, y, std::min(scene.cellWidth, sheetWidth - x),
                                               std::min(scene.cellHeight, sheetHeight - y), scene.sources[0]);
    if (scene.sources[scene.cell] <= 0) std::abort();
    kitSetDrawTarget(scene.targets[onSecond]);
}

// ---- The run --------------------------------------------------------------------------------

void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    normalBudget();
    quietMessageBoxes();
    kitSetScreenMode(kScreenWidth, kScreenHeight, 32, 60);
    kitInitialize();
    // Figures that make a source's cache at its second draw at every level, so that the draws
    // use it as often as they can.
    kitSetBlendCacheFigures(1.0, 0.1);
}

// Mask images: a ramp across, noise, and white and black blocks for the skipping stamps.
int maskImage(int which) {
    static int handles[3] = {};
    if (handles[which] > 0) return handles[which];
    static support::TempFolder folder;
    KitSurface s(40 + which * 13, 30 + which * 7);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const std::uint32_t v = which == 0 ? static_cast<std::uint32_t>(x * 255 / (s.width - 1))
                                    : which == 1 ? static_cast<std::uint32_t>((x * 73 + y * 151) * 2654435761u >> 24)
                                                 : ((x / 8 + y / 8) % 2) * 255u;
            s.at(x, y) = 0xFF000000u | v * 0x010101u;
        }
    const std::string path = (folder.path / ("mask" + std::to_string(which) + ".png")).string();
    writePngFile(s, path);
    handles[which] = kitLoadMaskImage(path);
    if (handles[which] <= 0) std::abort();
    return handles[which];
}

int smallNumber(ByteCursor& in, int range) { return static_cast<int>(static_cast<std::int8_t>(in.u8())) * range / 128; }

double angleOf(std::uint8_t b) {
    // Multiples of a quarter turn exactly, and any angle.
    return b < 64 ? (b % 8) * (std::numbers::pi / 4) : (b - 128) * (std::numbers::pi / 64);
}

double zoomOf(std::uint8_t b) {
    constexpr double kZooms[] = {1, 2, 0.5, -1, 3, 0.25, 1.5, 0.01, 40};
    return b < 128 ? kZooms[b % std::size(kZooms)] : (b - 120) / 37.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    setUp();
    ByteCursor in({data, size});
    // Every input starts from the same state: no image, no block kept for the next image of its
    // size, the normal budget, a new frame for the caches' makings, no mask, the plain draw
    // settings.
    kitDeleteAllImages();
    kitDropRecycledSurfaces();
    kitStartBlendCacheFrame();
    kitDeleteMaskLayer();
    kitEnableMaskLayer(0);
    kitSetBlendMode(0, 255);
    kitSetDrawBrightness(255, 255, 255);
    kitSetDrawFilterMode(0);

    // The first byte: bit 0, small screens, or rows at least 512 pixels wide, where over draws of
    // the x86-64 level take the group runs of the source's cache; bit 1, a run whose images are
    // deleted and made again between draws (the blocks the pool keeps) under a small budget of
    // the caches, given by the next byte (their making room, the least recently used let go, a
    // source too large for the budget).
    const std::uint8_t kind = in.u8();
    const bool wide = kind & 1, comeAndGo = kind & 2;
    const BudgetScope budget(comeAndGo ? budgetOf(in.u8()) : normalBudget());
    Scene scene;
    scene.width = wide ? 512 + in.u8() % 160 : 1 + in.u8() % kScreenWidth;
    scene.height = wide ? 1 + in.u8() % 6 : 1 + in.u8() % kScreenHeight;
    scene.targets[0] = kitMakeScreenImage(scene.width, scene.height, 0);
    scene.targets[1] = kitMakeScreenImage(scene.width, scene.height, 1);
    const int imageCount = 1 + in.u8() % 3;
    for (int i = 0; i < imageCount; ++i) {
        const int w = wide ? 512 + in.u8() % 200 : 1 + in.u8() % 80;
        const int h = wide ? 1 + in.u8() % 6 : 1 + in.u8() % 80;
        const std::uint8_t style = in.u8();
        scene.sources.push_back(kitAddImage(makePixels(w, h, style, in.u32le())));
    }
    {
        // A cell of the first image's sheet; a wide one reaching to within 255 pixels of the
        // sheet's right edge, so that its rows can be wide enough for the group runs.
        int w = 0, h = 0;
        kitGetImageSize(scene.sources[0], &w, &h);
        const int x = in.u8() % w, y = in.u8() % h;
        const int cellWidth = wide ? w - x - in.u8() % (w - x) : 1 + in.u8() % (w - x);
        scene.cell = scene.sources.size();
        scene.cellX = x, scene.cellY = y, scene.cellWidth = cellWidth, scene.cellHeight = 1 + in.u8() % (h - y);
        scene.sources.push_back(kitDeriveImage(x, y, cellWidth, scene.cellHeight, scene.sources[0]));
    }
    for (int screen : scene.targets) {
        kitSetDrawTarget(screen);
        kitDrawImage(0, 0, scene.sources[0], 0);
        scene.sources.push_back(screen);
    }
    kitSetDrawTarget(scene.targets[0]);
    // A source (or rule image) that is also the target is read as it is written, and no rule
    // says what that gives: such draws are left out.
    const auto pickSource = [&](std::uint8_t b) {
        int image = scene.sources[b % scene.sources.size()];
        if (image == kitGetDrawTarget()) image = scene.sources[0];
        return image;
    };
    // How far draws reach across and down: the wide screens are at most 6 rows high, so their
    // draws move by a few rows, where the small screens' move by tens (a draw off the screen
    // reaches no kernel and no cache).
    const int span = wide ? 720 : 100, rows = wide ? 8 : 80;

    // The draws are steps 0 to 15; a run whose images come and go has three more.
    const int stepKinds = comeAndGo ? 19 : 16;
    for (int step = 0; step < 40 && in.ok(); ++step) {
        const std::uint8_t op = in.u8();
        switch (op % stepKinds) {
        case 0: {
            const std::uint8_t mode = in.u8(), param = in.u8();
            kitSetBlendMode(kModes[mode % std::size(kModes)], mode & 0x80 ? 255 : param);
            break;
        }
        case 1:
            if (in.u8() & 1)
                kitSetDrawBrightness(255, 255, 255);
            else {
                const std::uint8_t r = in.u8(), g = in.u8(), b = in.u8();
                kitSetDrawBrightness(r, g, b);
            }
            break;
        case 2: kitSetDrawFilterMode(in.u8() % 3); break;
        case 3: kitSetDrawTarget(scene.targets[in.u8() & 1]); break;
        case 4: {
            const std::uint8_t what = in.u8();
            switch (what % 5) {
            case 0: kitCreateMaskLayer(); break;
            case 1: kitFillMaskLayer(in.u8() & 1); break;
            case 2: kitEnableMaskLayer(in.u8() & 1); break;
            case 3: kitDeleteMaskLayer(); break;
            default: {
                const int x = smallNumber(in, 64), y = smallNumber(in, 48);
                const int mask = maskImage(in.u8() % 3), style = in.u8() % 3;
                kitDrawMaskImage(x, y, mask, style);
            }
            }
            break;
        }
        case 5:
        case 6:
        case 7: {
            // A 1:1 draw, whole or a part, repeated so that the source's cache is made and used.
            // Its bytes: the source, the flags (bit 0 transparent, bit 1 a part, bits 2 and 3
            // mirrored across and upside down, bits 4 and 5 the repeats less one), x and y, and
            // for a part the source's x and y and the changes to its width and height.
            const int image = pickSource(in.u8());
            int w = 0, h = 0;
            kitGetImageSize(image, &w, &h);
            const std::uint8_t flags = in.u8();
            Part p{smallNumber(in, span / 2), smallNumber(in, rows / 2), 0, 0, w, h, flags & 1, 0, 0};
            if (flags & 2) {
                p.srcX = smallNumber(in, 16), p.srcY = smallNumber(in, 16);
                p.width = w + smallNumber(in, 24), p.height = h + smallNumber(in, 24);
                p.reverseX = (flags >> 2) & 1, p.reverseY = (flags >> 3) & 1;
            }
            const int repeats = 1 + (flags >> 4) % 4;
            for (int r = 0; r < repeats; ++r) checkPart(image, p);
            break;
        }
        case 8: {
            const int image = pickSource(in.u8());
            const int x1 = smallNumber(in, span / 2), y1 = smallNumber(in, rows / 2);
            const int x2 = x1 + smallNumber(in, span), y2 = y1 + smallNumber(in, rows);
            const std::uint8_t flags = in.u8();
            if (flags & 2) {
                const float fx = static_cast<float>(in.u8()) / 64, fy = static_cast<float>(in.u8()) / 64;
                checkSampled(image, flags & 1, "a stretched draw", [&](int source, int transparent) {
                    kitDrawImageStretchedF(x1 + fx, y1 + fy, x2 - fy, y2 + fx, source, transparent);
                });
            } else {
                checkSampled(image, flags & 1, "a stretched draw", [&](int source, int transparent) {
                    kitDrawImageStretched(x1, y1, x2, y2, source, transparent);
                });
            }
            break;
        }
        case 9: {
            const int image = pickSource(in.u8());
            const int x = smallNumber(in, span / 2) + span / 4, y = smallNumber(in, rows / 2) + rows / 4;
            const double scaleX = zoomOf(in.u8()), scaleY = zoomOf(in.u8()), angle = angleOf(in.u8());
            const int pivotX = smallNumber(in, 40), pivotY = smallNumber(in, 40);
            const std::uint8_t flags = in.u8();
            checkSampled(image, flags & 1, "a turned draw", [&](int source, int transparent) {
                const int rx = (flags >> 1) & 1, ry = (flags >> 2) & 1;
                if ((flags >> 3) % 3 == 0)
                    kitDrawImageRotated(x, y, scaleX, angle, source, transparent, rx, ry);
                else if ((flags >> 3) % 3 == 1)
                    kitDrawImageRotatedAbout(x, y, pivotX, pivotY, scaleX, scaleY, angle, source, transparent, rx, ry);
                else
                    kitDrawImageRotatedAboutFast(x, y, pivotX, pivotY, static_cast<float>(scaleX),
                                                 static_cast<float>(scaleY), static_cast<float>(angle), source,
                                                 transparent, rx, ry);
            });
            break;
        }
        case 10: {
            const int image = pickSource(in.u8());
            float corner[8];
            for (int i = 0; i < 8; ++i) {
                const int whole = smallNumber(in, i % 2 ? rows * 3 / 4 : span), quarters = in.u8() % 4;
                corner[i] = static_cast<float>(whole) + quarters * 0.25f + (i % 2 ? rows / 4.0f : span / 4.0f);
            }
            // Each triangle alone: the other's corners made to meet, which leaves it nothing to draw.
            const auto quad = [&](int a, int b, int c, int d) {
                return [&corner, a, b, c, d](int source, int transparent) {
                    kitDrawImageQuad(corner[2 * a], corner[2 * a + 1], corner[2 * b], corner[2 * b + 1], corner[2 * c],
                                     corner[2 * c + 1], corner[2 * d], corner[2 * d + 1], source, transparent);
                };
            };
            checkSampled(image, in.u8() & 1, "a four-corner draw", quad(0, 1, 2, 3), {quad(0, 1, 2, 0), quad(0, 0, 2, 3)});
            break;
        }
        case 11: {
            const int image = pickSource(in.u8());
            const int x1 = smallNumber(in, span / 2), y1 = smallNumber(in, rows / 2);
            const int x2 = x1 + smallNumber(in, span), y2 = y1 + smallNumber(in, rows);
            const int offsetX = smallNumber(in, 200), offsetY = smallNumber(in, 200);
            const double scale = std::abs(zoomOf(in.u8())), angle = angleOf(in.u8());
            checkSampled(image, in.u8() & 1, "a tiled draw", [&](int source, int transparent) {
                kitDrawImageTiled(x1, y1, x2, y2, offsetX, offsetY, scale, angle, source, transparent);
            });
            break;
        }
        case 12: {
            const int image = pickSource(in.u8()), rule = pickSource(in.u8());
            const int x = smallNumber(in, span / 2), y = smallNumber(in, rows / 2);
            const std::uint8_t transparent = in.u8(), border = in.u8(), range = in.u8();
            checkRuleDraw(image, rule, x, y, transparent & 1, border, range);
            break;
        }
        case 13: {
            // Pixels of a source change: a filter, one pixel written, or the coverage of a
            // shape's edge blended into a screen.
            const int image = scene.sources[in.u8() % scene.sources.size()];
            const std::uint8_t kind = in.u8();
            if (kind % 6 == 0) {
                constexpr int kWidths[] = {8, 16, 32, 3};
                const int width = kWidths[in.u8() % 4], strength = in.u8() * 12;
                checkFilter(image, 1, width, strength, 0, 0, 0);
            } else if (kind % 6 == 1) {
                const int keep = in.u8() & 1, hue = smallNumber(in, 400), saturation = smallNumber(in, 300),
                          brightness = smallNumber(in, 110);
                checkFilter(image, 5, keep, hue, saturation, brightness, 0);
            } else if (kind % 6 == 2) {
                checkFilter(image, 6, 0, 0, 0, 0, 0);
            } else if (kind % 6 == 3) {
                const int a = in.u8(), b = in.u8(), c = in.u8() * 2, d = in.u8(), e = in.u8();
                checkFilter(image, 7, a, b, c, d, e);
            } else if (kind % 6 == 4) {
                int x = 0, y = 0, w = 0, h = 0;
                KitSurface* pixels = kitImagePixels(image, &x, &y, &w, &h);
                const std::uint32_t value = in.u32le();
                const int px = x + in.u8() % w, py = y + in.u8() % h;
                pixels->at(px, py) = value;
            } else {
                std::vector<std::uint8_t> coverage(in.u8() % 90);
                for (std::uint8_t& c : coverage) c = in.u8();
                const int x = smallNumber(in, span / 2), y = smallNumber(in, rows / 2);
                checkCoverage(x, y, coverage, kind & 0x80, in.u32le());
            }
            break;
        }
        case 14: checkKernels(in); break;
        case 15: checkSamplers(in); break;
        case 16: replaceSource(scene, in); break;
        case 17: remakeScene(scene, in); break;
        default: kitSetBlendCacheBudget(budgetOf(in.u8())); break;
        }
    }
    return 0;
}
