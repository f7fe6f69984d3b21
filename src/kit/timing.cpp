#include "kit/timing.h"

#include "kit/kit_core.h"
#include "kit/kit_state.h"

namespace {

std::uint64_t startMicros() {
    static const std::uint64_t start = kitBackend().nowMicros();
    return start;
}

}  // namespace

std::int64_t kitGetTimeUs() {
    const std::uint64_t start = startMicros();
    return static_cast<std::int64_t>(kitBackend().nowMicros() - start);
}

// Milliseconds wrap around in an int as they do on the original platform's counter.
int kitGetTimeMs() { return static_cast<int>(static_cast<std::uint32_t>(kitGetTimeUs() / 1000)); }

int kitWait(int milliseconds) {
    const KitBackend& backend = kitBackend();
    const std::int64_t until = kitGetTimeUs() + static_cast<std::int64_t>(milliseconds) * 1000;
    // Sleep in short slices, pumping events between them, so the window stays responsive.
    for (;;) {
        if (kitIsInitialized() && kitPumpMessages() != 0) return -1;
        const std::int64_t left = until - kitGetTimeUs();
        if (left <= 0) return 0;
        backend.sleepMicros(static_cast<std::uint64_t>(left < 4000 ? left : 4000));
    }
}

int kitWaitForKey() {
    KitState& s = kitState();
    s.input.anyPressSinceCheck = false;
    while (!s.input.anyPressSinceCheck)
        if (kitWait(16) != 0) return -1;
    return 0;
}
