#pragma once
// The steps of a movie's threads where the system running out of memory or threads is handled
// (kit-internal). Whether such a step fails is asked of a hook that the player never sets: the
// tests' support library sets it (tests/support/movie_faults.h) to have a step fail once, so the
// player carries no code that makes a fault, only the check at each step, one load and one branch
// that always goes the same way.
//
// A worker whose threads cannot start (neither, or only the decoding one) answers every take as a
// movie that no longer opens; a frame whose block cannot be had, or that cannot be kept among the
// frames made, is made again when asked for, from the frame still decoded; a
// rewind whose thread cannot start, or whose first frame cannot be held, is done when it comes.

#include <atomic>

enum class KitMovieFault { none, frameBlock, workerThreads, converterThread, rewindThread, rewindFrame, frameKept };

// True when the step is to fail this time as if the system ran out.
using KitMovieFaultHook = bool (*)(KitMovieFault step);
inline std::atomic<KitMovieFaultHook> kitMovieFaultHook{nullptr};

inline bool kitMovieFaultAt(KitMovieFault step) {
    const KitMovieFaultHook hook = kitMovieFaultHook.load(std::memory_order_relaxed);
    return hook != nullptr && hook(step);
}
