#pragma once
// The line every benchmark program ends with, one per goal:
//   goal: <what is measured> = <value> <unit> (target <op> <target>) met|missed

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>

// The SIMD level a program measuring one level at a time runs at (runEachSimdLevel in
// fresh_process.h); every goal line names it. Empty elsewhere.
inline std::string& goalLevel() {
    static std::string level;
    return level;
}

inline void printGoal(std::string_view what, double value, std::string_view unit, std::string_view op,
                      double target) {
    const bool met = op == "<" ? value < target : op == "<=" ? value <= target : op == ">" ? value > target
                                                                                           : value >= target;
    const std::string level = goalLevel().empty() ? std::string() : " [" + goalLevel() + "]";
    std::printf("goal: %.*s%s = %.3g %.*s (target %.*s %.3g) %s\n", static_cast<int>(what.size()), what.data(),
                level.c_str(), value, static_cast<int>(unit.size()), unit.data(), static_cast<int>(op.size()),
                op.data(), target, met ? "met" : "missed");
}

// The table without colour codes, so the goal lines after it start a line of their own and read
// the same in a terminal, a pipe or a log.
class PlainConsoleReporter : public benchmark::ConsoleReporter {
public:
    PlainConsoleReporter() : ConsoleReporter(OO_Tabular) {}
};
