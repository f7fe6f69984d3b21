/*
 * Steps one shared generator state for the game, seeding it from the clock on the first call in
 * whatever mode, and again when a step or a set leaves it at 0.
 */
#include "system/game_random.h"

#include <algorithm>

#include "kit/timing.h"

namespace {

constexpr std::uint64_t kMultiplier = 16807;
constexpr std::uint64_t kModulus = 2147483647;
constexpr std::uint64_t kLargestKept = 2000000000;

struct RandomState {
    std::uint32_t value = 0;
    bool seeded = false;
};

RandomState& randomState() {
    static RandomState state;
    return state;
}

// The clock can read 0 right after start (the headless clock does); 0 is no usable seed.
std::uint32_t clockSeed() { return static_cast<std::uint32_t>(std::max(kitGetTimeMs(), 1)); }

std::uint32_t advance(std::uint32_t state) {
    // The product needs 64 bits: 2000000000 times 16807 is about 3.4e13. A state of 1 steps to
    // 16807.
    std::uint64_t next = (std::uint64_t{state} * kMultiplier) % kModulus;
    while (next > kLargestKept) next = (next * kMultiplier) % kModulus;
    return static_cast<std::uint32_t>(next);
}

}  // namespace

std::int32_t gameRandom(int mode, std::int32_t value) {
    RandomState& state = randomState();
    if (!state.seeded) {
        state.value = clockSeed();
        state.seeded = true;
    }
    if (mode == kRandomNext) state.value = advance(state.value);
    else if (mode == kRandomSet) state.value = static_cast<std::uint32_t>(value);
    if (state.value == 0) state.value = clockSeed();
    return static_cast<std::int32_t>(state.value);
}
