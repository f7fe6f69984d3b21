#pragma once
// A test program that ctest runs once per SIMD level (tests/CMakeLists.txt: ZOKA_MAX_SIMD with
// ZOKA_SIMD_LEVEL_RUN=1) includes this in one of its files. Asked for a level above what this
// processor runs, the program says so and ends with kSimdLevelSkipped before any test, which
// ctest reports as skipped: a capped run would otherwise test the processor's own level again
// under the other level's name.

namespace support {

constexpr int kSimdLevelSkipped = 77;

// Ends the program with kSimdLevelSkipped when the run asks for a level the processor lacks.
void skipUnrunnableSimdLevel();

inline const bool kSimdLevelRunChecked = (skipUnrunnableSimdLevel(), true);

}  // namespace support
