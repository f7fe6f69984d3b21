#pragma once
// The arithmetic of compiled common-event lines. Unlike the general variable operation, which
// works in 64 bits and holds results to +-2000000000, compiled lines compute in 32 bits and
// wrap, and know no limits. Divisions by 0 give fixed results instead of counting the divisor
// as 1, and the quotient and remainder of -2147483648 by -1 give the wrapped results
// (-2147483648 and 0) where the processor would stop the program.

#include <cstdint>

#include "gamedata/event_command.h"

inline std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t wrapMul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// b must not be 0.
inline std::int32_t wrapDiv(std::int32_t a, std::int32_t b) { return b == -1 ? wrapSub(0, a) : a / b; }
inline std::int32_t wrapMod(std::int32_t a, std::int32_t b) { return b == -1 ? 0 : a % b; }

// The value operators of the compiled database lines: 0 =, 1 +=, 2 -=, 3 *=, 4 /= (by 0 changes
// nothing), 5 mod (by 0 gives 1), 6 the larger, 7 the smaller. Other operators change nothing.
inline std::int32_t applyDatabaseOperator(std::int32_t op, std::int32_t cell, std::int32_t v) {
    switch (op) {
        case 0: return v;
        case 1: return wrapAdd(cell, v);
        case 2: return wrapSub(cell, v);
        case 3: return wrapMul(cell, v);
        case 4: return v == 0 ? cell : wrapDiv(cell, v);
        case 5: return v == 0 ? 1 : wrapMod(cell, v);
        case 6: return cell > v ? cell : v;
        case 7: return cell < v ? cell : v;
        default: return cell;
    }
}

// A compiled VariableOperation line (jumpTargets [0] 1 or 2, [1] assignment, [2] calculation;
// operands target, first, second): changes the target in place. Form 2 (the second operand is
// the literal 0 and the calculation + or -) takes the first operand as it is.
void runCompiledVariableOperation(const EventCommand& line);

// The calculation and the assignment of a compiled line, for the run loop's fast codes.
std::int32_t compiledCalculation(std::int32_t calc, std::int32_t first, std::int32_t second);
// False for assignments 12 to 15, which leave the target as it is.
bool compiledAssignment(std::int32_t assign, std::int32_t target, std::int32_t v, double angleY, double angleX,
                        std::int32_t& result);
