/*
 * Evaluates a compiled variable line in two steps: a calculation joins the first and second
 * operands, then an assignment combines that value with the target's old value. Operands are read
 * through readOperand, and the result is written back only if the assignment is a known one. The
 * angle assignment bypasses the calculation and works from the two operands themselves.
 */
#include "events/fast_arithmetic.h"

#include <cmath>
#include <cstdlib>

#include "events/compiled_operand.h"
#include "system/game_random.h"

namespace {

// The digits affect results: this lies slightly below pi, so atan2(-1, 0) ends as 2699, not 2700,
// after truncation.
constexpr double kPi = 3.1415926535;

// Casting a NaN or out-of-range double to an integer is undefined in C++, so NaN becomes 0 and the
// rest is held to the 32-bit limits.
std::int32_t truncatedTo32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t compiledCalculation(std::int32_t calc, std::int32_t first, std::int32_t second) {
    switch (calc) {
        case 0: return wrapAdd(first, second);
        case 1: return wrapSub(first, second);
        case 2: return wrapMul(first, second);
        case 3: return second == 0 ? first : wrapDiv(first, second);
        case 4: return second == 0 ? 0 : wrapMod(first, second);
        case 5: return first & second;
        case 6: {
            // The difference is taken in 32 bits, as in the general form.
            const std::int32_t difference = wrapSub(first, second);
            // Widened first because -2147483648 has no positive 32-bit counterpart. The 1 includes
            // both ends and keeps the divisor above 0: for 3 and 7 the span is 5, giving 3 to 7.
            const std::uint64_t span = static_cast<std::uint64_t>(std::llabs(difference)) + 1;
            const auto draw = static_cast<std::uint32_t>(gameRandom(kRandomNext));
            return wrapAdd(first < second ? first : second, static_cast<std::int32_t>(draw % span));
        }
        default: return 0;   // operators 7 to 15 are not written by the editor
    }
}

bool compiledAssignment(std::int32_t assign, std::int32_t target, std::int32_t v, double angleY, double angleX,
                        std::int32_t& result) {
    switch (assign) {
        case 0: result = v; return true;
        case 1: result = wrapAdd(target, v); return true;
        case 2: result = wrapSub(target, v); return true;
        case 3: result = wrapMul(target, v); return true;
        case 4: result = v == 0 ? target : wrapDiv(target, v); return true;
        // Differs from applyDatabaseOperator, where a remainder by 0 gives 1.
        case 5: result = v == 0 ? 0 : wrapMod(target, v); return true;
        case 6: result = target > v ? target : v; return true;
        case 7: result = target < v ? target : v; return true;
        // The old target is ignored; -2147483648 wraps back to itself.
        case 8: result = v < 0 ? wrapSub(0, v) : v; return true;
        case 9: {
            // 3600 is added before the truncation here: a negative angle that is not a whole
            // tenth of a degree comes out one tenth lower than in the general form.
            const double theta = std::atan2(angleY, angleX);
            result = truncatedTo32(theta * 1800 / kPi + 3600) % 3600;
            return true;
        }
        // v counts tenths of a degree and the result thousandths: 900 gives 1000.
        case 10: result = truncatedTo32(std::sin(v * kPi / 1800) * 1000); return true;
        case 11: result = truncatedTo32(std::cos(v * kPi / 1800) * 1000); return true;
        default: return false;
    }
}

void runCompiledVariableOperation(const EventCommand& line) {
    const CompiledSpan<std::int32_t>& jt = line.jumpTargets;
    const CompiledOperand* op = line.operands.data();
    const std::int32_t first = readOperand(op[1]), second = readOperand(op[2]);
    const bool plainFirst = jt[0] == 2;
    const std::int32_t v = plainFirst ? first : compiledCalculation(jt[2], first, second);
    // With a plain first operand the angle is 0, or 1800 when v is negative.
    const double angleY = plainFirst ? 0.0 : second, angleX = plainFirst ? v : first;
    std::int32_t result = 0;
    if (compiledAssignment(jt[1], readOperand(op[0]), v, angleY, angleX, result)) writeOperand(op[0], result);
}
