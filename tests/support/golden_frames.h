#pragma once
// Golden frames: a drawn surface compared bit for bit with <folder>/<name>.png. With
// ZOKA_UPDATE_GOLDEN=1 a missing golden is written (a reviewer checks it by eye before it is
// committed). A mismatch writes the actual frame to golden-failures/ of the folder the program
// was started in (the test's working folder may be a temporary one, removed at its end).
// Frames holding text drawn by FreeType compare nearly: glyph edges move a few pixels between
// its versions, so a small count of differing pixels (colour only) is allowed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/files.h"
#include "kit/image_decode.h"
#include "kit/platform.h"
#include "kit/png_writer.h"
// Programs comparing frames may be run once per SIMD level.
#include "support/simd_level_run.h"

namespace support {

// The golden frames of one test program: tests/<program>/golden.
inline std::filesystem::path goldenFolder(const std::string& program) {
    return std::filesystem::path(ZOKA_TEST_SOURCE_DIR) / program / "golden";
}

inline ::testing::AssertionResult writeMissingGolden(const KitSurface& actual, const std::filesystem::path& path) {
    if (std::getenv("ZOKA_UPDATE_GOLDEN") && writePngFile(actual, path.string()))
        return ::testing::AssertionSuccess() << "wrote " << path;
    return ::testing::AssertionFailure() << "no golden " << path;
}

inline ::testing::AssertionResult keepFailedFrame(const KitSurface& actual, const std::string& name,
                                                  const std::string& how = "differs") {
    const std::string failures = fromStartFolder("golden-failures");
    std::filesystem::create_directories(failures);
    writePngFile(actual, failures + "/" + name + "-actual.png");
    return ::testing::AssertionFailure() << name << " " << how << "; see " << failures;
}

inline ::testing::AssertionResult matchesGoldenFrame(const KitSurface& actual, const std::filesystem::path& folder,
                                                     const std::string& name) {
    const auto path = folder / (name + ".png");
    const auto bytes = kitReadWholeFile(path.string());
    if (!bytes) return writeMissingGolden(actual, path);
    const auto expected = kitDecodePng(*bytes);
    if (expected && expected->pixels.width == actual.width && expected->pixels.height == actual.height &&
        expected->pixels.pixels == actual.pixels)
        return ::testing::AssertionSuccess();
    return keepFailedFrame(actual, name);
}

inline ::testing::AssertionResult nearlyMatchesGoldenFrame(const KitSurface& actual,
                                                           const std::filesystem::path& folder,
                                                           const std::string& name, int allowedDifferingPixels) {
    const auto path = folder / (name + ".png");
    const auto bytes = kitReadWholeFile(path.string());
    if (!bytes) return writeMissingGolden(actual, path);
    const auto expected = kitDecodePng(*bytes);
    if (!expected || expected->pixels.width != actual.width || expected->pixels.height != actual.height)
        return keepFailedFrame(actual, name, "differs in size");
    int differing = 0;
    for (int y = 0; y < actual.height; ++y)
        for (int x = 0; x < actual.width; ++x)
            differing += (expected->pixels.at(x, y) & 0xFFFFFF) != (actual.at(x, y) & 0xFFFFFF);
    if (differing <= allowedDifferingPixels) return ::testing::AssertionSuccess();
    return keepFailedFrame(actual, name, "differs in " + std::to_string(differing) + " pixels");
}

}  // namespace support
