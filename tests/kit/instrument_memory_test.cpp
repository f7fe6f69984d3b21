// The loader thread that reads the soundfont's tables and a song's instruments, and the check that decides which memory
// may be marked for huge pages and made usable: only a heap of malloc's arenas, never a
// neighbour of it.

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "kit/midi/instrument_memory.h"

namespace {

TEST(KitInstrumentMemory, TheLoadRunsOnALoaderThreadOfItsOwn) {
    std::thread::id loadedOn;
    std::thread loader = kitStartOnHugePageHeap([&] { loadedOn = std::this_thread::get_id(); });
    const std::thread::id loaderId = loader.get_id();
    loader.join();
    EXPECT_EQ(loadedOn, loaderId);
    EXPECT_NE(loadedOn, std::this_thread::get_id());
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

TEST(KitInstrumentMemory, OnlyAnArenaHeapIsTaken) {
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
