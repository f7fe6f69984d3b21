// The loader thread of large loads (a song's instruments, the common events), the following of
// a loading thread's heaps as glibc adds them, and the check that decides which memory may be
// marked for huge pages and made usable: only a heap of malloc's arenas, never a neighbour of it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kit/heap_memory.h"

namespace {

TEST(KitHeapMemory, TheLoadRunsOnALoaderThreadAndIsWaitedFor) {
    std::thread::id loadedOn;
    bool finished = false;
    kitLoadOnHugePageHeap([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        loadedOn = std::this_thread::get_id();
        finished = true;
    });
    EXPECT_TRUE(finished);
    EXPECT_NE(loadedOn, std::this_thread::get_id());
}

TEST(KitHeapMemory, WhatTheLoadThrowsReachesTheCaller) {
    EXPECT_THROW(kitLoadOnHugePageHeap([] { throw std::runtime_error("out of memory"); }), std::runtime_error);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kGlibcMalloc = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kGlibcMalloc = false;
#else
constexpr bool kGlibcMalloc = true;
#endif
#else
constexpr bool kGlibcMalloc = true;
#endif

// The arena heap of the block at address, as the process's memory map shows it now.
std::optional<KitArenaHeap> heapOf(const void* address) {
    std::ifstream maps("/proc/self/maps");
    return kitFindArenaHeap(maps, reinterpret_cast<std::uintptr_t>(address));
}

constexpr std::uintptr_t kArenaHeapBytes = std::uintptr_t{64} << 20;

// A load larger than one arena heap: glibc adds a heap when the first is full, and the thread's
// next call takes that one too, so that all of the load's blocks can come in huge pages.
TEST(KitHeapMemory, ALoadingThreadsHeapsAreMadeUsableWholeOneAfterTheOther) {
    if (!kGlibcMalloc) GTEST_SKIP() << "the sanitizer's malloc has no arena heaps";
    std::optional<KitArenaHeap> first, second;
    std::uintptr_t firstBlock = 0, secondBlock = 0;
    kitLoadOnHugePageHeap([&] {
        std::vector<std::unique_ptr<char[]>> blocks;
        const auto allocate = [&] {
            blocks.push_back(std::make_unique_for_overwrite<char[]>(std::size_t{1} << 20));
            return blocks.back().get();
        };
        const char* block = allocate();
        firstBlock = reinterpret_cast<std::uintptr_t>(block);
        first = heapOf(block);
        // 80 MB more in blocks below the mmap threshold, which come from the thread's heaps.
        for (int i = 0; i < 80; ++i) block = allocate();
        kitFollowThreadHeap(block);
        secondBlock = reinterpret_cast<std::uintptr_t>(block);
        second = heapOf(block);
    });
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->reservedFrom, first->base + kArenaHeapBytes) << "the first heap is usable whole";
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(secondBlock / kArenaHeapBytes, firstBlock / kArenaHeapBytes) << "the load went on in another heap";
    EXPECT_EQ(second->reservedFrom, second->base + kArenaHeapBytes) << "the added heap is usable whole";
}

struct HeapCase {
    const char* what;
    const char* maps;
    std::uintptr_t address;
    bool found;
    std::uintptr_t base, reservedFrom;
};

// Lines as /proc/self/maps writes them; 0x7f0004000000 lies on a 64 MB boundary.
const HeapCase kHeapCases[] = {
    {"an arena heap, usable part and reservation",
     "7f0000000000-7f0000200000 rw-p 00000000 00:00 0 \n"
     "7f0004000000-7f0004021000 rw-p 00000000 00:00 0 \n"
     "7f0004021000-7f0008000000 ---p 00000000 00:00 0 \n"
     "7f0008000000-7f0008001000 r--p 00000000 08:01 42   /usr/lib/libx.so\n",
     0x7f0004010000, true, 0x7f0004000000, 0x7f0004021000},
    {"an arena heap usable whole",
     "7f0004000000-7f0008000000 rw-p 00000000 00:00 0 \n", 0x7f0005000000, true, 0x7f0004000000, 0x7f0008000000},
    {"the main heap", "55d000000000-55d000400000 rw-p 00000000 00:00 0   [heap]\n", 0x55d000001000, false, 0, 0},
    {"a mapping off the boundary",
     "7f0004001000-7f0004021000 rw-p 00000000 00:00 0 \n"
     "7f0004021000-7f0008000000 ---p 00000000 00:00 0 \n",
     0x7f0004010000, false, 0, 0},
    {"a file's pages", "7f0004000000-7f0004021000 rw-p 00000000 08:01 42   /tmp/data\n", 0x7f0004010000, false, 0, 0},
    {"a reservation that runs past the boundary",
     "7f0004000000-7f0004021000 rw-p 00000000 00:00 0 \n"
     "7f0004021000-7f000c000000 ---p 00000000 00:00 0 \n",
     0x7f0004010000, false, 0, 0},
    {"a usable mapping longer than a heap", "7f0004000000-7f000c000000 rw-p 00000000 00:00 0 \n", 0x7f0004010000,
     false, 0, 0},
    {"no reservation after the usable part",
     "7f0004000000-7f0004021000 rw-p 00000000 00:00 0 \n"
     "7f0004022000-7f0008000000 ---p 00000000 00:00 0 \n",
     0x7f0004010000, false, 0, 0},
    {"read-only memory", "7f0004000000-7f0008000000 r--p 00000000 00:00 0 \n", 0x7f0004010000, false, 0, 0},
    {"an address in no mapping", "7f0004000000-7f0004021000 rw-p 00000000 00:00 0 \n", 0x7f0005000000, false, 0, 0},
    {"a damaged line", "7f0004000000 rw-p\n", 0x7f0004010000, false, 0, 0},
};

TEST(KitHeapMemory, OnlyAnArenaHeapIsTaken) {
    for (const HeapCase& c : kHeapCases) {
        std::istringstream maps(c.maps);
        const auto heap = kitFindArenaHeap(maps, c.address);
        EXPECT_EQ(heap.has_value(), c.found) << c.what;
        if (heap && c.found) {
            EXPECT_EQ(heap->base, c.base) << c.what;
            EXPECT_EQ(heap->reservedFrom, c.reservedFrom) << c.what;
        }
    }
}

}  // namespace
