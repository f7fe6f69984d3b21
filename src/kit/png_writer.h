#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "kit/surface.h"

// Encodes a surface as an 8-bit RGBA PNG (alpha kept as stored), zlib level 0..9. Empty on failure.
std::vector<std::uint8_t> encodePng(const KitSurface& surface, int compressionLevel = 3);
// Encodes and writes through a temporary file renamed into place.
bool writePngFile(const KitSurface& surface, std::string_view path);
