/*
 * Blends source pixels into a target, either row by row with an optional mask or as whole unmasked
 * blocks. A blend state is sorted once into one of four paths: do nothing, copy, run a vector
 * kernel, or apply the per-pixel rule. The span and block choosers both turn that path into a
 * function pointer, so they agree on which states are fast. Single-colour rows are first written
 * out as short source runs and then blended like image rows. The kernel set is looked up once and
 * shared by later calls.
 */
#include "kit/blend.h"

#include <algorithm>

#include "kit/blend_kernels.h"

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

// Mode 10 shares the mixing formula but not the fast paths: choosePath tests for 0 and 1 itself,
// so inverted sources go to the per-pixel rule.
bool isOverMode(int mode) { return mode == 0 || mode == 1 || mode == 10; }

// The parameter as the rules use it: modes 0 and 4 ignore the one the game set.
std::uint32_t effectiveParam(const KitSpanBlend& b) {
    if (b.mode == 0 || b.mode == 4) return 255;
    return static_cast<std::uint32_t>(std::clamp(b.param, 0, 255));
}

std::uint32_t channel(std::uint32_t pixel, int k) { return (pixel >> (16 - 8 * k)) & 255u; }

std::uint32_t blendPixel(std::uint32_t d, std::uint32_t s, std::uint32_t alpha, const KitSpanBlend& b) {
    std::uint32_t c[3], dc[3];
    for (int k = 0; k < 3; ++k) {
        std::uint32_t v = channel(s, k);
        if (b.mode == 10) v = 255 - v;
        // With brightness in 0..255 the product is at most 65025, inside the range where kitDiv255
        // rounds exactly.
        c[k] = kitDiv255(v * static_cast<std::uint32_t>(b.bright[k]));
        dc[k] = channel(d, k);
    }
    const std::uint32_t da = d >> 24;
    std::uint32_t outA = b.targetHasAlpha ? da : 255;
    if (isOverMode(b.mode)) {
        if (!b.targetHasAlpha) {
            for (int k = 0; k < 3; ++k) dc[k] = kitDiv255(c[k] * alpha + dc[k] * (255 - alpha));
        } else {
            // keep is the target's remaining share. With da 128 and alpha 128 it is 64, so outA is
            // 192, and a channel of 255 over 0 becomes (32640 + 96) / 192 = 170.
            const std::uint32_t keep = kitDiv255(da * (255 - alpha));
            outA = alpha + keep;
            // Guards the division below when source and target are both fully transparent.
            if (outA == 0) return d;
            for (int k = 0; k < 3; ++k) dc[k] = (c[k] * alpha + dc[k] * keep + outA / 2) / outA;
        }
    } else if (b.mode == 2) {
        for (int k = 0; k < 3; ++k) dc[k] = std::min<std::uint32_t>(255, dc[k] + kitDiv255(c[k] * alpha));
    } else if (b.mode == 3) {
        for (int k = 0; k < 3; ++k) {
            // The channels are unsigned, so the comparison must come before the subtraction, or a
            // dark target would wrap round to a huge value.
            const std::uint32_t sub = kitDiv255(c[k] * alpha);
            dc[k] = dc[k] > sub ? dc[k] - sub : 0;
        }
    } else {  // 4, 11
        // The factor never exceeds 255, because c x alpha / 255 is at most alpha. For d 200, c 128
        // and alpha 128 it is 64 + 127 = 191, giving 150.
        for (int k = 0; k < 3; ++k) dc[k] = kitDiv255(dc[k] * (kitDiv255(c[k] * alpha) + 255 - alpha));
    }
    return (outA << 24) | (dc[0] << 16) | (dc[1] << 8) | dc[2];
}

// Rounds after the parameter and again after the mask, so the order matters for exact results:
// alpha 200 with parameter 128 gives 100, and mask 55 then gives 78. A mask value of 0 would
// change nothing and is skipped.
std::uint32_t sourceAlpha(std::uint32_t s, const KitSpanBlend& b, std::uint32_t param, const std::uint8_t* mask,
                          int i) {
    std::uint32_t a = b.useSourceAlpha ? s >> 24 : 255;
    a = kitDiv255(a * param);
    if (mask && mask[i]) a = kitDiv255(a * (255u - mask[i]));
    return a;
}

bool fullBrightness(const KitSpanBlend& b) { return b.bright[0] == 255 && b.bright[1] == 255 && b.bright[2] == 255; }

}  // namespace

// Tries the widest instruction set first; nullptr means no set is available and callers must fall
// back.
const KitBlendKernels* kitChosenBlendKernels() {
    for (const KitBlendKernels* k : {kitAvx512BlendKernels(), kitAvx2BlendKernels(), kitSse2BlendKernels()})
        if (k) return k;
    return nullptr;
}

bool kitIsBlendModeKnown(int mode) { return isOverMode(mode) || (mode >= 2 && mode <= 4) || mode == 11; }

void kitBlendSpanReference(std::uint32_t* dst, const std::uint32_t* src, int count, const KitSpanBlend& blend,
                           const std::uint8_t* mask) {
    const std::uint32_t param = effectiveParam(blend);
    for (int i = 0; i < count; ++i) {
        const std::uint32_t a = sourceAlpha(src[i], blend, param, mask, i);
        if (a == 0) continue;  // every rule leaves the target as it is
        dst[i] = blendPixel(dst[i], src[i], a, blend);
    }
}

namespace {

void copyOpaqueSpan(std::uint32_t* dst, const std::uint32_t* src, int count, const KitSpanBlend&,
                    const std::uint8_t*) {
    for (int i = 0; i < count; ++i) dst[i] = src[i] | kOpaque;
}

void copyOpaqueBlock(const KitBlock& b, const KitSpanBlend& blend) {
    for (int r = 0; r < b.height; ++r)
        copyOpaqueSpan(b.dst + r * b.dstStride, b.src + r * b.srcStride, b.width, blend, nullptr);
}

void skipSpan(std::uint32_t*, const std::uint32_t*, int, const KitSpanBlend&, const std::uint8_t*) {}

void skipBlock(const KitBlock&, const KitSpanBlend&) {}

void referenceBlock(const KitBlock& b, const KitSpanBlend& blend) {
    for (int r = 0; r < b.height; ++r)
        kitBlendSpanReference(b.dst + r * b.dstStride, b.src + r * b.srcStride, b.width, blend, nullptr);
}

const KitBlendKernels* vectorKernels() {
    // Initialised on the first call only, so every later choice sees the same set.
    static const KitBlendKernels* chosen = kitChosenBlendKernels();
    return chosen;
}

enum class Path { skip, copy, vector, reference };

// kernel: set for Path::vector, [additive][scaled][forceOpaque] of a kernel set.
Path choosePath(const KitSpanBlend& blend, bool masked, int kernel[3]) {
    const std::uint32_t param = effectiveParam(blend);
    // A zero parameter makes every effective alpha zero. Modes 0 and 4 never stop here, since
    // their parameter counts as 255.
    if (param == 0) return Path::skip;
    const bool plain = !masked && !blend.targetHasAlpha && fullBrightness(blend);
    const bool over = blend.mode == 0 || blend.mode == 1;
    if (!plain || !(over || blend.mode == 2)) return Path::reference;
    // Tested before the kernel lookup because a plain copy needs no vector set.
    if (over && !blend.useSourceAlpha && param == 255) return Path::copy;
    if (!vectorKernels()) return Path::reference;
    // An add with parameter 128 through the source's alpha selects [1][1][0].
    kernel[0] = blend.mode == 2;
    kernel[1] = param != 255;
    kernel[2] = !blend.useSourceAlpha;
    return Path::vector;
}

}  // namespace

KitSpanFunction kitChooseSpanFunction(const KitSpanBlend& blend, bool masked) {
    int k[3] = {};
    switch (choosePath(blend, masked, k)) {
    case Path::skip: return skipSpan;
    case Path::copy: return copyOpaqueSpan;
    case Path::vector: return vectorKernels()->span[k[0]][k[1]][k[2]];
    case Path::reference: break;
    }
    return kitBlendSpanReference;
}

KitBlockFunction kitChooseBlockFunction(const KitSpanBlend& blend, KitBlockCacheUse* cacheUse) {
    int k[3] = {};
    const Path path = choosePath(blend, false, k);
    // The path is checked before k, whose zeros mean something only for Path::vector.
    if (cacheUse) {
        // Only the kernels at full strength through the source's alpha read the cache.
        const bool full = path == Path::vector && !k[1] && !k[2];
        *cacheUse = !full  ? KitBlockCacheUse::none
                    : k[0] ? KitBlockCacheUse::premultiplied
                    : vectorKernels() == kitSse2BlendKernels() ? KitBlockCacheUse::groupRuns
                                                               : KitBlockCacheUse::none;
    }
    switch (path) {
    case Path::skip: return skipBlock;
    case Path::copy: return vectorKernels() ? vectorKernels()->copyOpaque : copyOpaqueBlock;
    // Not null here, as choosePath returns this path only after finding a kernel set.
    case Path::vector: return vectorKernels()->block[k[0]][k[1]][k[2]];
    case Path::reference: break;
    }
    return referenceBlock;
}

void kitBlendSpan(std::uint32_t* dst, const std::uint32_t* src, int count, const KitSpanBlend& blend,
                  const std::uint8_t* mask) {
    if (count > 0) kitChooseSpanFunction(blend, mask != nullptr)(dst, src, count, blend, mask);
}
void kitBlendColorSpan(std::uint32_t* dst, std::uint32_t color, const std::uint8_t* coverage, int count,
                       const KitSpanBlend& blend, const std::uint8_t* mask) {
    // Built into short source runs so that colour boxes take the same paths as images.
    constexpr int kChunk = 256;
    std::uint32_t run[kChunk];
    KitSpanBlend b = blend;
    // Without coverage this turns source alpha off, so a solid colour at full strength can take
    // the copy path.
    b.useSourceAlpha = coverage != nullptr;
    const std::uint32_t rgb = color & 0x00FFFFFFu;
    // A count of 600 is blended as runs of 256, 256 and 88.
    for (int start = 0; start < count; start += kChunk) {
        const int n = std::min(kChunk, count - start);
        if (coverage) {
            for (int i = 0; i < n; ++i) run[i] = rgb | (static_cast<std::uint32_t>(coverage[start + i]) << 24);
        } else {
            std::fill(run, run + n, rgb | kOpaque);
        }
        // A null mask must stay null: offsetting it would make the row count as masked and be
        // read.
        kitBlendSpan(dst + start, run, n, b, mask ? mask + start : nullptr);
    }
}
