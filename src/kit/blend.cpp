#include "kit/blend.h"

#include <algorithm>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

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
        c[k] = kitDiv255(v * static_cast<std::uint32_t>(b.bright[k]));
        dc[k] = channel(d, k);
    }
    const std::uint32_t da = d >> 24;
    std::uint32_t outA = b.targetHasAlpha ? da : 255;
    if (isOverMode(b.mode)) {
        if (!b.targetHasAlpha) {
            for (int k = 0; k < 3; ++k) dc[k] = kitDiv255(c[k] * alpha + dc[k] * (255 - alpha));
        } else {
            const std::uint32_t keep = kitDiv255(da * (255 - alpha));
            outA = alpha + keep;
            if (outA == 0) return d;
            for (int k = 0; k < 3; ++k) dc[k] = (c[k] * alpha + dc[k] * keep + outA / 2) / outA;
        }
    } else if (b.mode == 2) {
        for (int k = 0; k < 3; ++k) dc[k] = std::min<std::uint32_t>(255, dc[k] + kitDiv255(c[k] * alpha));
    } else if (b.mode == 3) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t sub = kitDiv255(c[k] * alpha);
            dc[k] = dc[k] > sub ? dc[k] - sub : 0;
        }
    } else {  // 4, 11
        for (int k = 0; k < 3; ++k) dc[k] = kitDiv255(dc[k] * (kitDiv255(c[k] * alpha) + 255 - alpha));
    }
    return (outA << 24) | (dc[0] << 16) | (dc[1] << 8) | dc[2];
}

std::uint32_t sourceAlpha(std::uint32_t s, const KitSpanBlend& b, std::uint32_t param, const std::uint8_t* mask,
                          int i) {
    std::uint32_t a = b.useSourceAlpha ? s >> 24 : 255;
    a = kitDiv255(a * param);
    if (mask && mask[i]) a = kitDiv255(a * (255u - mask[i]));
    return a;
}

#if defined(__SSE2__)

inline __m128i div255x8(__m128i t) {
    t = _mm_add_epi16(t, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// The alpha of the two pixels held as 16-bit channels, in every channel of its pixel.
inline __m128i spreadAlpha(__m128i pixels16) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels16, 0xFF), 0xFF);
}

inline __m128i scaleAlpha(__m128i alpha16, __m128i param16, bool scaled) {
    return scaled ? div255x8(_mm_mullo_epi16(alpha16, param16)) : alpha16;
}

// Modes 0 and 1 on an opaque target at full brightness without a mask: 4 pixels a step,
// the same arithmetic as blendPixel.
int overSpanSse2(std::uint32_t* d, const std::uint32_t* s, int n, std::uint32_t param, bool forceOpaque) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));
    const __m128i param16 = _mm_set1_epi16(static_cast<short>(param));
    const bool scaled = param != 255;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (forceOpaque) sv = _mm_or_si128(sv, opaque);
        const __m128i alphaBits = _mm_and_si128(sv, opaque);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphaBits, zero)) == 0xFFFF) continue;
        if (!scaled && _mm_movemask_epi8(_mm_cmpeq_epi32(alphaBits, opaque)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), sv);
            continue;
        }
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i slo = _mm_unpacklo_epi8(sv, zero), shi = _mm_unpackhi_epi8(sv, zero);
        const __m128i dlo = _mm_unpacklo_epi8(dv, zero), dhi = _mm_unpackhi_epi8(dv, zero);
        const __m128i alo = scaleAlpha(spreadAlpha(slo), param16, scaled);
        const __m128i ahi = scaleAlpha(spreadAlpha(shi), param16, scaled);
        const __m128i tlo = _mm_add_epi16(_mm_mullo_epi16(slo, alo), _mm_mullo_epi16(dlo, _mm_sub_epi16(c255, alo)));
        const __m128i thi = _mm_add_epi16(_mm_mullo_epi16(shi, ahi), _mm_mullo_epi16(dhi, _mm_sub_epi16(c255, ahi)));
        const __m128i out = _mm_or_si128(_mm_packus_epi16(div255x8(tlo), div255x8(thi)), opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
    }
    return i;
}

// Mode 2 on an opaque target at full brightness without a mask.
int addSpanSse2(std::uint32_t* d, const std::uint32_t* s, int n, std::uint32_t param, bool forceOpaque) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));
    const __m128i param16 = _mm_set1_epi16(static_cast<short>(param));
    const bool scaled = param != 255;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (forceOpaque) sv = _mm_or_si128(sv, opaque);
        const __m128i alphaBits = _mm_and_si128(sv, opaque);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphaBits, zero)) == 0xFFFF) continue;
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i added;
        if (!scaled && _mm_movemask_epi8(_mm_cmpeq_epi32(alphaBits, opaque)) == 0xFFFF) {
            added = sv;
        } else {
            const __m128i slo = _mm_unpacklo_epi8(sv, zero), shi = _mm_unpackhi_epi8(sv, zero);
            const __m128i alo = scaleAlpha(spreadAlpha(slo), param16, scaled);
            const __m128i ahi = scaleAlpha(spreadAlpha(shi), param16, scaled);
            added = _mm_packus_epi16(div255x8(_mm_mullo_epi16(slo, alo)), div255x8(_mm_mullo_epi16(shi, ahi)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(_mm_adds_epu8(dv, added), opaque));
    }
    return i;
}

#if defined(__x86_64__) || defined(__i386__)
#define KIT_HAVE_AVX2_PATHS 1

// The same two kernels eight pixels a step, for processors with AVX2 (chosen at run time).
__attribute__((target("avx2"))) inline __m256i div255x16(__m256i t) {
    t = _mm256_add_epi16(t, _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

__attribute__((target("avx2"))) inline __m256i spreadAlpha16(__m256i pixels16) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(pixels16, 0xFF), 0xFF);
}

__attribute__((target("avx2"))) int overSpanAvx2(std::uint32_t* d, const std::uint32_t* s, int n,
                                                 std::uint32_t param, bool forceOpaque) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i c255 = _mm256_set1_epi16(255);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(kOpaque));
    const __m256i param16 = _mm256_set1_epi16(static_cast<short>(param));
    const bool scaled = param != 255;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (forceOpaque) sv = _mm256_or_si256(sv, opaque);
        const __m256i alphaBits = _mm256_and_si256(sv, opaque);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alphaBits, zero)) == -1) continue;
        if (!scaled && _mm256_movemask_epi8(_mm256_cmpeq_epi32(alphaBits, opaque)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), sv);
            continue;
        }
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i slo = _mm256_unpacklo_epi8(sv, zero), shi = _mm256_unpackhi_epi8(sv, zero);
        const __m256i dlo = _mm256_unpacklo_epi8(dv, zero), dhi = _mm256_unpackhi_epi8(dv, zero);
        __m256i alo = spreadAlpha16(slo), ahi = spreadAlpha16(shi);
        if (scaled) {
            alo = div255x16(_mm256_mullo_epi16(alo, param16));
            ahi = div255x16(_mm256_mullo_epi16(ahi, param16));
        }
        const __m256i tlo =
            _mm256_add_epi16(_mm256_mullo_epi16(slo, alo), _mm256_mullo_epi16(dlo, _mm256_sub_epi16(c255, alo)));
        const __m256i thi =
            _mm256_add_epi16(_mm256_mullo_epi16(shi, ahi), _mm256_mullo_epi16(dhi, _mm256_sub_epi16(c255, ahi)));
        const __m256i out = _mm256_or_si256(_mm256_packus_epi16(div255x16(tlo), div255x16(thi)), opaque);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), out);
    }
    return i;
}

__attribute__((target("avx2"))) int addSpanAvx2(std::uint32_t* d, const std::uint32_t* s, int n,
                                                std::uint32_t param, bool forceOpaque) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(kOpaque));
    const __m256i param16 = _mm256_set1_epi16(static_cast<short>(param));
    const bool scaled = param != 255;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (forceOpaque) sv = _mm256_or_si256(sv, opaque);
        const __m256i alphaBits = _mm256_and_si256(sv, opaque);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alphaBits, zero)) == -1) continue;
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        __m256i added;
        if (!scaled && _mm256_movemask_epi8(_mm256_cmpeq_epi32(alphaBits, opaque)) == -1) {
            added = sv;
        } else {
            const __m256i slo = _mm256_unpacklo_epi8(sv, zero), shi = _mm256_unpackhi_epi8(sv, zero);
            __m256i alo = spreadAlpha16(slo), ahi = spreadAlpha16(shi);
            if (scaled) {
                alo = div255x16(_mm256_mullo_epi16(alo, param16));
                ahi = div255x16(_mm256_mullo_epi16(ahi, param16));
            }
            added = _mm256_packus_epi16(div255x16(_mm256_mullo_epi16(slo, alo)), div255x16(_mm256_mullo_epi16(shi, ahi)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_or_si256(_mm256_adds_epu8(dv, added), opaque));
    }
    return i;
}

#endif

#else

int overSpanSse2(std::uint32_t*, const std::uint32_t*, int, std::uint32_t, bool) { return 0; }
int addSpanSse2(std::uint32_t*, const std::uint32_t*, int, std::uint32_t, bool) { return 0; }

#endif

using SpanKernel = int (*)(std::uint32_t*, const std::uint32_t*, int, std::uint32_t, bool);

struct Kernels {
    SpanKernel over = overSpanSse2;
    SpanKernel add = addSpanSse2;
};

const Kernels& kernels() {
    static const Kernels chosen = [] {
        Kernels k;
#if defined(KIT_HAVE_AVX2_PATHS)
        if (__builtin_cpu_supports("avx2")) k = {overSpanAvx2, addSpanAvx2};
#endif
        return k;
    }();
    return chosen;
}

bool fullBrightness(const KitSpanBlend& b) { return b.bright[0] == 255 && b.bright[1] == 255 && b.bright[2] == 255; }

}  // namespace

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

template <bool additive>
void plainSpan(std::uint32_t* dst, const std::uint32_t* src, int count, const KitSpanBlend& blend,
               const std::uint8_t*) {
    const std::uint32_t param = effectiveParam(blend);
    const int done = (additive ? kernels().add : kernels().over)(dst, src, count, param, !blend.useSourceAlpha);
    if (done < count) kitBlendSpanReference(dst + done, src + done, count - done, blend, nullptr);
}

void skipSpan(std::uint32_t*, const std::uint32_t*, int, const KitSpanBlend&, const std::uint8_t*) {}

}  // namespace

KitSpanFunction kitChooseSpanFunction(const KitSpanBlend& blend, bool masked) {
    if (effectiveParam(blend) == 0) return skipSpan;
    const bool plain = !masked && !blend.targetHasAlpha && fullBrightness(blend);
    if (plain && (blend.mode == 0 || blend.mode == 1)) {
        if (!blend.useSourceAlpha && effectiveParam(blend) == 255) return copyOpaqueSpan;
        return plainSpan<false>;
    }
    if (plain && blend.mode == 2) return plainSpan<true>;
    return kitBlendSpanReference;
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
    b.useSourceAlpha = coverage != nullptr;
    const std::uint32_t rgb = color & 0x00FFFFFFu;
    for (int start = 0; start < count; start += kChunk) {
        const int n = std::min(kChunk, count - start);
        if (coverage) {
            for (int i = 0; i < n; ++i) run[i] = rgb | (static_cast<std::uint32_t>(coverage[start + i]) << 24);
        } else {
            std::fill(run, run + n, rgb | kOpaque);
        }
        kitBlendSpan(dst + start, run, n, b, mask ? mask + start : nullptr);
    }
}
