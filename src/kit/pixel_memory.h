#pragma once
// Memory for pixel blocks (KitSurface's pixels).
//
// A fresh block is paid for page by page the first time it is written: every 4 KB page is a
// fault into the kernel of its own, and on virtual machines a fault costs tens of microseconds,
// so a screen-size block (1.2 MB, 300 pages) or a decoded 1280 x 960 image (4.9 MB, 1200 pages)
// cost milliseconds each before a pixel is drawn. Every block is written whole as soon as it
// is made (filled or decoded into), so its pages are asked for ahead, cheaper than one by one:
//   - a block of kPopulatedPixelBlock bytes or more has its pages mapped by the kernel
//     (MADV_POPULATE_WRITE) as it is allocated, in one call per 2 MB stretch (fresh_pages.h);
//   - a block of kHugePage bytes or more is also aligned to 2 MB and its whole 2 MB stretches
//     marked for transparent huge pages: one page, one fault, for each 2 MB.
// Neither maps a byte beyond the block's pages, so the resident size is what the pixels need,
// but for a block mapped on its own (kitMapPixelBlocksHere) whose last 2 MB stretch is all but
// full: it takes that stretch whole, a sixteenth of the block at most. Both are hints: a kernel
// without them faults the pages in as they are written, as before.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "kit/step_hook.h"

inline constexpr std::size_t kPopulatedPixelBlock = std::size_t{64} << 10;
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Memory for a block of bytes (throws std::bad_alloc), and its release.
void* kitAllocatePixelMemory(std::size_t bytes);
void kitReleasePixelMemory(void* memory, std::size_t bytes);

// Blocks of kPopulatedPixelBlock bytes or more made on the calling thread from now on are
// mapped from the system on their own and unmapped when let go, whichever thread lets them go.
// For threads that make blocks another thread frees (a movie's frames, converted beside the
// game's thread and shown by it): the allocator would keep such a block in the making thread's
// arena, and the process would hold the memory of every movie it ever played.
void kitMapPixelBlocksHere();

// A block written a part at a time over several calls, each of which must pay for its own pages
// only (a blend cache made in bands over frames, blend_cache.h): from kPopulatedPixelBlock bytes
// on mapped from the system on its own, none of its pages mapped ahead, and from kHugePage bytes
// on kept from huge pages, since a huge page is 512 small ones faulted in at once; smaller ones
// from the allocator.
void* kitAllocatePagedPixelMemory(std::size_t bytes);
void kitReleasePagedPixelMemory(void* memory, std::size_t bytes);
std::size_t kitPixelPageSize();
// Maps the pages of [memory, memory + bytes) ahead through the kernel, where it can, 2 MB at a
// time (they are mapped as they are written elsewhere).
void kitPreparePixelPages(void* memory, std::size_t bytes);

// A hint for a block that grows to be written whole over time (a text built by appends): its
// whole 2 MB stretches are marked for transparent huge pages, so that the writes fault once per
// 2 MB instead of once per 4 KB page. Pages are still mapped only as they are written.
void kitAdviseGrowingMemory(void* memory, std::size_t bytes);

// A block of kitAllocatePixelMemory just made, or about to be let go by kitReleasePixelMemory.
struct KitPixelBlockStep {
    void* memory;
    std::size_t bytes;
    bool made;   // false: let go
};
// Told of every block made and let go through the two calls above, so that the tests can follow
// what is written into fresh pixel memory; the player never sets it.
extern KitStepHook<KitPixelBlockStep> kitPixelBlockSteps;

// An element made without a value (a vector sized by a count alone, Storage(count)) is left as
// the memory holds it: such a block is one its maker writes whole before anything reads it (a
// decoded picture, a converted frame), and clearing it first would write every byte twice. An
// element made from a value (a count and a fill) is written as usual.
template <class T>
struct KitPixelAllocator {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    using value_type = T;
    KitPixelAllocator() = default;
    template <class U>
    KitPixelAllocator(const KitPixelAllocator<U>&) {}
    T* allocate(std::size_t count) { return static_cast<T*>(kitAllocatePixelMemory(count * sizeof(T))); }
    void deallocate(T* memory, std::size_t count) { kitReleasePixelMemory(memory, count * sizeof(T)); }
    template <class U>
    void construct(U* element) noexcept {
        ::new (static_cast<void*>(element)) U;
    }
    template <class U, class... Args>
    void construct(U* element, Args&&... args) {
        ::new (static_cast<void*>(element)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const KitPixelAllocator&, const KitPixelAllocator&) { return true; }
};
