#include "kit/pixel_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace {

// The whole pages inside [memory, memory + bytes): madvise takes page-aligned ranges, and a
// page the block shares with other memory is left alone.
void adviseInnerPages(void* memory, std::size_t bytes, int advice) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t first = (start + page - 1) / page * page, end = (start + bytes) / page * page;
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, advice);
}

}  // namespace

void* kitAllocatePixelMemory(std::size_t bytes) {
    if (bytes < kPopulatedPixelBlock) return ::operator new(bytes);
    if (bytes < kHugePage) {
        void* memory = ::operator new(bytes);
#ifdef MADV_POPULATE_WRITE
        adviseInnerPages(memory, bytes, MADV_POPULATE_WRITE);
#endif
        return memory;
    }
    void* memory = ::operator new(bytes, std::align_val_t{kHugePage});
    ::madvise(memory, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    adviseInnerPages(memory, bytes, MADV_POPULATE_WRITE);
#endif
    return memory;
}

void kitReleasePixelMemory(void* memory, std::size_t bytes) {
    if (bytes < kHugePage)
        ::operator delete(memory);
    else
        ::operator delete(memory, std::align_val_t{kHugePage});
}
