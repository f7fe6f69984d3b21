/*
 * Stops a test run during static initialization when the environment asks for a SIMD level above
 * the processor's own.
 */
#include "support/simd_level_run.h"

#include <cstdio>
#include <cstdlib>

#include "kit/cpu_dispatch.h"

namespace support {

void skipUnrunnableSimdLevel() {
    const char* run = std::getenv("ZOKA_SIMD_LEVEL_RUN");
    const char* cap = std::getenv("ZOKA_MAX_SIMD");
    if (!run || !cap) return;
    const auto asked = kitParseSimdLevel(cap);
    if (!asked) {
        // An unknown level name ends with 1 instead of the skip code, so ctest reports a failure
        // and not a skip.
        std::fprintf(stderr, "ZOKA_MAX_SIMD=%s names no SIMD level\n", cap);
        std::exit(1);
    }
    const KitSimdLevel processor = kitProcessorSimdLevel();
    if (*asked <= processor) return;
    std::fprintf(stderr, "SIMD level %s: not run by this processor (it runs up to %s), skipped\n", cap,
                 kitSimdLevelName(processor));
    std::exit(kSimdLevelSkipped);
}

}  // namespace support
