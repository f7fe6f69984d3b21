#pragma once
// Golden frames: a drawn surface compared bit for bit with <folder>/<name>.png. With
// ZOKA_UPDATE_GOLDEN=1 a missing golden is written (a reviewer checks it by eye before it is
// committed). A mismatch writes the actual frame to golden-failures/ of the working folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/files.h"
#include "kit/image_decode.h"
#include "kit/png_writer.h"

namespace support {

inline ::testing::AssertionResult matchesGoldenFrame(const KitSurface& actual, const std::filesystem::path& folder,
                                                     const std::string& name) {
    const auto path = folder / (name + ".png");
    const auto bytes = kitReadWholeFile(path.string());
    if (!bytes) {
        if (std::getenv("ZOKA_UPDATE_GOLDEN") && writePngFile(actual, path.string()))
            return ::testing::AssertionSuccess() << "wrote " << path;
        return ::testing::AssertionFailure() << "no golden " << path;
    }
    const auto expected = kitDecodePng(*bytes);
    if (expected && expected->pixels.width == actual.width && expected->pixels.height == actual.height &&
        expected->pixels.pixels == actual.pixels)
        return ::testing::AssertionSuccess();
    std::filesystem::create_directories("golden-failures");
    writePngFile(actual, "golden-failures/" + name + "-actual.png");
    return ::testing::AssertionFailure() << name << " differs; see golden-failures/";
}

}  // namespace support
