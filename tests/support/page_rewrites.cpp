/*
 * Counts writes to pixel pages by turning them into faults. A block hook marks each new block and
 * closes its whole pages, and a SIGSEGV handler opens a page when a write reaches it and keeps the
 * tallies. Both work on one global state behind a spin lock, which the counting methods read. The
 * constructor sets the hook last and the destructor takes it away first, so no page is closed
 * without the handler there to open it.
 */
#include "support/page_rewrites.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "kit/pixel_memory.h"

namespace support {
namespace {

constexpr int kMaxBlocks = 32;
// Sized for 4096-byte pages and blocks below kHugePage; larger pages only need fewer entries.
constexpr std::size_t kMaxPages = kHugePage / 4096;
constexpr std::uint32_t kMark = 0x5A17E3C1u;

// Entries holds how often each page was entered, by its distance from first; 0 means never
// written.
struct FollowedBlock {
    std::uintptr_t first = 0, end = 0;   // its whole pages
    bool live = false;
    unsigned char entries[kMaxPages] = {};
};

struct Following {
    // A spin flag and not a mutex, because the signal handler takes it too.
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    std::size_t bytes = SIZE_MAX;   // the least followed: none while no watch lives
    std::uintptr_t page = 0;
    FollowedBlock blocks[kMaxBlocks];
    // Goes on counting past kMaxBlocks, so each loop over blocks checks both bounds.
    int made = 0;
    std::uintptr_t open[2] = {0, 0};   // pages open for writing, the older first
    int rewritten = 0;
    struct sigaction previous{};
};

Following following;

// Taken by the hook, the fault handler and the counts' readers, never across a write into a
// followed page.
void lock() {
    // A thread that faulted while holding the lock would spin here for ever, since its handler
    // waits for the same flag.
    while (following.busy.test_and_set(std::memory_order_acquire)) {
    }
}
void unlock() { following.busy.clear(std::memory_order_release); }

// Call with the lock held. Null means the address lies in no block still followed.
FollowedBlock* blockHolding(std::uintptr_t page) {
    for (int i = 0; i < following.made && i < kMaxBlocks; ++i) {
        FollowedBlock& block = following.blocks[i];
        if (block.live && page >= block.first && page < block.end) return &block;
    }
    return nullptr;
}

// One surviving mark is enough to say the page was not yet written whole. A closed page can still
// be read.
bool holdsMark(std::uintptr_t page) {
    const auto* words = reinterpret_cast<const std::uint32_t*>(page);
    for (std::size_t i = 0; i < following.page / sizeof(std::uint32_t); ++i)
        if (words[i] == kMark) return true;
    return false;
}

// Aborts on failure: a page that stayed closed would make the same write fault without end.
void protect(std::uintptr_t page, int protection) {
    if (::mprotect(reinterpret_cast<void*>(page), following.page, protection) != 0) std::abort();
}

void onFault(int, siginfo_t* info, void*) {
    const std::uintptr_t page = reinterpret_cast<std::uintptr_t>(info->si_addr) / following.page * following.page;
    lock();
    FollowedBlock* block = blockHolding(page);
    if (!block) {
        // Not ours: the fault comes again as the handler before would have seen it.
        unlock();
        ::sigaction(SIGSEGV, &following.previous, nullptr);
        return;
    }
    // Two threads can fault on one page at once; the second finds it already open and must not
    // count another entry.
    if (page != following.open[0] && page != following.open[1]) {
        unsigned char& entries = block->entries[(page - block->first) / following.page];
        if (entries > 0 && !holdsMark(page)) ++following.rewritten;
        // Stops at 255, as wrapping to 0 would make the page look unwritten.
        if (entries < 255) ++entries;
        // Entering A, B, then C gives {0, A}, {A, B}, {B, C}, and A is closed at the third step.
        if (following.open[0] != 0) protect(following.open[0], PROT_READ);
        following.open[0] = following.open[1];
        following.open[1] = page;
    }
    protect(page, PROT_READ | PROT_WRITE);
    unlock();
}

void onBlockStep(KitPixelBlockStep step) {
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(step.memory);
    lock();
    // With no watch living the least size is SIZE_MAX, so blocks are passed over here. Huge ones
    // would overrun entries.
    if (step.bytes < following.bytes || step.bytes >= kHugePage) {
        unlock();
        return;
    }
    if (step.made) {
        if (following.made < kMaxBlocks) {
            FollowedBlock& block = following.blocks[following.made];
            auto* words = static_cast<std::uint32_t*>(step.memory);
            // Marks go in before the pages close; a write afterwards would fault with the lock
            // held.
            for (std::size_t i = 0; i < step.bytes / sizeof(std::uint32_t); ++i) words[i] = kMark;
            // Start rounds up and end rounds down: 0x3000 bytes at 0x10800 give 0x11000 to
            // 0x13000, two pages of 4096. A block without a whole page gets an empty range through
            // the max.
            block.first = (start + following.page - 1) / following.page * following.page;
            block.end = std::max(block.first, (start + step.bytes) / following.page * following.page);
            block.live = true;
            if (block.end > block.first &&
                ::mprotect(reinterpret_cast<void*>(block.first), block.end - block.first, PROT_READ) != 0)
                std::abort();
        }
        ++following.made;
    } else {
        for (int i = 0; i < following.made && i < kMaxBlocks; ++i) {
            FollowedBlock& block = following.blocks[i];
            if (!block.live || block.first < start || block.first >= start + step.bytes) continue;
            // The record stays for the counts; only live is dropped, so a later block at the same
            // address matches its own record.
            block.live = false;
            if (block.end > block.first)
                ::mprotect(reinterpret_cast<void*>(block.first), block.end - block.first, PROT_READ | PROT_WRITE);
            // A page left in open would later be closed by the handler although nobody follows it
            // any more.
            for (std::uintptr_t& open : following.open)
                if (open >= block.first && open < block.end) open = 0;
        }
    }
    unlock();
}

}  // namespace

PageRewrites::PageRewrites(std::size_t leastBytes) {
    lock();
    following.bytes = leastBytes;
    // Must be set before the handler can run, which divides by it.
    following.page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    following.made = 0;
    following.rewritten = 0;
    following.open[0] = following.open[1] = 0;
    unlock();
    struct sigaction action{};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, &following.previous);
    kitPixelBlockSteps.set(onBlockStep);
}

PageRewrites::~PageRewrites() {
    kitPixelBlockSteps.set(nullptr);
    lock();
    for (int i = 0; i < following.made && i < kMaxBlocks; ++i) {
        FollowedBlock& block = following.blocks[i];
        if (block.live && block.end > block.first)
            ::mprotect(reinterpret_cast<void*>(block.first), block.end - block.first, PROT_READ | PROT_WRITE);
        // Clears the entries as well, since the constructor does not.
        block = FollowedBlock{};
    }
    following.made = 0;
    following.bytes = SIZE_MAX;
    following.open[0] = following.open[1] = 0;
    unlock();
    ::sigaction(SIGSEGV, &following.previous, nullptr);
}

// Read under the lock: the counts change on whichever thread writes a followed block.
int PageRewrites::blocksMade() const {
    lock();
    const int made = following.made;
    unlock();
    return made;
}

int PageRewrites::pagesFollowed() const {
    lock();
    int pages = 0;
    // Blocks already let go are included.
    for (int i = 0; i < following.made && i < kMaxBlocks; ++i)
        pages += static_cast<int>((following.blocks[i].end - following.blocks[i].first) / following.page);
    unlock();
    return pages;
}

int PageRewrites::pagesRewritten() const {
    lock();
    const int rewritten = following.rewritten;
    unlock();
    return rewritten;
}

int PageRewrites::pagesUnwritten() const {
    lock();
    int pages = 0;
    for (int i = 0; i < following.made && i < kMaxBlocks; ++i) {
        const FollowedBlock& block = following.blocks[i];
        for (std::uintptr_t page = block.first; page < block.end; page += following.page)
            pages += block.entries[(page - block.first) / following.page] == 0;
    }
    unlock();
    return pages;
}

}  // namespace support
