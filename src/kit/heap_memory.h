#pragma once
// Memory for large loads: the instruments a song loads and the soundfont's tables, the tables
// of a large database, the common events.
//
// These loads build tens or hundreds of megabytes of small blocks with malloc, and every 4 KB
// page of it is a fault the first time it is written (on a virtual machine a fault in the
// hypervisor as well), which is much of the time such a load takes. In 2 MB transparent huge
// pages the same bytes cost one fault per 2 MB. malloc gives no say over where a block goes,
// so the loads are steered there instead:
//   - blocks of up to kHeapBlock bytes come from malloc's heaps rather than a mapping of their
//     own each (M_MMAP_THRESHOLD). glibc raises its threshold that far by itself once such a
//     block has been freed, so this fixes for the whole program what a long run reaches anyway;
//   - the loads run on threads of their own, whose blocks come from those threads' malloc
//     arenas; each heap of such an arena (glibc reserves 64 MB for each and makes it usable as
//     it grows) is marked for huge pages and made usable whole, so that its growth can take
//     whole 2 MB pages. The reservation is made without committing memory (MAP_NORESERVE):
//     only the pages written become resident.
// Both are hints: where malloc's heap is not laid out that way (another malloc, a sanitizer's),
// the loads run exactly as before, page by page.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>

inline constexpr std::size_t kHeapBlock = std::size_t{2} << 20;

// Runs load on a loader thread whose malloc heap takes huge pages, and returns when it is done
// (it runs on the calling thread when no thread can be started); what it throws is thrown
// here. A load that can outgrow one heap calls kitFollowThreadHeap between its records.
void kitLoadOnHugePageHeap(const std::function<void()>& load);

// Gives the arena heap of block, which the calling thread has just allocated, huge pages as
// kitLoadOnHugePageHeap does for its thread's heap (the first call also raises M_MMAP_THRESHOLD).
// A load calls it with a block it allocated from the heap's top (one larger than any it frees,
// such as a whole table's records) between its records: glibc adds a heap when the first is
// full, and that one is taken too. Cheap (no system call) while the heap is the one seen last;
// nothing on the main thread, whose heap is not an arena heap, or for a block of another
// allocator.
void kitFollowThreadHeap(const void* block);

// The arena heap holding address, by the process's memory map (/proc/self/maps): a private
// anonymous mapping that starts on a 64 MB boundary, usable up to some point and followed by
// its reservation (no access) up to the next boundary. Nothing when the memory around address
// is anything else: only such a heap is touched.
struct KitArenaHeap {
    std::uintptr_t base = 0;
    std::uintptr_t reservedFrom = 0;   // base + 64 MB when the whole heap is usable already
};
std::optional<KitArenaHeap> kitFindArenaHeap(std::istream& maps, std::uintptr_t address);
