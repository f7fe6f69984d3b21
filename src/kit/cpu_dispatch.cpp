/*
 * Finds the widest vector level the processor runs, then lowers it to the cap named in the
 * environment. The name table serves both printing and parsing. Both levels are worked out on
 * first request and kept in function-local statics, so changing the variable later has no effect.
 */
#include "kit/cpu_dispatch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// Indexed by the enum's values, so the order must match KitSimdLevel.
constexpr const char* kSimdLevelNames[] = {"x86-64", "avx2", "avx512"};

KitSimdLevel detectProcessorLevel() {
#if defined(__x86_64__) || defined(__i386__)
    // These also check that the operating system saves the wide registers.
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                      __builtin_cpu_supports("popcnt");
    // Requiring avx2 keeps the levels nested, so comparing them by order is valid.
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    if (avx512) return KitSimdLevel::avx512;
    if (avx2) return KitSimdLevel::avx2;
#endif
    return KitSimdLevel::x86_64;
}

}  // namespace

const char* kitSimdLevelName(KitSimdLevel level) { return kSimdLevelNames[static_cast<int>(level)]; }

std::optional<KitSimdLevel> kitParseSimdLevel(std::string_view name) {
    for (int i = 0; i < 3; ++i) {
        const std::string_view known = kSimdLevelNames[i];
        // Only the given name is lowered, as the table is already lowercase; a length mismatch,
        // including an empty name, compares unequal.
        const bool same = std::equal(name.begin(), name.end(), known.begin(), known.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        });
        if (same) return static_cast<KitSimdLevel>(i);
    }
    return std::nullopt;
}

KitSimdLevel kitCappedSimdLevel(KitSimdLevel processor, const char* cap, std::string* warning) {
    if (!cap || !*cap) return processor;
    const std::optional<KitSimdLevel> limit = kitParseSimdLevel(cap);
    if (!limit) {
        if (warning)
            *warning = std::string("ZOKA_MAX_SIMD: unknown level \"") + cap +
                       "\" (accepted: x86-64, avx2, avx512); the level is not capped";
        return processor;
    }
    // A cap never raises the level: avx2 (1) capped at avx512 (2) stays avx2.
    return std::min(processor, *limit);
}

KitSimdLevel kitProcessorSimdLevel() {
    static const KitSimdLevel level = detectProcessorLevel();
    return level;
}

KitSimdLevel kitSimdLevel() {
    // The initialiser runs once even with concurrent callers, so a bad cap is reported once.
    static const KitSimdLevel level = [] {
        std::string warning;
        const KitSimdLevel capped = kitCappedSimdLevel(kitProcessorSimdLevel(), std::getenv("ZOKA_MAX_SIMD"), &warning);
        if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
        return capped;
    }();
    return level;
}
