#pragma once
// Bilinear sampling of whole rows (kit-internal), for the stretched and turned draws. Each
// result equals the per-pixel rule of draw_transform.cpp bit for bit:
//   top = (p00 x (256 - fx) + p10 x fx + 128) >> 8, bottom alike,
//   result = (top x (256 - fy) + bottom x fy + 128) >> 8, every channel on its own.
// Two channels are worked at once in the halves of a 32-bit word (red and blue, then alpha
// and green): no product or sum exceeds 16 bits, so the halves never carry into each other.

#include <cstdint>
#include <vector>

// Stretched rows: out[i] mixes top and bottom (rows of one image) at columns index[i] and
// next[i] by weight[i], and the two rows by fy.
void kitBilinearAcross(const std::uint32_t* top, const std::uint32_t* bottom, const std::int32_t* index,
                       const std::int32_t* next, const std::uint32_t* weight, std::uint32_t fy, int n,
                       std::uint32_t* out);

// kitBilinearAcross for the first n - n % 4 pixels with SSE2; returns how many it sampled (0
// where SSE2 is not built).
int kitBilinearAcrossSse2(const std::uint32_t* top, const std::uint32_t* bottom, const std::int32_t* index,
                          const std::int32_t* next, const std::uint32_t* weight, std::uint32_t fy, int n,
                          std::uint32_t* out);

// Turned rows: pixel i samples the image at (u + i du, v + i dv) in 16.16 fixed point, minus
// the half pixel already taken off. The caller guarantees that every sample and its right and
// lower neighbours lie inside the image (stride pixels a row, index (y stride + x) below 2^31).
void kitBilinearStepped(const std::uint32_t* pixels, std::int32_t stride, std::int32_t u, std::int32_t v,
                        std::int32_t du, std::int32_t dv, int n, std::uint32_t* out);

// The same for the first n - n % 4 pixels with SSE2, at every SIMD level of an x86-64
// processor; returns how many it sampled (0 where SSE2 is not built).
int kitBilinearSteppedSse2(const std::uint32_t* pixels, std::int32_t stride, std::int32_t u, std::int32_t v,
                           std::int32_t du, std::int32_t dv, int n, std::uint32_t* out);

// The same for the first n - n % 8 pixels at the SIMD level avx2 and above
// (kit/cpu_dispatch.h); returns how many it sampled (0 below avx2).
int kitBilinearSteppedAvx2(const std::uint32_t* pixels, std::int32_t stride, std::int32_t u, std::int32_t v,
                           std::int32_t du, std::int32_t dv, int n, std::uint32_t* out);

// The same rule with every neighbour beyond the image's edge replaced by the edge pixel, as
// the turned draws need it: pixel i samples (u + i du, v + i dv) in an image of width x height
// pixels. The caller guarantees width >= 2, height >= 1, (height - 1) stride + width below
// 2^31, and that the positions of pixels 0..n-1 fit 32 bits exactly. Returns false, sampling
// nothing, below the SIMD level avx512.
bool kitBilinearClampedAvx512(const std::uint32_t* pixels, std::int32_t stride, int width, int height, std::int32_t u,
                              std::int32_t v, std::int32_t du, std::int32_t dv, int n, std::uint32_t* out);

// The image laid out for the turned sampler below: entry (r + 1) x (width + 2) + x + 1 holds
// pixel (x, r) in its low half and the pixel below it in its high half, rows and columns
// clamped to the image, for r = -1 .. height - 1 and x = -1 .. width ((height + 1) x
// (width + 2) entries; out is grown to hold them, never shrunk). One 128-bit load then brings
// all four pixels a sample mixes, edges clamped. False, doing nothing, below
// the SIMD level avx512.
bool kitPairRowsAvx512(const std::uint32_t* pixels, std::int32_t stride, int width, int height,
                       std::vector<std::uint64_t>& out);

// kitBilinearClampedAvx512 reading such an image. The caller guarantees width >= 1,
// height >= 1, (height + 1) x (width + 2) below 2^31 and the positions as there.
bool kitBilinearPairedAvx512(const std::uint64_t* paired, int width, int height, std::int32_t u, std::int32_t v,
                             std::int32_t du, std::int32_t dv, int n, std::uint32_t* out);

// The columns of a stretched draw as the 16-pixel sampler reads them. Column i mixes the pixel
// pair at pair[i] (a column with a right neighbour in the image) by weight[i]; edge[i] says
// which half of the pair stands in for a neighbour clamped at the image's edge.
constexpr std::uint8_t kitLeftTakesRight = 1;   // the left pixel is the pair's right one
constexpr std::uint8_t kitRightTakesLeft = 2;   // the right pixel is the pair's left one
struct KitBilinearColumns {
    const std::int32_t* pair = nullptr;
    const std::uint32_t* weight = nullptr;
    const std::uint8_t* edge = nullptr;
    int count = 0;
};

// kitBilinearAcross over such columns, sixteen pixels a step; false below the SIMD level
// avx512.
bool kitBilinearAcrossAvx512(const std::uint32_t* top, const std::uint32_t* bottom, const KitBilinearColumns& columns,
                             std::uint32_t fy, std::uint32_t* out);
