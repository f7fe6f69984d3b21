#pragma once
// The line every benchmark program ends with, one per goal:
//   goal: <what is measured> = <value> <unit> (target <op> <target>) met|missed

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string_view>

inline void printGoal(std::string_view what, double value, std::string_view unit, std::string_view op,
                      double target) {
    const bool met = op == "<" ? value < target : op == "<=" ? value <= target : op == ">" ? value > target
                                                                                           : value >= target;
    std::printf("goal: %.*s = %.3g %.*s (target %.*s %.3g) %s\n", static_cast<int>(what.size()), what.data(), value,
                static_cast<int>(unit.size()), unit.data(), static_cast<int>(op.size()), op.data(), target,
                met ? "met" : "missed");
}

// The table without colour codes, so the goal lines after it start a line of their own and read
// the same in a terminal, a pipe or a log.
class PlainConsoleReporter : public benchmark::ConsoleReporter {
public:
    PlainConsoleReporter() : ConsoleReporter(OO_Tabular) {}
};
