#pragma once
// Writes Ogg Theora movies for tests and the sample game.

#include <cstdint>
#include <functional>
#include <vector>

#include "kit/surface.h"

namespace support {

// frames pictures of width x height at fps frames a second; frame(i) paints picture i (its
// alpha is ignored). Empty on failure.
std::vector<std::uint8_t> writeTheoraMovie(int width, int height, int frames, int fps,
                                           const std::function<KitSurface(int index)>& frame);

}  // namespace support
