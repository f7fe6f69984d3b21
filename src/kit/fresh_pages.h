#pragma once
// Fresh pages given at once by the kernel (MADV_POPULATE_WRITE), in steps of at most one huge page.
//
// A page's first write is a fault of its own, dear under a hypervisor, so the kit asks the kernel
// for a block's pages ahead, all in one call where it can. But that call holds the process's
// address-space lock (its read side) for its whole range: on our virtual machine an 8.3 MB frame
// took 30 ms, and a soundfont's sample read can be tens of MB. Every other thread's mmap, munmap
// and mprotect waits for the lock meanwhile, and once one waits, every later madvise and every
// fault that needs the lock queues behind it: the game's thread waited 32.7 ms in a munmap behind a
// movie thread's fill. Those fills run on threads below the game's priority (the movies' threads,
// the MIDI loader at nice 10), which a busy machine may stop with the lock held. So a range is
// filled a 2 MB stretch at a time, the stretches cut at 2 MB boundaries so that each huge page is
// filled whole, and the lock is let go between them: a fill holds it for one huge page's worth
// (some 7 ms at worst here) and another thread's call waits for one step, not the whole block.
// The calls cost a microsecond each, nothing beside the pages they fill.
//
// Header only: the movie module (kit-movie.so) is a library of its own that links nothing of the
// kit, and fills its frame buffers with the same steps.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kit/step_hook.h"

// Linux 5.14's request, where the headers predate it: an older kernel refuses it (EINVAL), and
// the caller's pages then come as they are first written.
#ifdef MADV_POPULATE_WRITE
inline constexpr int kKitPopulateWrite = MADV_POPULATE_WRITE;
#else
inline constexpr int kKitPopulateWrite = 23;
#endif

inline constexpr std::uintptr_t kKitFreshPagesStep = std::uintptr_t{2} << 20;

// A stretch [from, to) just filled.
struct KitFreshPagesStep {
    std::uintptr_t from, to;
};

// Fills the whole pages that hold [memory, memory + bytes) as a write to each would (a page not
// yet mapped comes cleared; what a page holds is kept), one stretch of at most 2 MB at a time,
// and tells steps, if given, of each stretch once filled. False when the kernel has no such call
// or refused a stretch (out of memory): the pages from there on come at their first write, and a
// caller that must have them now writes them itself.
inline bool kitFillFreshPages(void* memory, std::size_t bytes, const KitStepHook<KitFreshPagesStep>* steps) {
    if (bytes == 0) return true;
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t end = (start + bytes + page - 1) / page * page;
    for (std::uintptr_t from = start / page * page; from < end;) {
        const std::uintptr_t to = std::min(end, (from / kKitFreshPagesStep + 1) * kKitFreshPagesStep);
        if (::madvise(reinterpret_cast<void*>(from), to - from, kKitPopulateWrite) != 0) return false;
        if (steps) steps->reached({from, to});
        from = to;
    }
    return true;
}

// The hook the kit's own fills tell (pixel blocks, the soundfont's reads, the instruments'
// region); the player never sets it.
extern KitStepHook<KitFreshPagesStep> kitFreshPagesSteps;

// kitFillFreshPages telling kitFreshPagesSteps.
inline bool kitFillFreshPages(void* memory, std::size_t bytes) { return kitFillFreshPages(memory, bytes, &kitFreshPagesSteps); }
