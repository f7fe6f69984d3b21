#include "kit/midi/instrument_memory.h"

#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr int kLoaderNice = 10;

// The size and alignment of a heap of one of glibc's malloc arenas on a 64-bit system.
constexpr std::uintptr_t kArenaHeap = std::uintptr_t{64} << 20;

struct Mapping {
    std::uintptr_t from = 0, to = 0;
    std::string permissions;
    bool anonymous = false;   // no file and no name ("[heap]", "[stack]", ...)
};

std::optional<Mapping> parseMapping(const std::string& line) {
    std::istringstream in(line);
    Mapping mapping;
    char dash = 0;
    std::string offset, device, inode, name;
    if (!(in >> std::hex >> mapping.from >> dash >> mapping.to >> mapping.permissions >> offset >> device >> inode))
        return std::nullopt;
    in >> name;
    mapping.anonymous = inode == "0" && name.empty();
    return mapping;
}

// Marks the calling thread's arena heap for huge pages and makes the rest of its reservation
// usable, so that the heap grows into whole 2 MB pages instead of being made usable a few
// pages at a time. glibc's own bookkeeping is untouched: it makes usable what already is as the
// heap grows, and gives pages back with MADV_DONTNEED as it shrinks.
bool adviseThreadHeap() {
    void* probe = std::malloc(64);
    const auto address = reinterpret_cast<std::uintptr_t>(probe);
    std::free(probe);
    std::ifstream maps("/proc/self/maps");
    const auto heap = kitFindArenaHeap(maps, address);
    if (!heap || ::madvise(reinterpret_cast<void*>(heap->base), kArenaHeap, MADV_HUGEPAGE) != 0) return false;
    const std::uintptr_t end = heap->base + kArenaHeap;
    return heap->reservedFrom == end ||
           ::mprotect(reinterpret_cast<void*>(heap->reservedFrom), end - heap->reservedFrom, PROT_READ | PROT_WRITE) == 0;
}

// The loader works beside the game's thread, which must never wait for it: on a machine whose
// processors are all busy it takes the time the game leaves (batch scheduling, which does not
// preempt on waking, and a lower share) instead of a frame's. Where the system refuses, it runs
// as it is.
void lowerThreadPriority() {
    const sched_param normal{};
    ::sched_setscheduler(0, SCHED_BATCH, &normal);
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kLoaderNice);
}

}  // namespace

std::thread kitStartOnHugePageHeap(std::function<void()> load) {
    static std::once_flag heapBlocks;
    std::call_once(heapBlocks, [] { mallopt(M_MMAP_THRESHOLD, static_cast<int>(kSampleHeapBlock)); });
    return std::thread([load = std::move(load)] {
        lowerThreadPriority();
        adviseThreadHeap();
        load();
    });
}

std::optional<KitArenaHeap> kitFindArenaHeap(std::istream& maps, std::uintptr_t address) {
    std::string line;
    std::optional<Mapping> usable;
    while (std::getline(maps, line)) {
        const auto mapping = parseMapping(line);
        if (!mapping) return std::nullopt;
        if (!usable) {
            if (address < mapping->from || address >= mapping->to) continue;
            if (mapping->from % kArenaHeap != 0 || mapping->permissions != "rw-p" || !mapping->anonymous ||
                mapping->to - mapping->from > kArenaHeap)
                return std::nullopt;
            if (mapping->to == mapping->from + kArenaHeap) return KitArenaHeap{mapping->from, mapping->to};
            usable = mapping;
            continue;
        }
        // The reservation follows right after and ends on the boundary.
        if (mapping->from == usable->to && mapping->to == usable->from + kArenaHeap && mapping->permissions == "---p" &&
            mapping->anonymous)
            return KitArenaHeap{usable->from, usable->to};
        return std::nullopt;
    }
    return std::nullopt;
}
