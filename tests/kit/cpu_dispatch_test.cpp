/*
 * Checks that one level, the processor's own lowered by the ZOKA_MAX_SIMD variable, decides which
 * vector code the drawing kit uses. The cap rule is tested with made-up processors, the dispatch
 * through the real kernels of the running process. As a process has a single level, the last test
 * starts this same program again for each level the processor has and judges the child by its exit
 * status and output.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/bilinear_rows.h"
#include "kit/blend_kernels.h"
#include "kit/cpu_dispatch.h"
#include "kit/image_blur.h"
#include "kit/surface.h"
#include "support/simd_level_run.h"

namespace {

constexpr KitSimdLevel kLevels[] = {KitSimdLevel::x86_64, KitSimdLevel::avx2, KitSimdLevel::avx512};

// The result is the lower of processor and cap: avx2 capped at avx512 stays avx2. Letter case is
// ignored, but a trailing blank or an underscore makes the name unknown, which leaves the level
// alone and fills the warning.
TEST(SimdLevel, TheCapLowersTheProcessorsLevelAndNeverRaisesIt) {
    using L = KitSimdLevel;
    struct Case {
        L processor;
        const char* cap;
        L expected;
        bool warns;
    };
    // A null cap stands for an unset variable; an empty one counts the same and must not warn.
    const Case cases[] = {
        {L::avx512, nullptr, L::avx512, false},  {L::avx512, "", L::avx512, false},
        {L::avx512, "avx512", L::avx512, false}, {L::avx512, "avx2", L::avx2, false},
        {L::avx512, "x86-64", L::x86_64, false}, {L::avx512, "AVX2", L::avx2, false},
        {L::avx2, "avx512", L::avx2, false},     {L::x86_64, "avx2", L::x86_64, false},
        {L::avx2, "sse4", L::avx2, true},        {L::avx512, "x86_64", L::avx512, true},
        {L::avx512, "avx2 ", L::avx512, true},   {L::avx2, "avx", L::avx2, true},
    };
    for (const Case& c : cases) {
        std::string warning;
        EXPECT_EQ(kitCappedSimdLevel(c.processor, c.cap, &warning), c.expected) << '"' << (c.cap ? c.cap : "unset") << '"';
        if (c.warns) {
            EXPECT_NE(warning.find(std::string("\"") + c.cap + "\""), std::string::npos) << warning;
            EXPECT_NE(warning.find("x86-64, avx2, avx512"), std::string::npos) << warning;
        } else {
            EXPECT_EQ(warning, "") << c.cap;
        }
    }
    for (L level : kLevels) EXPECT_EQ(kitParseSimdLevel(kitSimdLevelName(level)), level);
}

// Every vector path of the process follows its level: the kernels of the level and none wider.
// The tests of the drawing code run once per level with ZOKA_MAX_SIMD set (tests/CMakeLists.txt),
// and the test below runs this one in a child per level.
TEST(SimdLevel, EveryDispatchFollowsTheLevel) {
    const KitSimdLevel level = kitSimdLevel();
    const char* cap = std::getenv("ZOKA_MAX_SIMD");
    EXPECT_EQ(level, kitCappedSimdLevel(kitProcessorSimdLevel(), cap, nullptr));
    const bool avx2 = level >= KitSimdLevel::avx2, avx512 = level >= KitSimdLevel::avx512;

    // A kernel set above the level is reported as null, which is how callers learn that they may
    // not use it.
    EXPECT_EQ(kitAvx512BlendKernels() != nullptr, avx512);
    EXPECT_EQ(kitAvx2BlendKernels() != nullptr, avx2);
    ASSERT_NE(kitSse2BlendKernels(), nullptr);
    EXPECT_EQ(kitChosenBlendKernels(), avx512 ? kitAvx512BlendKernels()
                                       : avx2 ? kitAvx2BlendKernels()
                                              : kitSse2BlendKernels());

    std::vector<std::uint32_t> pixels(4 * 20, 0xFF336699u), out(16);
    // This function answers with a count, all 16 pixels or 0 when its level is not allowed; the
    // AVX-512 ones below answer yes or no.
    EXPECT_EQ(kitBilinearSteppedAvx2(pixels.data(), 20, 0, 0, 1 << 16, 0, 16, out.data()), avx2 ? 16 : 0);
    EXPECT_EQ(kitBilinearClampedAvx512(pixels.data(), 20, 20, 4, 0, 0, 1 << 16, 0, 16, out.data()), avx512);
    std::vector<std::uint64_t> paired;
    EXPECT_EQ(kitPairRowsAvx512(pixels.data(), 20, 20, 4, paired), avx512);

    KitSurface surface(20, 4, 0xFF336699u);
    const std::int32_t weights[] = {16384, 32768, 16384};
    EXPECT_EQ(kitBlurUniformAlphaAvx2({&surface, 0, 0, 20, 4}, weights, 3, 255), avx2);
    EXPECT_EQ(kitBlurUniformAlphaAvx512({&surface, 0, 0, 20, 4}, weights, 3, 255), avx512);
    EXPECT_TRUE(kitBlurUniformAlphaSse2({&surface, 0, 0, 20, 4}, weights, 3, 255));
    EXPECT_EQ(kitChosenUniformAlphaBlur(), avx512 ? kitBlurUniformAlphaAvx512
                                           : avx2 ? kitBlurUniformAlphaAvx2
                                                  : kitBlurUniformAlphaSse2);
}

// This test program run again with ZOKA_MAX_SIMD set, its one test neither shared out among
// shards nor checked as a per-level run, as the parent may be; returns its exit status and output.
int runCapped(const std::string& cap, const std::string& filter, std::string& output) {
    char self[4096];
    // readlink adds no terminator, so one byte is held back for the zero written below.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return -1;
    self[length] = 0;
    const std::string command =
        "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX -u ZOKA_SIMD_LEVEL_RUN ZOKA_MAX_SIMD='" + cap + "' '" + std::string(self) +
        "' --gtest_filter=" + filter + " 2>&1";
    FILE* child = popen(command.c_str(), "r");
    if (!child) return -1;
    char buffer[4096];
    // Read to the end before pclose, or a child with much to say could block on a full pipe.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, n);
    return pclose(child);
}

TEST(SimdLevel, EachLevelTheProcessorRunsIsChosenWhenCapped) {
    for (KitSimdLevel level : kLevels) {
        // The cap cannot raise the level, so a child capped above the processor would only repeat
        // a lower one.
        if (level > kitProcessorSimdLevel()) {
            std::printf("level %s: not run by this processor, skipped\n", kitSimdLevelName(level));
            continue;
        }
        std::string output;
        EXPECT_EQ(runCapped(kitSimdLevelName(level), "SimdLevel.EveryDispatchFollowsTheLevel", output), 0)
            << kitSimdLevelName(level) << '\n'
            << output;
        // The exit status is not enough: a filter that matches no test can also end with 0.
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    }
    // An unknown cap is named once on stderr, with the accepted values, and caps nothing.
    std::string output;
    EXPECT_EQ(runCapped("sse9", "SimdLevel.EveryDispatchFollowsTheLevel", output), 0) << output;
    const std::string line = "ZOKA_MAX_SIMD: unknown level \"sse9\" (accepted: x86-64, avx2, avx512)";
    const std::size_t at = output.find(line);
    EXPECT_NE(at, std::string::npos) << output;
    // If the line was not found at all, at + 1 wraps round to 0 and this search also finds
    // nothing, so just the check above fails.
    EXPECT_EQ(output.find(line, at + 1), std::string::npos) << output;
}

}  // namespace
