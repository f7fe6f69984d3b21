#pragma once
// A movie's 8-bit 4:2:0 frames (the planar format nearly every movie decodes to) converted to
// opaque ARGB at their own size by the kit itself (kit-internal, used by movie.cpp). The movie
// module's scaler does every other conversion; this one is the frames a player meets most,
// made in a fraction of the scaler's time and without its set-up, and with pixels that do not
// change with the module's library.
//
// The rule is the one the module's scaler follows for such frames (bilinear, accurate rounding,
// full chroma interpolation), so a frame converts to the same pixels either way; the tests hold
// the two side by side.
//
// Chroma, each of U and V: along a row, output column x mixes the chroma columns k = x / 2
// around it, 3 to 1 from the nearer: c[k - 1] + 3 c[k] for an even x, 3 c[k] + c[k + 1] for an
// odd one, the first and last columns taking their edge column four times; h(x) in 0..1020.
// Down the frame, output row y takes chroma rows (a, b) and the sum s = h_a(x) + h_b(x):
//   y = 0: (0, 0);  y = 2k + 1: (k, k);  y = 2k >= 2: (k - 1, k);  the last row: (n - 2, n - 1),
// n being the chroma rows; the chroma value is then U = 64 (s - 1024).
// Luma and colour, BT.601 (limited range 16..235, or full range for the JPEG formats):
//   Y' = (512 y - yOffset) yCoeff + 2^21,
//   R = Y' + V v2r,  G = Y' + V v2g + U u2g,  B = Y' + U u2b,
// in 32-bit arithmetic that wraps, each then clipped to 0..2^30 - 1 as a signed value and
// shifted right by 22. (A sum that wraps reads as negative and gives 0: only luma and chroma
// beyond the limited range, both near 255, reach it.)

#include <cstdint>

#include "kit/movie/movie_codec.h"

// Whether frames of width x height convert here to width x height: both even and at least 16.
bool kitConvertsYuv420(int fromWidth, int fromHeight, int toWidth, int toHeight);

// Rows [firstRow, firstRow + rows) of the frame into the same rows of pixels (width x height,
// row after row), with alpha 255.
void kitConvertYuv420(const KitMoviePlanes& frame, std::uint32_t* pixels, int firstRow, int rows);
