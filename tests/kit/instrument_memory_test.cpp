// The MIDI loader's thread: its scheduling (its own, never the process's) and the region of huge
// pages its blocks come from, which goes back to the system once they are freed.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/midi/instrument_memory.h"
#include "support/held_step.h"

namespace {

TEST(KitInstrumentMemory, TheLoadRunsOnALoaderThreadOfItsOwnWhosePriorityAloneIsLowered) {
    const int policyBefore = ::sched_getscheduler(0);
    const int niceBefore = ::getpriority(PRIO_PROCESS, 0);
    std::thread::id loadedOn;
    int loaderPolicy = -1, loaderNice = 0;
    std::thread loader = kitStartInstrumentLoader([&] {
        loadedOn = std::this_thread::get_id();
        loaderPolicy = ::sched_getscheduler(0);
        loaderNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    });
    const std::thread::id loaderId = loader.get_id();
    loader.join();
    EXPECT_EQ(loadedOn, loaderId);
    EXPECT_NE(loadedOn, std::this_thread::get_id());
    // Where the system allows it (it always allows lowering), the loader runs below the game.
    EXPECT_EQ(loaderPolicy, SCHED_BATCH);
    EXPECT_EQ(loaderNice, std::min(niceBefore + 10, 19));
    // The starting thread, and with it every thread started later, keeps its own.
    EXPECT_EQ(::sched_getscheduler(0), policyBefore);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), niceBefore);
    std::thread later([&] {
        EXPECT_EQ(::sched_getscheduler(0), policyBefore);
        EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), niceBefore);
    });
    later.join();
}

// The flags /proc/self/smaps gives the mapping holding address ("hg": marked for huge pages).
std::string mappingFlags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long from = 0, to = 0;
        // A mapping's first line: "from-to perms ...".
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2) inside = at >= from && at < to;
        if (inside && line.starts_with("VmFlags:")) return line;
    }
    return {};
}

std::size_t residentPages(const void* block, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(block) + page - 1) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(block) + bytes) / page * page;
    std::vector<unsigned char> resident((to - from) / page);
    if (::mincore(reinterpret_cast<void*>(from), to - from, resident.data()) != 0) return resident.size();
    std::size_t count = 0;
    for (const unsigned char r : resident) count += r & 1;
    return count;
}

// A sample's buffer and a table's small block made on the loader thread lie in the loader's own
// region, marked for huge pages; a block of another thread does not. Once they are freed and
// the soundfont let go, none of their pages is resident any more.
TEST(KitInstrumentMemory, TheLoadersBlocksLieInItsRegionOfHugePagesAndGoBackWhenLetGo) {
    if (!kitInstrumentRegionInUse()) GTEST_SKIP() << "the program's allocator has no arenas of its own (a sanitizer's)";
    constexpr std::size_t kSample = std::size_t{6} << 20;
    void* sample = nullptr;
    void* table = nullptr;
    std::string flags;
    std::thread loader = kitStartInstrumentLoader([&] {
        sample = std::malloc(kSample);
        table = std::malloc(64);
        ASSERT_NE(sample, nullptr);
        ASSERT_NE(table, nullptr);
        std::memset(sample, 1, kSample);
        std::memset(table, 1, 64);
        flags = mappingFlags(sample);
    });
    loader.join();
    void* other = std::malloc(kSample);
    EXPECT_TRUE(kitInInstrumentRegion(sample));
    EXPECT_TRUE(kitInInstrumentRegion(table));
    EXPECT_FALSE(kitInInstrumentRegion(other));
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
    EXPECT_GT(residentPages(sample, kSample), 0u);
    std::free(other);
    std::thread letGo([&] {
        std::free(sample);
        std::free(table);
    });
    letGo.join();
    kitReleaseInstrumentMemory();
    EXPECT_EQ(residentPages(sample, kSample), 0u);
}

// The allocator's control call, present where the program links jemalloc.
extern "C" int mallctl(const char*, void*, std::size_t*, void*, std::size_t) __attribute__((weak));

// The first loader makes its arena, which holds the allocator's lock on its arenas; every
// thread's first block takes that lock to choose its arena (a movie's way back opens on a
// thread of its own, and the game's frame waits for it). So the region's slow step, mapping a
// reservation, runs with that lock free: held inside that step, the loader does not keep a
// thread started meanwhile from making its first block. Run in a process of its own, where no
// loader has made the arena yet.
// Holds the first loader inside the region's slow step and has a thread started meanwhile make
// its first block: 0 when it made it and the loader then made its arena.
int firstBlockWhileTheLoaderMapsItsRegion() {
    support::HeldStep region(KitMidiStep::instrumentRegion);
    std::thread loader = kitStartInstrumentLoader([] {});
    if (!region.waitUntilHeld()) {
        loader.join();
        return 2;
    }
    std::mutex lock;
    std::condition_variable changed;
    bool allocated = false;
    std::thread fresh([&] {
        void* block = std::malloc(100);
        std::lock_guard guard(lock);
        allocated = block != nullptr;
        changed.notify_all();
        std::free(block);
    });
    bool madeWhileHeld = false;
    {
        // Bounded only for the failure: the block made while the loader is held ends the wait.
        std::unique_lock guard(lock);
        madeWhileHeld = changed.wait_for(guard, std::chrono::seconds(60), [&] { return allocated; });
    }
    region.letGo();
    fresh.join();
    loader.join();
    return madeWhileHeld && kitInstrumentRegionInUse() ? 0 : 1;
}

TEST(KitInstrumentMemoryDeathTest, ThreadsStartedWhileTheLoaderMakesItsArenaMakeTheirFirstBlocks) {
    if (!mallctl) GTEST_SKIP() << "the program's allocator has no arenas of its own (a sanitizer's)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(firstBlockWhileTheLoaderMapsItsRegion()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
