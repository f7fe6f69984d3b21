#pragma once
// Memory for the samples of the instruments a song loads, and for the soundfont's tables.
//
// The synthesizer allocates each sample's buffer with malloc and copies the sample into it: a
// typical song's instruments are some 25 MB of fresh memory, and every 4 KB page of it is a
// fault the first time it is written (on a virtual machine a fault in the hypervisor as well),
// which is most of the time a song start takes. In 2 MB transparent huge pages the same bytes
// cost one fault per 2 MB. malloc gives no say over where a block goes, so the samples are
// steered there instead:
//   - blocks of up to kSampleHeapBlock bytes come from malloc's heaps rather than a mapping of
//     their own each (M_MMAP_THRESHOLD). glibc raises its threshold that far by itself once such
//     a block has been freed, so this fixes for the whole program what a long run reaches anyway;
//   - the soundfont's tables and the instruments are loaded on a thread of their own, whose blocks come from that thread's malloc arena; that arena's heap (glibc reserves 64 MB for each and makes it usable as it
//     grows) is marked for huge pages and made usable whole, so that its growth can take whole
//     2 MB pages. The reservation is made without committing memory (MAP_NORESERVE): only the
//     pages written become resident.
// Both are hints: where malloc's heap is not laid out that way (another malloc, a sanitizer's),
// the samples load exactly as before, page by page.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <thread>

inline constexpr std::size_t kSampleHeapBlock = std::size_t{2} << 20;

// Starts a loader thread whose malloc heap takes huge pages and runs load on it (making the
// synthesizer with the soundfont's tables, reading a song's instruments), at a priority below
// the game's. Throws std::system_error when no thread can be started.
std::thread kitStartOnHugePageHeap(std::function<void()> load);

// The arena heap holding address, by the process's memory map (/proc/self/maps): a private
// anonymous mapping that starts on a 64 MB boundary, usable up to some point and followed by
// its reservation (no access) up to the next boundary. Nothing when the memory around address
// is anything else: only such a heap is touched.
struct KitArenaHeap {
    std::uintptr_t base = 0;
    std::uintptr_t reservedFrom = 0;   // base + 64 MB when the whole heap is usable already
};
std::optional<KitArenaHeap> kitFindArenaHeap(std::istream& maps, std::uintptr_t address);
