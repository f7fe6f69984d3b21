#pragma once
// The blur of an area whose pixels share one alpha, written once over a register type V;
// image_blur_sse2.cpp, image_blur_avx2.cpp and image_blur_avx512.cpp include this after
// choosing their instruction set. Everything here has internal linkage, so each builds its own
// copy.
//
// With every alpha equal to a > 0 the premultiplied sums of image_filter.cpp are a x S for
// each channel (S = sum of weight x channel) and a x W for alpha (W = sum of the weights), and
// its rounded quotient (a S + floor(a W / 2)) / (a W) comes out as (S + floor(W / 2)) / W for
// every a: both sides reach t exactly when S >= t W - floor(W / 2). The alpha of every result
// is the same min(255, (a W + 32768) >> 16). So the three colour channels are summed without
// alpha, in floats: a channel times a weight is at most 255 x 65536 and every sum at most
// 255 x (65536 + 16), all below 2^24, so each product and sum is exact whatever the order,
// and an unfused multiply and add gives the same as a fused one.
//
// V gives: F and I (float and int registers of kLanes lanes); loadF, storeF, storeI, loadI,
// splatF, splatI, zeroF; fmadd (a b + c), addF, subF, mulF, floorF, fnmadd (c - a b),
// oneWhereBelow (1.0 where a < b, else 0); toFloat, truncate; and, or, shiftRight,
// shiftLeft on 32-bit lanes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kit/image_blur.h"

namespace {

// Floats on a 64-byte boundary: the column pass then reads whole cache lines.
class AlignedFloats {
public:
    void assign(std::size_t count) {
        storage_.reset(new float[count + 16]);
        const auto address = reinterpret_cast<std::uintptr_t>(storage_.get());
        data_ = storage_.get() + ((64 - address % 64) % 64) / sizeof(float);
        std::fill(data_, data_ + count, 0.0f);
    }
    float* data() const { return data_; }

private:
    std::unique_ptr<float[]> storage_;
    float* data_ = nullptr;
};

// Three planes of floats (red, green, blue), each `stride` long, side by side.
struct Planes {
    AlignedFloats values;
    int stride = 0;
    void resize(int length) {
        stride = length;
        values.assign(static_cast<std::size_t>(3) * length);
    }
    float* plane(int channel) const { return values.data() + static_cast<std::size_t>(channel) * stride; }
};

template <class V>
struct BlurKit {
    using F = typename V::F;
    using I = typename V::I;
    // Pixels a step of the tap loop: twelve accumulators in flight.
    static constexpr int kBlock = 4 * V::kLanes;
    // Columns a strip of the column pass.
    static constexpr int kStrip = kBlock;

    static int roundUp(int n) { return (n + kBlock - 1) / kBlock * kBlock; }

    struct Kernel {
        std::vector<float> weights;
        F half, total, reciprocal;
        I alpha;
        std::uint32_t alphaValue;
    };

    static Kernel kernelOf(const std::int32_t* weights, int taps, std::uint32_t alpha) {
        Kernel kernel;
        std::int64_t total = 0;
        for (int k = 0; k < taps; ++k) {
            kernel.weights.push_back(static_cast<float>(weights[k]));
            total += weights[k];
        }
        kernel.half = V::splatF(static_cast<float>(total / 2));
        kernel.total = V::splatF(static_cast<float>(total));
        float reciprocal = 1.0f / static_cast<float>(total);
        for (int step = 0; step < 4; ++step) reciprocal = std::nextafter(reciprocal, 1.0f);
        kernel.reciprocal = V::splatF(reciprocal);
        const std::int64_t outAlpha = std::min<std::int64_t>(255, (alpha * total + 32768) >> 16);
        kernel.alphaValue = static_cast<std::uint32_t>(outAlpha);
        kernel.alpha = V::splatI(static_cast<std::uint32_t>(outAlpha << 24));
        return kernel;
    }

    // Writes the channels of count pixels into the three planes.
    static void splitChannels(const std::uint32_t* pixels, int count, float* red, float* green, float* blue) {
        const I byte = V::splatI(255);
        int i = 0;
        for (; i + V::kLanes <= count; i += V::kLanes) {
            const I p = V::loadI(pixels + i);
            V::storeF(red + i, V::toFloat(V::and_(V::shiftRight(p, 16), byte)));
            V::storeF(green + i, V::toFloat(V::and_(V::shiftRight(p, 8), byte)));
            V::storeF(blue + i, V::toFloat(V::and_(p, byte)));
        }
        for (; i < count; ++i) {
            red[i] = static_cast<float>((pixels[i] >> 16) & 255);
            green[i] = static_cast<float>((pixels[i] >> 8) & 255);
            blue[i] = static_cast<float>(pixels[i] & 255);
        }
    }

    // floor((sum + half) / total) for whole numbers below 2^24. The reciprocal is taken four
    // steps up from 1 / total, so the product lies above the quotient however it rounds and
    // well under one above it: its floor is the quotient or one more, and the remainder,
    // exact in a fused multiply-add, says which.
    static I roundedQuotient(F sum, const Kernel& k) {
        const F n = V::addF(sum, k.half);
        const F q = V::floorF(V::mulF(n, k.reciprocal));
        return V::truncate(V::subF(q, V::oneWhereBelow(V::fnmadd(q, k.total, n), V::zeroF())));
    }

    // out[x] for x in [0, count rounded up to kBlock): the weighted sum over the taps, tap k
    // reading the three planes at first + k tapStride + channel x planeStride, then the
    // quotient packed as pixels.
    static void sumTaps(const Kernel& kernel, const float* first, std::ptrdiff_t tapStride, std::ptrdiff_t planeStride,
                        int count, std::uint32_t* out) {
        const float* weights = kernel.weights.data();
        const int taps = static_cast<int>(kernel.weights.size());
        for (int x = 0; x < count; x += kBlock) {
            F acc[3][4];
            for (auto& channel : acc)
                for (auto& a : channel) a = V::zeroF();
            const float* red = first + x;
            for (int k = 0; k < taps; ++k, red += tapStride) {
                const F w = V::splatF(weights[k]);
                // One pointer a plane, the four registers at fixed offsets from it: twelve
                // separate offsets would not fit the general registers.
                const float* green = red + planeStride;
                const float* blue = green + planeStride;
                for (int j = 0; j < 4; ++j) {
                    acc[0][j] = V::fmadd(w, V::loadF(red + V::kLanes * j), acc[0][j]);
                    acc[1][j] = V::fmadd(w, V::loadF(green + V::kLanes * j), acc[1][j]);
                    acc[2][j] = V::fmadd(w, V::loadF(blue + V::kLanes * j), acc[2][j]);
                }
            }
            for (int j = 0; j < 4; ++j) {
                const I r = roundedQuotient(acc[0][j], kernel);
                const I g = roundedQuotient(acc[1][j], kernel);
                const I b = roundedQuotient(acc[2][j], kernel);
                const I pixel = V::or_(V::or_(kernel.alpha, V::shiftLeft(r, 16)), V::or_(V::shiftLeft(g, 8), b));
                V::storeI(out + x + V::kLanes * j, pixel);
            }
        }
    }

    // Along each row; edges repeat the border pixel.
    static void blurRows(const KitBlurArea& area, const Kernel& kernel) {
        const int radius = static_cast<int>(kernel.weights.size() / 2);
        const int width = area.width, padded = roundUp(width) + 2 * radius;
        Planes line;
        line.resize(padded);
        std::vector<std::uint32_t> out(static_cast<std::size_t>(roundUp(width)));
        for (int y = 0; y < area.height; ++y) {
            std::uint32_t* row = area.row(y);
            splitChannels(row, width, line.plane(0) + radius, line.plane(1) + radius, line.plane(2) + radius);
            for (int c = 0; c < 3; ++c) {
                float* plane = line.plane(c);
                std::fill(plane, plane + radius, plane[radius]);
                std::fill(plane + radius + width, plane + padded, plane[radius + width - 1]);
            }
            sumTaps(kernel, line.plane(0), 1, line.stride, width, out.data());
            std::memcpy(row, out.data(), sizeof(std::uint32_t) * static_cast<std::size_t>(width));
        }
    }

    // Down each column, a strip of kStrip columns at a time. The strip's rows, split into
    // planes, pass through a ring of 2 radius + 1 slots, each row kept twice (slots s and
    // s + ringSize) so that the taps of every output are consecutive slots. The ring counts
    // radius copies of the first row before the area and of the last after it, which is how
    // edges repeat the border row; row y + radius enters before row y is overwritten. Kept
    // to one strip, the ring is small enough for the first-level cache, where a ring of whole
    // rows spilled to the second level and made every tap wait for it.
    static void blurColumns(const KitBlurArea& area, const Kernel& kernel) {
        const int radius = static_cast<int>(kernel.weights.size() / 2);
        const int ringSize = 2 * radius + 1;
        const std::ptrdiff_t slot = 3 * kStrip;
        AlignedFloats ring;
        ring.assign(static_cast<std::size_t>(2 * ringSize * slot));
        std::vector<std::uint32_t> out(static_cast<std::size_t>(kStrip));
        for (int x0 = 0; x0 < area.width; x0 += kStrip) {
            const int width = std::min(kStrip, area.width - x0);
            // Row `from` of the area as entry `entry` of the padded sequence of rows.
            const auto enter = [&](int entry, int from) {
                float* red = ring.data() + (entry % ringSize) * slot;
                splitChannels(area.row(from) + x0, width, red, red + kStrip, red + 2 * kStrip);
                std::memcpy(red + ringSize * slot, red, sizeof(float) * static_cast<std::size_t>(slot));
            };
            for (int entry = 0; entry < 2 * radius; ++entry) enter(entry, std::clamp(entry - radius, 0, area.height - 1));
            for (int y = 0; y < area.height; ++y) {
                enter(y + 2 * radius, std::min(y + radius, area.height - 1));
                sumTaps(kernel, ring.data() + (y % ringSize) * slot, slot, kStrip, width, out.data());
                std::memcpy(area.row(y) + x0, out.data(), sizeof(std::uint32_t) * static_cast<std::size_t>(width));
            }
        }
    }

    static void blur(const KitBlurArea& area, const std::int32_t* weights, int taps, std::uint32_t alpha) {
        const Kernel rows = kernelOf(weights, taps, alpha);
        blurRows(area, rows);
        // The rows leave one alpha again, which the columns start from; with alpha 0
        // everything sums to 0.
        if (rows.alphaValue == 0) {
            for (int y = 0; y < area.height; ++y) std::fill(area.row(y), area.row(y) + area.width, 0u);
            return;
        }
        blurColumns(area, kernelOf(weights, taps, rows.alphaValue));
    }
};

}  // namespace
