/*
 * Makes movie code fail on demand through an atomic fault step and an atomic count of refusals,
 * each used up by whichever thread meets it.
 */
#include "support/movie_faults.h"

namespace support {

namespace {

std::atomic<KitMovieFault> injected{KitMovieFault::none};

// Taken by the first thread to reach the step: the fault happens once.
bool faultAt(KitMovieFault step) {
    KitMovieFault expected = step;
    // Without the test for none, swapping none for none would succeed and report a fault.
    return step != KitMovieFault::none && injected.compare_exchange_strong(expected, KitMovieFault::none);
}

}  // namespace

void injectMovieFault(KitMovieFault step) {
    injected = step;
    kitMovieFaultHook.store(faultAt, std::memory_order_relaxed);
}

RefusingFramePool::RefusingFramePool(const KitMovieCodec& codec) : codec_(codec) {
    const KitMovieBufferRefusal refusal{refuseOne, this};
    pool_ = codec.makeFramePool(&refusal);
}

RefusingFramePool::~RefusingFramePool() { codec_.freeFramePool(pool_); }

bool RefusingFramePool::refuseOne(void* opaque) {
    std::atomic<int>& refusals = static_cast<RefusingFramePool*>(opaque)->refusals_;
    // A failed exchange reloads left, so threads racing for the last refusal cannot take the count
    // below zero.
    for (int left = refusals.load(std::memory_order_relaxed); left > 0;)
        if (refusals.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
    return false;
}

}  // namespace support
