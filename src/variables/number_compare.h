#pragma once
// The comparison operators of conditions (NumberCondition lines, Auto and parallel common
// events, map-event page conditions): 0 >, 1 >=, 2 ==, 3 <=, 4 <, 5 !=, 6 every bit of the right
// operand set in the left. Any other operator never holds.

#include <cstdint>

inline bool compareNumbers(std::int32_t op, std::int32_t left, std::int32_t right) {
    switch (op) {
        case 0: return left > right;
        case 1: return left >= right;
        case 2: return left == right;
        case 3: return left <= right;
        case 4: return left < right;
        case 5: return left != right;
        case 6: return (left & right) == right;
        default: return false;
    }
}
