#pragma once
// The one SIMD level every vector path of the program follows.
//
// The level is the widest instruction set the processor runs, capped by the environment
// variable ZOKA_MAX_SIMD ("x86-64", "avx2" or "avx512"), read once, the first time the level
// is asked for. A capped level lets a machine with AVX-512 run and measure the AVX2 and plain
// paths too. Every choice between kernels asks kitSimdLevel(); nothing picks by the processor
// alone (no target_clones: their resolvers run before main, where the cap cannot be read, and
// ThreadSanitizer crashes inside them).
//
// A hot loop the compiler vectorises by itself is written once as a ZOKA_SIMD_BODY function and
// called through kitRunAtSimdLevel<body>(...), which compiles it twice, for AVX2 and for any
// x86-64, and runs the copy the level allows.

#include <optional>
#include <string>
#include <string_view>

enum class KitSimdLevel {
    x86_64 = 0,  // SSE2, which every x86-64 processor has
    avx2 = 1,    // AVX2 and FMA
    avx512 = 2,  // AVX-512 F, BW, DQ and VL
};

// The level the kernels follow: the processor's, capped by ZOKA_MAX_SIMD.
KitSimdLevel kitSimdLevel();

// The widest level the processor (and its operating system) runs, whatever the cap.
KitSimdLevel kitProcessorSimdLevel();

// "x86-64", "avx2", "avx512".
const char* kitSimdLevelName(KitSimdLevel level);

// The level a name stands for; nothing for an unknown name.
std::optional<KitSimdLevel> kitParseSimdLevel(std::string_view name);

// The level of a processor running at `processor` under the cap `cap` (the variable's text,
// nullptr when it is not set). An unknown cap sets no cap and says so in `warning`.
KitSimdLevel kitCappedSimdLevel(KitSimdLevel processor, const char* cap, std::string* warning);

// A loop body inlined into each of its wrappers, so that each compiles it for its own target.
#define ZOKA_SIMD_BODY inline __attribute__((always_inline))
#if defined(__x86_64__) || defined(__i386__)
// AVX2 alone, without FMA: the compiler must not fuse the floating-point products of plain C++
// loops, which would round differently from their plain wrapper.
#define ZOKA_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define ZOKA_TARGET_AVX2
#endif

namespace kit_simd_detail {
template <auto Body, class... Args>
ZOKA_TARGET_AVX2 auto avx2Copy(Args... args) {
    return Body(args...);
}
template <auto Body, class... Args>
auto plainCopy(Args... args) {
    return Body(args...);
}
}  // namespace kit_simd_detail

// Body (a ZOKA_SIMD_BODY function, inlined into each copy) compiled for AVX2 when the level has
// it, else for any x86-64.
template <auto Body, class... Args>
auto kitRunAtSimdLevel(Args... args) {
    static const bool avx2 = kitSimdLevel() >= KitSimdLevel::avx2;
    return avx2 ? kit_simd_detail::avx2Copy<Body>(args...) : kit_simd_detail::plainCopy<Body>(args...);
}
