// Fresh pages given ahead by the kernel a huge page at a time, so that the thread filling them
// lets go of the address-space lock between stretches.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "kit/fresh_pages.h"
#include "kit/pixel_memory.h"
#include "support/held_step.h"

namespace {

constexpr std::uintptr_t kFreshStretch = std::uintptr_t{2} << 20;

std::uintptr_t freshPage() { return static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)); }

// The steps a fill told, from the threads a test follows.
struct FreshSteps {
    std::mutex lock;
    std::vector<KitFreshPagesStep> told;
    support::HeldStep* hold = nullptr;
};
FreshSteps freshSteps;
thread_local bool followedFill = false;

void tellFreshStep(KitFreshPagesStep step) {
    if (!followedFill) return;
    support::HeldStep* hold = nullptr;
    {
        std::lock_guard guard(freshSteps.lock);
        freshSteps.told.push_back(step);
        hold = freshSteps.hold;
    }
    if (hold) hold->pass();
}

std::vector<KitFreshPagesStep> freshStepsTold() {
    std::lock_guard guard(freshSteps.lock);
    return freshSteps.told;
}

// The steps covered [from, to) in order, each within one 2 MB stretch.
void expectStretches(const std::vector<KitFreshPagesStep>& told, std::uintptr_t from, std::uintptr_t to) {
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front().from, from);
    EXPECT_EQ(told.back().to, to);
    for (std::size_t i = 0; i < told.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(told[i].from, told[i].to);
        EXPECT_LE(told[i].to - told[i].from, kFreshStretch);
        EXPECT_EQ(told[i].from / kFreshStretch, (told[i].to - 1) / kFreshStretch) << "a step crosses a 2 MB boundary";
        if (i > 0) {
            EXPECT_EQ(told[i].from, told[i - 1].to);
        }
    }
}

// Whether every page of [from, to) is resident, asked without touching them.
bool residentPages(std::uintptr_t from, std::uintptr_t to) {
    std::vector<unsigned char> pages((to - from) / freshPage());
    if (::mincore(reinterpret_cast<void*>(from), to - from, pages.data()) != 0) return false;
    for (unsigned char p : pages)
        if (!(p & 1)) return false;
    return true;
}

// Fresh anonymous memory whose start lies on a 2 MB boundary.
struct FreshAlignedMapping {
    explicit FreshAlignedMapping(std::size_t bytes) : length(bytes + kFreshStretch) {
        raw = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // No huge pages: the test reads residence page by page.
        if (raw != MAP_FAILED) ::madvise(raw, length, MADV_NOHUGEPAGE);
    }
    ~FreshAlignedMapping() {
        if (raw != MAP_FAILED) ::munmap(raw, length);
    }
    std::uintptr_t start() const { return (reinterpret_cast<std::uintptr_t>(raw) + kFreshStretch - 1) / kFreshStretch * kFreshStretch; }
    std::size_t length;
    void* raw;
};

class KitFreshPages : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard guard(freshSteps.lock);
        freshSteps.told.clear();
        freshSteps.hold = nullptr;
    }
    void TearDown() override {
        kitFreshPagesSteps.set(nullptr);
        followedFill = false;
        std::lock_guard guard(freshSteps.lock);
        freshSteps.hold = nullptr;
    }
};

TEST_F(KitFreshPages, FillsThePagesOfAnyRangeInStretchesOfAtMostOneHugePage) {
    struct Case {
        const char* name;
        std::uintptr_t offset;   // from a 2 MB boundary
        std::size_t bytes;
    };
    const std::uintptr_t p = freshPage();
    const Case cases[] = {
        {"below a page", 0, 100},
        {"one page", 0, p},
        {"2 MB - 1", 0, kFreshStretch - 1},
        {"2 MB", 0, kFreshStretch},
        {"2 MB + 1", 0, kFreshStretch + 1},
        {"unaligned start across a boundary", kFreshStretch - 100, 300},
        {"unaligned start and size", p + 123, 3 * kFreshStretch + 7},
        {"large", 0, 9 * kFreshStretch + 3 * p},
    };
    KitStepHook<KitFreshPagesStep> hook;
    hook.set(tellFreshStep);
    followedFill = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshAlignedMapping mapping(c.offset + c.bytes + kFreshStretch);
        ASSERT_NE(mapping.raw, MAP_FAILED);
        const std::uintptr_t at = mapping.start() + c.offset;
        const std::uintptr_t from = at / p * p, to = (at + c.bytes + p - 1) / p * p;
        // What the page shared with the range before its start already holds stays.
        if (at > from) reinterpret_cast<volatile char*>(from)[0] = 'k';
        {
            std::lock_guard guard(freshSteps.lock);
            freshSteps.told.clear();
        }
        ASSERT_TRUE(kitFillFreshPages(reinterpret_cast<void*>(at), c.bytes, &hook));
        expectStretches(freshStepsTold(), from, to);
        EXPECT_TRUE(residentPages(from, to));
        EXPECT_FALSE(residentPages(to, to + p)) << "a page past the range was filled";
        auto* bytes = reinterpret_cast<unsigned char*>(at);
        std::vector<unsigned char> zeros(c.bytes, 0);
        EXPECT_EQ(std::memcmp(bytes, zeros.data(), c.bytes), 0);
        std::memset(bytes, 0x5a, c.bytes);
        EXPECT_EQ(bytes[0], 0x5a);
        EXPECT_EQ(bytes[c.bytes - 1], 0x5a);
        if (at > from) {
            EXPECT_EQ(reinterpret_cast<volatile char*>(from)[0], 'k');
        }
    }
}

// A movie thread's frame, held between two stretches of its fill: the lock is free there, so the
// game's thread maps and unmaps memory meanwhile, while the block's later pages still wait.
TEST_F(KitFreshPages, APixelBlocksFillLetsOtherThreadsMapMemoryBetweenItsStretches) {
    constexpr std::size_t kFrame = 1920 * 1080 * 4;   // 8.3 MB, as a full-HD movie frame
    support::HeldStep held;
    {
        std::lock_guard guard(freshSteps.lock);
        freshSteps.hold = &held;
    }
    kitFreshPagesSteps.set(tellFreshStep);
    void* block = nullptr;
    ASSERT_TRUE(held.runUntilHeld([&] {
        followedFill = true;
        kitMapPixelBlocksHere();
        block = kitAllocatePixelMemory(kFrame);
    })) << "the fill never stopped between two stretches";
    const std::vector<KitFreshPagesStep> first = freshStepsTold();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_LE(first[0].to - first[0].from, kFreshStretch);
    EXPECT_FALSE(residentPages(first[0].to, first[0].to + freshPage())) << "the block was filled whole in its first step";

    const std::size_t fresh = 4 * kFreshStretch;
    void* other = ::mmap(nullptr, fresh, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(other, MAP_FAILED);
    static_cast<volatile char*>(other)[fresh - 1] = 1;
    EXPECT_EQ(::munmap(other, fresh), 0);
    EXPECT_TRUE(held.held());

    held.letGo();
    ASSERT_NE(block, nullptr);
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::vector<KitFreshPagesStep> all = freshStepsTold();
    EXPECT_GE(all.size(), kFrame / kFreshStretch);
    expectStretches(all, start, all.back().to);
    EXPECT_GE(all.back().to, start + kFrame);
    EXPECT_TRUE(residentPages(start, all.back().to));
    std::memset(block, 0x33, kFrame);
    kitReleasePixelMemory(block, kFrame);
}

// A block from the allocator (not mapped on its own) is filled by the same freshSteps, its whole
// inner pages only.
TEST_F(KitFreshPages, AllocatedPixelBlocksAreFilledInStretchesToo) {
    constexpr std::size_t kBlock = 5 * kFreshStretch + 12345;
    kitFreshPagesSteps.set(tellFreshStep);
    followedFill = true;
    void* block = kitAllocatePixelMemory(kBlock);
    followedFill = false;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t p = freshPage();
    expectStretches(freshStepsTold(), (start + p - 1) / p * p, (start + kBlock) / p * p);
    std::memset(block, 0x33, kBlock);
    kitReleasePixelMemory(block, kBlock);
}

}  // namespace
