#include "kit/pixel_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "kit/fresh_pages.h"

namespace {

thread_local bool mapsBlocks = false;

// The blocks mapped on their own, so that their release, on any thread, knows them.
struct MappedBlocks {
    std::mutex lock;
    std::unordered_set<void*> blocks;
    std::atomic<std::size_t> count{0};
};

MappedBlocks& mappedBlocks() {
    // Never destroyed: blocks may be let go as the program ends, after static destructors ran.
    static MappedBlocks* blocks = new MappedBlocks;
    return *blocks;
}

std::size_t pageSize() {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

std::size_t wholePages(std::size_t bytes) { return (bytes + pageSize() - 1) / pageSize() * pageSize(); }

// What a block mapped on its own takes: its whole pages, or whole 2 MB stretches when its last
// one is all but full (a sixteenth of the block or less left over). A full-HD frame's 8.3 MB
// then takes four huge pages, one fault each, where its last 2.3 MB took 560 small ones.
std::size_t mappedLength(std::size_t bytes) {
    const std::size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    return bytes >= kHugePage && whole - bytes <= bytes / 16 ? whole : wholePages(bytes);
}

// A block of 2 MB or more is aligned to 2 MB and asks for huge pages, as the allocator's are.
void* mapBlock(std::size_t bytes) {
    const std::size_t length = mappedLength(bytes);
    if (bytes < kHugePage) {
        void* memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return memory == MAP_FAILED ? nullptr : memory;
    }
    const std::size_t span = length + kHugePage;
    void* memory = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage, end = start + span;
    if (aligned > start) ::munmap(memory, aligned - start);
    if (end > aligned + length) ::munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
    ::madvise(reinterpret_cast<void*>(aligned), length / kHugePage * kHugePage, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

// The whole pages inside [memory, memory + bytes) filled (fresh_pages.h): a page the block
// shares with other memory is left alone.
void fillInnerPages(void* memory, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(pageSize());
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t first = (start + page - 1) / page * page, end = (start + bytes) / page * page;
    if (end > first) kitFillFreshPages(reinterpret_cast<void*>(first), end - first);
}

void* allocateBlock(std::size_t bytes) {
    if (bytes < kPopulatedPixelBlock) return ::operator new(bytes);
    if (mapsBlocks) {
        void* memory = mapBlock(bytes);
        if (!memory) throw std::bad_alloc();
        MappedBlocks& mapped = mappedBlocks();
        try {
            std::lock_guard guard(mapped.lock);
            mapped.blocks.insert(memory);
            ++mapped.count;
        } catch (const std::bad_alloc&) {
            ::munmap(memory, mappedLength(bytes));
            throw;
        }
        kitFillFreshPages(memory, mappedLength(bytes));
        return memory;
    }
    if (bytes < kHugePage) {
        void* memory = ::operator new(bytes);
        fillInnerPages(memory, bytes);
        return memory;
    }
    void* memory = ::operator new(bytes, std::align_val_t{kHugePage});
    ::madvise(memory, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
    fillInnerPages(memory, bytes);
    return memory;
}

}  // namespace

KitStepHook<KitPixelBlockStep> kitPixelBlockSteps;

void* kitAllocatePixelMemory(std::size_t bytes) {
    void* memory = allocateBlock(bytes);
#if defined(ZOKA_SANITIZED_BUILD)
    // A block made to be written whole is not cleared (KitPixelAllocator). In the sanitizer builds
    // every block starts as bytes of 0xBE (what AddressSanitizer puts in the first bytes of a fresh
    // block) rather than as whatever the memory held: a maker that leaves a pixel unwritten then
    // shows the same wrong colour in every run, which the tests' pixel comparisons catch, where
    // cleared memory could pass for a transparent pixel.
    std::memset(memory, 0xBE, bytes);
#endif
    kitPixelBlockSteps.reached({memory, bytes, true});
    return memory;
}

void kitMapPixelBlocksHere() { mapsBlocks = true; }

void kitReleasePixelMemory(void* memory, std::size_t bytes) {
    if (memory) kitPixelBlockSteps.reached({memory, bytes, false});
    if (bytes >= kPopulatedPixelBlock && memory) {
        MappedBlocks& mapped = mappedBlocks();
        if (mapped.count.load() > 0) {
            std::unique_lock guard(mapped.lock);
            if (mapped.blocks.erase(memory) == 1) {
                --mapped.count;
                guard.unlock();
                ::munmap(memory, mappedLength(bytes));
                return;
            }
        }
    }
    if (bytes < kHugePage)
        ::operator delete(memory);
    else
        ::operator delete(memory, std::align_val_t{kHugePage});
}

void* kitAllocatePagedPixelMemory(std::size_t bytes) {
    if (bytes < kPopulatedPixelBlock) return ::operator new(bytes);
    void* memory = ::mmap(nullptr, wholePages(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    // Where the system gives huge pages to every large mapping, a write would fault 2 MB at once.
    if (bytes >= kHugePage) ::madvise(memory, wholePages(bytes), MADV_NOHUGEPAGE);
    return memory;
}

void kitReleasePagedPixelMemory(void* memory, std::size_t bytes) {
    if (bytes < kPopulatedPixelBlock)
        ::operator delete(memory);
    else
        ::munmap(memory, wholePages(bytes));
}

std::size_t kitPixelPageSize() { return pageSize(); }

void kitPreparePixelPages(void* memory, std::size_t bytes) {
    fillInnerPages(memory, bytes);
}

void kitAdviseGrowingMemory(void* memory, std::size_t bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage, end = (start + bytes) / kHugePage * kHugePage;
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}
