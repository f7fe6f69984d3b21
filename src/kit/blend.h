#pragma once
// The compositor's pixel rules. Every draw ends in one of the two span functions below.
//
// Pixels are straight-alpha 0xAARRGGBB. For one source pixel with colour c (per channel),
// alpha a (255 when the draw is not transparent), the blend parameter p, the mask value m at
// the destination (0 when no mask is enabled) and the draw brightness b (per channel):
//
//   A  = (a x p / 255) x (255 - m) / 255          effective alpha
//   c' = c x b / 255                              (mode 10 first inverts c to 255 - c)
//
//   none (0), alpha (1), inverted source (10):    d = (c' x A + d x (255 - A)) / 255
//   add (2):                                      d = min(255, d + c' x A / 255)
//   subtract (3):                                 d = max(0, d - c' x A / 255)
//   multiply (4), multiply with alpha (11):       d = d x (c' x A / 255 + 255 - A) / 255
//
// The parameter counts as 255 in modes 0 and 4. The rounding rule, used for every division
// by 255: round to the nearest integer (x / 255 never falls on a half), computed exactly as
// ((x + 128) + ((x + 128) >> 8)) >> 8 for 0 <= x <= 65535.
//
// Opaque targets (the back buffer, screens without alpha) keep alpha 255. On a target with
// alpha, modes 0, 1 and 10 compose "source over" in straight alpha:
//   outA = A + da x (255 - A) / 255,  outC = (c' x A + d x da x (255 - A) / 255) / outA
// and the other modes change the colour as above and keep the target's alpha.

#include <cstddef>
#include <cstdint>

inline std::uint32_t kitDiv255(std::uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// The grey level of a pixel's colour (rule images, mask images, separate alpha images).
inline std::uint32_t kitGreyLevel(std::uint32_t p) {
    return (((p >> 16) & 255) * 77 + ((p >> 8) & 255) * 151 + (p & 255) * 28) >> 8;
}

struct KitSpanBlend {
    int mode = 1;                 // kit blend mode number
    int param = 255;              // 0..255
    int bright[3] = {255, 255, 255};
    bool useSourceAlpha = true;   // the draw call's transparency flag
    bool targetHasAlpha = false;
};

// Whether the span functions know the mode.
bool kitIsBlendModeKnown(int mode);

// Blends count source pixels into dst. mask (nullable) holds the mask value of each
// destination pixel.
void kitBlendSpan(std::uint32_t* dst, const std::uint32_t* src, int count, const KitSpanBlend& blend,
                  const std::uint8_t* mask);
// The same for one colour (its alpha byte ignored) with a per-pixel alpha from coverage
// (nullable: 255 each).
void kitBlendColorSpan(std::uint32_t* dst, std::uint32_t color, const std::uint8_t* coverage, int count,
                       const KitSpanBlend& blend, const std::uint8_t* mask);

// The span function kitBlendSpan would use for this state; a draw picks it once for all
// its rows. masked: whether rows will come with mask values.
using KitSpanFunction = void (*)(std::uint32_t* dst, const std::uint32_t* src, int count, const KitSpanBlend& blend,
                                 const std::uint8_t* mask);
KitSpanFunction kitChooseSpanFunction(const KitSpanBlend& blend, bool masked);

// Rows of one draw: height rows of width pixels, each row strides pixels after the last
// (negative: upward).
struct KitBlock {
    std::uint32_t* dst = nullptr;
    std::ptrdiff_t dstStride = 0;
    const std::uint32_t* src = nullptr;
    std::ptrdiff_t srcStride = 0;
    int width = 0;
    int height = 0;
    // What the source's cache (kit/blend_cache.h) offers, for the kernels that use it; each
    // nullptr where it has none. premultiplied: the source's pixels premultiplied, at the same
    // place and stride as src. runs: the group runs of the source's surface, src being pixel
    // srcX of row srcY there, and each next row srcRowStep rows on (1, or -1 upward).
    const std::uint32_t* premultiplied = nullptr;
    const struct KitGroupRuns* runs = nullptr;
    int srcX = 0, srcY = 0, srcRowStep = 1;
};

// Blends a whole block without a mask. A draw picks the function once, so rows pay no
// dispatch and the vector kernels run from the first row to the last in one call.
using KitBlockFunction = void (*)(const KitBlock& block, const KitSpanBlend& blend);

// What a block function chosen for a state can use from its source's cache: nothing, the
// premultiplied pixels (an add at full strength through the source's alpha), or the group
// runs of rows at least kitGroupRunsFromWidth wide (an over draw through the source's alpha at
// full strength, at the SIMD level x86-64, whose four-pixel groups gain from them).
enum class KitBlockCacheUse { none, premultiplied, groupRuns };
inline constexpr int kitGroupRunsFromWidth = 512;

// The block function for this state; cacheUse (nullable) receives what it can use from the
// source's cache, worked out in the same choice.
KitBlockFunction kitChooseBlockFunction(const KitSpanBlend& blend, KitBlockCacheUse* cacheUse = nullptr);

// The plain per-pixel rule, one pixel at a time: the reference the fast paths must match.
void kitBlendSpanReference(std::uint32_t* dst, const std::uint32_t* src, int count, const KitSpanBlend& blend,
                           const std::uint8_t* mask);
