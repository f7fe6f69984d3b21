// The interpolation helpers against their plain formulas at the ends of the number ranges: the
// shortcuts (no division once a move is over, 64-bit products) must not change a single bit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "picture/picture_math.h"

namespace {

using picture_math::biasTrunc;
using picture_math::clampToInt32;
using picture_math::colorOffset;
using picture_math::framesLeftAfterStep;
using picture_math::inForce;
using picture_math::inForceInt;
using picture_math::truncated;

// Reference for the integer helper, worked in 128 bits so that no step can wrap. At the extremes
// the product of the difference and the frames left comes within 2^31 of 2^63. Multiplying before
// dividing keeps the fraction, and a total of zero or less divides by 1. The final clamp matters
// when more frames are left than the total: target 0, start INT32_MAX, 2 left of 1 gives twice the
// range and ends at INT32_MAX.
std::int32_t inForceIntByFormula(std::int32_t target, std::int32_t start, std::int32_t left, std::int32_t total) {
    const __int128 value = target + static_cast<__int128>(std::int64_t{start} - target) * left / std::max(total, 1);
    return static_cast<std::int32_t>(std::clamp<__int128>(value, INT32_MIN, INT32_MAX));
}

// The order of operations is part of the contract, since multiplying first rounds differently from
// dividing first. Zero frames left need not give the plain target: target 0 and start infinity
// make infinity times 0, which is NaN.
double inForceByFormula(double target, double start, std::int32_t left, std::int32_t total) {
    return target + (start - target) * left / std::max(total, 1);
}

// Comparing with == would accept -0.0 for 0.0. NaNs may differ in their bits, so the caller
// accepts a pair of NaNs separately.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(PictureMath, InForceIntMatchesTheFormulaAtTheExtremes) {
    const std::int32_t values[] = {INT32_MIN, INT32_MIN + 1, -7, 0, 5, INT32_MAX - 1, INT32_MAX};
    const std::int32_t counts[] = {INT32_MIN, -3, 0, 1, 2, 1000, INT32_MAX};
    for (std::int32_t target : values)
        for (std::int32_t start : values)
            for (std::int32_t left : counts)
                for (std::int32_t total : counts)
                    ASSERT_EQ(inForceInt(target, start, left, total), inForceIntByFormula(target, start, left, total))
                        << target << " " << start << " " << left << " " << total;
}

// A target of -0.0 with start 3.25 and 0 frames left must come out as 0.0, a difference only the
// bit comparison sees.
TEST(PictureMath, InForceMatchesTheFormulaBitForBit) {
    constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {-inf, -1e300, -2.5, -0.0, 0.0, 3.25, 1e300, inf, nan};
    for (double target : values)
        for (double start : values)
            for (std::int32_t left : {0, 1, 7})
                for (std::int32_t total : {0, 1, 10}) {
                    const double got = inForce(target, start, left, total), want = inForceByFormula(target, start, left, total);
                    EXPECT_TRUE(sameBits(got, want) || (std::isnan(got) && std::isnan(want)))
                        << target << " " << start << " " << left << " " << total << ": " << got << " vs " << want;
                }
}

// Casting a double outside the int32 range is undefined in C++, so NaN and the infinities need
// results of their own. Values in range lose their fraction toward zero.
TEST(PictureMath, ClampToInt32) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(clampToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(clampToInt32(inf), INT32_MAX);
    EXPECT_EQ(clampToInt32(-inf), INT32_MIN);
    EXPECT_EQ(clampToInt32(2147483647.9), INT32_MAX);
    EXPECT_EQ(clampToInt32(-2147483648.9), INT32_MIN);
    EXPECT_EQ(clampToInt32(-0.0), 0);
    EXPECT_EQ(clampToInt32(-2.7), -2);
    EXPECT_EQ(clampToInt32(2.7), 2);
}

}  // namespace
