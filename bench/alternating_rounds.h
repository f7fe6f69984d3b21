#pragma once
// Two pieces of work compared in alternating short rounds of one process.
//
// A virtual machine's core changes speed by itself, by half again between slices of a few
// milliseconds, and other processes share the machine. Timing one side for a while and then the
// other lets a slow stretch fall on one side only and moves their ratio by tens of per cent.
// Here the two sides take turns in rounds of about 20 ms each, the order swapped from one round
// to the next; each round gives a ratio of its own, and the median of those ratios is the
// figure: a slow stretch spoils a round or two, not the result.
//
//     const AlternatingRounds rounds = compareInAlternatingRounds(
//         wholeUnits([&] { kitDrawImage(0, 0, image, 1); }),
//         wholeUnits([&] { pixman_image_composite32(...); }));
//     printGoal("... kit / pixman", rounds.ratio(), "x pixman's time", "<=", 1.0);
//
// A side does units of its work (a draw, a frame, a file decoded). Each side gets the number of
// units that fills its share of a round, found once before the first round, and is timed by the
// thread's own processor time, which another process taking the core does not add to.
// wholeUnits times a round's units together; a unit with a preparation that must not be timed
// (a pixel changed before a draw) times itself with threadSeconds() and is passed through
// selfTimedUnits. A fixed number of units a round (unitsPerRound) suits a unit that is a whole
// sequence to compare, such as the first 600 draws of a picture; sameUnits gives both sides the
// units of the first side's share, for sides that walk the same work in step (the same files).
//
// In a Google Benchmark program, timeAlternatingRounds runs one round per iteration of a
// benchmark registered with UseManualTime()->Iterations(rounds): the table shows the rounds,
// its counters each side's median time per unit and the median ratio, and the goal line is
// printed from the AlternatingRounds it fills.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The calling thread's processor time in seconds.
inline double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One side of a comparison: does `units` units of its work and returns the seconds per unit.
using RoundSide = std::function<double(int units)>;

// A side timed as a whole: one clock reading before a round's units and one after, so that even
// a unit of a few microseconds pays for no reading of its own.
inline RoundSide wholeUnits(std::function<void()> unit) {
    return [unit = std::move(unit)](int units) {
        const double start = threadSeconds();
        for (int i = 0; i < units; ++i) unit();
        return (threadSeconds() - start) / units;
    };
}

// A side whose unit returns the seconds it measured itself.
inline RoundSide selfTimedUnits(std::function<double()> unit) {
    return [unit = std::move(unit)](int units) {
        double seconds = 0;
        for (int i = 0; i < units; ++i) seconds += unit();
        return seconds / units;
    };
}

struct AlternatingRoundsOptions {
    double roundSeconds = 0.02;   // each side's share of a round
    int rounds = 25;              // odd, so that the median is one round's ratio
    int unitsPerRound = 0;        // 0: as many as fill roundSeconds, found for each side
    // Both sides run the units that fill the first side's share: for sides that walk the same
    // work in step (the same files, one group a unit), so that a round gives both the same.
    bool sameUnits = false;
};

// What the rounds measured: each side's seconds per unit, round by round.
struct AlternatingRounds {
    std::vector<double> first, second;
    int firstUnits = 0, secondUnits = 0;   // units a round

    // Finds each side's units a round: a unit run once to warm it (first touches, caches, lazy
    // set-up), then doubling runs until a tenth of a round has passed.
    void prepare(const RoundSide& firstSide, const RoundSide& secondSide, const AlternatingRoundsOptions& options) {
        first.clear();
        second.clear();
        if (options.sameUnits) {
            firstUnits = secondUnits = unitsFillingRound(firstSide, options, &secondSide);
        } else {
            firstUnits = unitsFillingRound(firstSide, options);
            secondUnits = unitsFillingRound(secondSide, options);
        }
    }

    // One round of both sides: the first side first in even rounds, the second in odd ones.
    // Returns the round's seconds, both sides together.
    double runRound(const RoundSide& firstSide, const RoundSide& secondSide) {
        const bool firstFirst = first.size() % 2 == 0;
        if (firstFirst) first.push_back(firstSide(firstUnits));
        second.push_back(secondSide(secondUnits));
        if (!firstFirst) first.push_back(firstSide(firstUnits));
        return first.back() * firstUnits + second.back() * secondUnits;
    }

    std::vector<double> ratios() const {
        std::vector<double> out;
        for (std::size_t i = 0; i < first.size() && i < second.size(); ++i)
            if (second[i] > 0) out.push_back(first[i] / second[i]);
        return out;
    }
    // The median of the rounds' ratios first / second; NaN when nothing was measured, so that a
    // goal over it reads as missed.
    double ratio() const { return quantile(ratios(), 0.5); }
    // The quartiles of the rounds' ratios: how far the rounds spread.
    double lowerRatio() const { return quantile(ratios(), 0.25); }
    double upperRatio() const { return quantile(ratios(), 0.75); }
    double firstSeconds() const { return quantile(first, 0.5); }
    double secondSeconds() const { return quantile(second, 0.5); }

    static double quantile(std::vector<double> values, double q) {
        if (values.empty()) return std::nan("");
        std::sort(values.begin(), values.end());
        const double at = q * static_cast<double>(values.size() - 1);
        const auto low = static_cast<std::size_t>(at);
        const std::size_t high = std::min(low + 1, values.size() - 1);
        return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
    }

private:
    // `inStep`, when given, runs every unit the side runs, so that the two stay in step.
    static int unitsFillingRound(const RoundSide& side, const AlternatingRoundsOptions& options,
                                 const RoundSide* inStep = nullptr) {
        const auto run = [&](int units) {
            const double perUnit = side(units);
            if (inStep) (*inStep)(units);
            return perUnit;
        };
        run(1);
        if (options.unitsPerRound > 0) return options.unitsPerRound;
        int units = 1;
        double perUnit = run(units);
        while (perUnit * units < options.roundSeconds / 10 && units < (1 << 20)) {
            units *= 2;
            perUnit = run(units);
        }
        if (!(perUnit > 0)) return units;
        return std::clamp(static_cast<int>(std::lround(options.roundSeconds / perUnit)), 1, 1 << 24);
    }
};

inline AlternatingRounds compareInAlternatingRounds(const RoundSide& first, const RoundSide& second,
                                                    const AlternatingRoundsOptions& options = {}) {
    AlternatingRounds out;
    out.prepare(first, second, options);
    for (int round = 0; round < options.rounds; ++round) out.runRound(first, second);
    return out;
}

// The same as a Google Benchmark, one round per iteration; register it with
// UseManualTime()->Iterations(n) (an odd n). The counters name the sides ("kit_us", "pixman_us").
inline void timeAlternatingRounds(benchmark::State& state, const RoundSide& first, const RoundSide& second,
                                  AlternatingRounds& out, const std::string& firstName,
                                  const std::string& secondName, AlternatingRoundsOptions options = {}) {
    out.prepare(first, second, options);
    for (auto _ : state) state.SetIterationTime(out.runRound(first, second));
    state.counters[firstName + "_us"] = out.firstSeconds() * 1e6;
    state.counters[secondName + "_us"] = out.secondSeconds() * 1e6;
    state.counters["ratio"] = out.ratio();
}
