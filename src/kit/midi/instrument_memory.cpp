#include "kit/midi/instrument_memory.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/fresh_pages.h"
#include "kit/midi/midi_steps.h"

// The allocator's control call, present when the program links jemalloc (src/app/allocator.cpp)
// and absent in the sanitizer builds, whose allocator is the sanitizer's.
extern "C" int mallctl(const char* name, void* old, std::size_t* oldLength, void* value, std::size_t length)
    __attribute__((weak));

namespace {

constexpr int kLoaderNiceBelow = 10;   // steps below the thread that starts the loader
constexpr int kLeastNice = 19;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// Each reservation of the region: address space only, pages become resident as they are written.
constexpr std::size_t kReservation = std::size_t{256} << 20;

// jemalloc's table of the calls an arena makes for its memory (jemalloc/jemalloc.h, version 5);
// declared here rather than included, since that header declares malloc and its kin again.
struct ExtentHooks;
using ExtentAlloc = void*(ExtentHooks*, void*, std::size_t, std::size_t, bool*, bool*, unsigned);
using ExtentDalloc = bool(ExtentHooks*, void*, std::size_t, bool, unsigned);
using ExtentDestroy = void(ExtentHooks*, void*, std::size_t, bool, unsigned);
using ExtentCommit = bool(ExtentHooks*, void*, std::size_t, std::size_t, std::size_t, unsigned);
using ExtentPurge = bool(ExtentHooks*, void*, std::size_t, std::size_t, std::size_t, unsigned);
using ExtentSplit = bool(ExtentHooks*, void*, std::size_t, std::size_t, std::size_t, bool, unsigned);
using ExtentMerge = bool(ExtentHooks*, void*, std::size_t, void*, std::size_t, bool, unsigned);
struct ExtentHooks {
    ExtentAlloc* alloc;
    ExtentDalloc* dalloc;
    ExtentDestroy* destroy;
    ExtentCommit* commit;
    ExtentCommit* decommit;
    ExtentPurge* purgeLazy;
    ExtentPurge* purgeForced;
    ExtentSplit* split;
    ExtentMerge* merge;
};

// The region: reservations made as it grows, each handed out from its start. Its lock is held
// only to look at the reservations and bump them: a reservation is mapped outside it.
struct Region {
    std::mutex lock;
    struct Reservation {
        std::uintptr_t from, to, next;
    };
    std::vector<Reservation> reservations;

    void* take(std::size_t size, std::size_t alignment) {
        {
            std::lock_guard guard(lock);
            if (void* space = bump(size, alignment)) return space;
        }
        const std::size_t wanted = std::max(kReservation, size + alignment);
        const std::uintptr_t from = reserve(wanted);
        if (from == 0) return nullptr;
        std::lock_guard guard(lock);
        reservations.push_back({from, from + wanted, from});
        return bump(size, alignment);
    }

    // Maps the first reservation, unless there is one, and writes its first bytes ahead, where
    // the allocator's first blocks for the arena will lie: the arena's making (arenas.create)
    // holds the allocator's lock on its arenas, which every thread's first block takes, and
    // then finds its room mapped and resident rather than mapping it and faulting its pages
    // in with that lock held.
    void prepare(std::size_t bytes) {
        {
            std::lock_guard guard(lock);
            if (!reservations.empty()) return;
        }
        const std::uintptr_t from = reserve(kReservation);
        if (from == 0) return;
        if (!kitFillFreshPages(reinterpret_cast<void*>(from), bytes)) {
            const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
            for (std::size_t at = 0; at < bytes; at += page) reinterpret_cast<volatile char*>(from)[at] = 0;
        }
        std::lock_guard guard(lock);
        reservations.push_back({from, from + kReservation, from});
    }

    bool holds(std::uintptr_t address) {
        std::lock_guard guard(lock);
        for (const Reservation& r : reservations)
            if (address >= r.from && address < r.next) return true;
        return false;
    }

    // Room in the reservations made, with the lock held; null when none has it.
    void* bump(std::size_t size, std::size_t alignment) {
        for (Reservation& r : reservations) {
            const std::uintptr_t at = (r.next + alignment - 1) / alignment * alignment;
            if (at >= r.next && at <= r.to && r.to - at >= size) {
                r.next = at + size;
                return reinterpret_cast<void*>(at);
            }
        }
        return nullptr;
    }

    // A mapping of size bytes that starts on a 2 MB boundary, marked for huge pages. The
    // address space is reserved without committing memory.
    static std::uintptr_t reserve(std::size_t size) {
        kitMidiSteps.reached(KitMidiStep::instrumentRegion);
        const std::size_t mapped = size + kHugePage;
        void* map = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (map == MAP_FAILED) return 0;
        const auto start = reinterpret_cast<std::uintptr_t>(map);
        const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
        if (from > start) ::munmap(map, from - start);
        if (start + mapped > from + size) ::munmap(reinterpret_cast<void*>(from + size), start + mapped - from - size);
        ::madvise(reinterpret_cast<void*>(from), size, MADV_HUGEPAGE);
        return from;
    }
};

Region& region() {
    static Region instance;
    return instance;
}

// Space the allocator asks for. Fresh space from the region's mappings reads as zero; nothing
// is given at an address asked for (the allocator then takes space elsewhere in the region).
void* allocExtent(ExtentHooks*, void* at, std::size_t size, std::size_t alignment, bool* zero, bool* commit, unsigned) {
    if (at) return nullptr;
    void* space = region().take(size, alignment);
    if (space) {
        *zero = true;
        *commit = true;
    }
    return space;
}

// The region is never unmapped piecemeal: space let go stays with the allocator (true: not
// done), which hands it out again; its pages go back to the system through purgeExtent.
bool keepExtent(ExtentHooks*, void*, std::size_t, bool, unsigned) { return true; }
void destroyExtent(ExtentHooks*, void*, std::size_t, bool, unsigned) {}

bool purgeExtent(ExtentHooks*, void* address, std::size_t, std::size_t offset, std::size_t length, unsigned) {
    return ::madvise(static_cast<char*>(address) + offset, length, MADV_DONTNEED) != 0;
}

// One mapping per reservation, so space is split and joined freely (false: done).
bool splitExtent(ExtentHooks*, void*, std::size_t, std::size_t, std::size_t, bool, unsigned) { return false; }
bool mergeExtent(ExtentHooks*, void*, std::size_t, void*, std::size_t, bool, unsigned) { return false; }

ExtentHooks regionHooks = {allocExtent, keepExtent, destroyExtent, nullptr, nullptr,
                           nullptr,     purgeExtent, splitExtent, mergeExtent};

// The arena the loader threads' blocks come from, made on first use; none without the
// allocator's control call or when it refuses.
struct LoaderArena {
    bool made = false;
    unsigned index = 0;
};

std::atomic<bool> arenaAskedFor{false};

const LoaderArena& loaderArena() {
    arenaAskedFor = true;
    static const LoaderArena arena = [] {
        LoaderArena made;
        if (!mallctl) return made;
        // The arena's first block (its tables) takes a huge page of the region.
        region().prepare(kHugePage);
        ExtentHooks* hooks = &regionHooks;
        std::size_t length = sizeof made.index;
        made.made = mallctl("arenas.create", &made.index, &length, &hooks, sizeof hooks) == 0;
        return made;
    }();
    return arena;
}

// The loader works beside the game's thread, which must never wait for it: on a machine whose
// processors are all busy it takes the time the game leaves (batch scheduling, which does not
// preempt on waking, and a lower share) instead of a frame's. Where the system refuses, it runs
// as it is. Both settings are the calling thread's own, and taken from where it stands (a player
// started niced keeps its loader below it, never raised above the game).
void lowerThreadPriority() {
    const sched_param normal{};
    ::sched_setscheduler(0, SCHED_BATCH, &normal);
    const auto self = static_cast<id_t>(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, self);
    if (errno != 0) return;
    ::setpriority(PRIO_PROCESS, self, std::min(nice + kLoaderNiceBelow, kLeastNice));
}

}  // namespace

std::thread kitStartInstrumentLoader(std::function<void()> load) {
    return std::thread([load = std::move(load)] {
        // The arena is made by the first loader, on its own thread: making it maps the region's
        // first reservation and writes the arena's tables there, which the thread that starts the
        // loader (the game's, as a song starts) must not wait for. It is made before the thread
        // lowers itself: the making holds the allocator's lock on its arenas, which the first
        // block of every thread started meanwhile takes (a movie's way back opens on a thread of
        // its own), and a thread below the game's priority may be stopped for tens of
        // milliseconds with it held. Its slow part, mapping the region and faulting its first
        // pages in, is done before the lock (Region::prepare), so the lock is held for the
        // allocator's own bookkeeping alone.
        const LoaderArena& arena = loaderArena();
        if (arena.made) {
            unsigned index = arena.index;
            mallctl("thread.arena", nullptr, nullptr, &index, sizeof index);
        }
        lowerThreadPriority();
        load();
    });
}

void kitReleaseInstrumentMemory() {
    if (!arenaAskedFor) return;   // no loader ran: nothing to give back, and no arena to make now
    const LoaderArena& arena = loaderArena();
    if (!arena.made) return;
    // The blocks this thread freed wait in its own cache: back to their arena first.
    mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
    const std::string purge = "arena." + std::to_string(arena.index) + ".purge";
    mallctl(purge.c_str(), nullptr, nullptr, nullptr, 0);
}

bool kitInstrumentRegionInUse() { return loaderArena().made; }


bool kitInInstrumentRegion(const void* address) { return region().holds(reinterpret_cast<std::uintptr_t>(address)); }
