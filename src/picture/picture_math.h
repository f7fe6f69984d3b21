#pragma once
// Arithmetic shared by the picture commands and the draw. A value under way is shown as
// target + (start - target) x left / total; total is taken as at least 1 everywhere.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace picture_math {

// NaN gives 0. Written as a min and max the processor does without branches.
inline std::int32_t clampToInt32(double v) {
    const double clamped = std::min(std::max(v, -2147483648.0), 2147483647.0);
    return v == v ? static_cast<std::int32_t>(clamped) : 0;
}
inline std::int32_t clampToInt32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// With nothing left the division is skipped: (start - target) x 0 divided by a positive total
// is that same zero (or NaN), so the result is the same to the bit.
inline double inForce(double target, double start, std::int32_t left, std::int32_t total) {
    if (left == 0) return target + (start - target) * 0.0;
    return target + (start - target) * left / std::max(total, 1);
}
// Integer fields, truncating division, exact in 64 bits: the difference is below 2^32 and the
// count at most 2^31 in size, so the product stays below 2^63 - 2^31, and adding a target of at
// most 2^31 in size cannot overflow either. A finished move (nothing left) is the target.
inline std::int32_t inForceInt(std::int32_t target, std::int32_t start, std::int32_t left, std::int32_t total) {
    if (left == 0) return target;
    const std::int64_t step = (std::int64_t{start} - target) * left / std::max(total, 1);
    return clampToInt32(target + step);
}
// A frame counter after one frame step; a count set from a variable may sit at int32's bottom.
inline std::int32_t framesLeftAfterStep(std::int32_t left, std::int32_t step) {
    return clampToInt32(std::int64_t{left} - step);
}
inline double truncated(double v) { return std::trunc(v); }

// Drawn coordinates drop their fractions downward above -10000: 10000 is added before the
// truncation and taken off again.
inline std::int32_t biasTrunc(double v) {
    return static_cast<std::int32_t>(clampToInt32(v + 10000.0) - std::int64_t{10000} < INT32_MIN
                                         ? INT32_MIN
                                         : clampToInt32(v + 10000.0) - std::int64_t{10000});
}

// A command colour channel 0..200 % as the offset (p - 100) x 2.55 truncated toward zero. Worked
// out as (p - 100) x 255 / 100 in integers: 2.55 has no exact double, and the product in
// doubles would fall just short of whole results (200 % would give 254, 0 % -254).
inline std::int32_t colorOffset(std::int32_t percent) {
    return clampToInt32((std::int64_t{percent} - 100) * 255 / 100);
}

}  // namespace picture_math
