#pragma once
// The one generator behind every random decision of a game (random variable operations,
// random moves, random event choices). Its state can be read and set, so that a run can be
// repeated: the input replay starts from a recorded state.

#include <cstdint>

enum GameRandomMode : int {
    kRandomNext = 0,   // advance and return the new state
    kRandomGet = 1,    // return the state (any mode other than 0 and 2 does this)
    kRandomSet = 2,    // set the state to the value and return it
};

// Park-Miller minimal standard generator (x 16807 mod 2^31 - 1) that skips values above
// 2,000,000,000. The state starts from the millisecond clock on first use, and is reseeded from
// the clock whenever a result would be 0 (a state of 0 would stay 0 for ever).
std::int32_t gameRandom(int mode, std::int32_t value = 0);
