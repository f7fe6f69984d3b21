#pragma once
// What the blend kernels work out once from a source's pixels and keep while the pixels stay
// unchanged: a game draws its pictures, sprites and fogs frame after frame from the same
// pixels.
//   - The premultiplied pixels: each colour channel times the pixel's alpha, rounded as
//     kitDiv255, with alpha 255 (all 0 for a clear pixel). Adding a pixel at full strength,
//     min(255, d + c x a / 255), is then one saturating add of bytes.
//   - The group runs: each row's 4-pixel groups, counted from the row's first pixel, as runs
//     of one kind (clear, opaque, clear and opaque mixed, partly transparent). A kernel then
//     tests a run once in place of every group in it; four-pixel registers spend a third of
//     their work on those tests.
// Making either costs a pass over the source, about what one draw of it costs, and the first
// making fresh memory as well, while a draw it serves saves only a part of a draw: a part that
// depends on the SIMD level, the kind of draw and the source's size, and is nothing at all for
// some (kitBlendCacheSaving; today the caches pay at the x86-64 level only). So a cache is made
// only where the draws it can serve before the pixels next change are expected to save more
// than its making:
//   - a draw is worth its pixels times the level's saving; the making is worth the surface's
//     pixels; the draws expected before the next change are reckoned in pixels drawn, so a
//     sheet drawn a cell at a time counts as much as one drawn whole;
//   - what will be drawn before the next change: the pixels drawn between the last two
//     changes of the pixels (the shorter of the last two such spans, kept across changes), less
//     those drawn since the last; but never less than those drawn since the last change, since
//     pixels unchanged for a while are likely to stay so as long again (a picture never
//     changed makes its cache once its draws would have paid for it);
//   - a cache is made where that times the saving exceeds the making by kBlendCacheMargin, so
//     that a source changed every k-th draw has a cache from its first draw after each change
//     where k draws pay for it, and none where they do not; the first making, which needs
//     fresh memory, asks for more draws than the next ones (kitBlendCacheMaking);
//   - where no part saves anything at any size (the levels above x86-64 today), or the budget
//     is 0, the draws are not counted at all (kitBlendCacheCanPay): a cache that can never pay
//     must not cost a draw its counting either.
// The parts' memory is kept when the pixels change (only what they hold is out of date), and a
// new making writes over it without filling it first, so a source that changes and is drawn
// again costs one pass, not a fresh mapping; it is let go with the pixels, and for the budget.
// The makings of one frame together cost at most kBlendCacheMakingsPerFrame, reckoned as their
// figures (kitBlendCacheMaking) times their sources' pixels, but the frame's first making is
// never held back: pictures shown together become worth their caches at the same draw, and
// made together they would freeze that frame (a scene of 200 unchanged 640x480 pictures made
// 47 caches in one frame, half a second). Nor may they write more than
// kBlendCacheFreshBytesPerFrame of fresh memory, whose first touch is what a making costs most: premultiplied pixels that need more are made in bands of
// rows over several frames. Those held back draw without the cache that frame and take their
// turn on the next ones; the frame starts when the last one is presented
// (kitStartBlendCacheFrame).
// All the caches together hold at most a budget (kKitBlendCacheBudget): making one lets go
// first the parts of those used least recently, but only of those not drawn from since longer
// than the new one's source was last drawn before: a scene of more pictures than the budget holds,
// each drawn every frame, keeps the caches it first made instead of making one at every draw for
// the next to let go. A source too large for the budget makes nothing.
// The kit draws on the game's thread only; the caches and their budget belong to that thread.
// In the sanitizer builds each use checks the parts it serves against the rows the draw reads
// (the premultiplied pixels and the group runs made again from the pixels as they are), and
// ends the program with a message when one differs.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/blend.h"
#include "kit/surface.h"

enum class KitGroupKind : std::uint8_t { clear, opaque, clearAndOpaque, partial };

// A run from its first group to the next run's first.
struct KitGroupRun {
    std::int32_t first;
    KitGroupKind kind;
};

struct KitGroupRuns {
    // Row r's runs start at runs[rowStart[r]], the first at group 0, and cover the row's whole
    // groups (width / 4; the pixels after them lie in no run). Each row ends in a closing run
    // whose first is that number of groups.
    std::vector<std::uint32_t> rowStart;
    std::vector<KitGroupRun> runs;
};

// 56 MiB: what the caches hold shows in the resident size together with the allocator's own
// rounding, and the whole must stay within 64 MiB above a program without them.
inline constexpr std::size_t kKitBlendCacheBudget = std::size_t{56} << 20;
// How many times its making the saving expected must be before a cache is made: the savings
// are measured figures and vary with the machine's load.
inline constexpr double kBlendCacheMargin = 1.5;

// What the makings of one frame may cost together beyond its first, in pixels drawn without the
// cache: four draws of a 640x480 source, about a millisecond at the x86-64 level. A making's pass
// over the pixels costs about a draw; this counts the passes (kitBlendCacheMaking in held
// memory), and the fresh memory they write is bounded on its own (kBlendCacheFreshBytesPerFrame).
inline constexpr double kBlendCacheMakingsPerFrame = 4.0 * 640 * 480;
// The most fresh memory (pages of a new block) that the makings of one frame may write, beyond
// one row of premultiplied pixels: a 640x480 source's, 1.2 MB, so that pictures of that size
// and smaller still make a cache a frame. On a virtual machine the first write to each 4 KB page
// can cost tens of microseconds, so a 1280x960 cache in fresh memory, 4.9 MB, cost 30-67 ms made
// at once (an AMD EPYC under KVM, loaded). A making that needs more is made in bands of rows
// over the frames after, its source drawn without the cache until its last band; one in the
// memory it holds from an earlier making needs none.
inline constexpr std::size_t kBlendCacheFreshBytesPerFrame = std::size_t{640} * 480 * sizeof(std::uint32_t);
// What the makings in bands write of their fresh memory in a frame together, at most, beyond one
// row: a band
// takes small pages, whose first writes cost more in all than a block's huge pages, so a band
// of 256 KB, at most about 3.5 ms where a page costs 55 us, keeps the frame within a few
// milliseconds of one without the cache.
inline constexpr std::size_t kBlendCacheBandBytes = std::size_t{256} << 10;

// Which part of a cache a draw uses.
enum class KitBlendCachePart { premultiplied, groupRuns };

// The part of a draw's time a served draw saves (0: the part is never worth making), at the SIMD
// level the kit draws with, for a source of that many pixels; and the making's time in the same
// measure (a draw of the whole source without the cache is 1), with fresh memory for the part or
// in the memory it holds from an earlier making.
double kitBlendCacheSaving(KitBlendCachePart part, std::size_t sourcePixels);
double kitBlendCacheMaking(KitBlendCachePart part, std::size_t sourcePixels, bool freshMemory);
// Puts these figures in place of the measured ones for every level, part and size (the tests pin
// the rule with figures of their own, the drawing fuzzer makes the caches early); a saving below
// 0 brings the measured figures back. Figures by which no cache can pay let go every part made.
void kitSetBlendCacheFigures(double saving, double making);

namespace kit_blend_cache_detail {
// 1 or 0 once worked out, -1 until then and after the figures or the budget change.
extern signed char canPay;
bool workOutCanPay();
}  // namespace kit_blend_cache_detail

// Whether any cache can pay: a budget above 0 and a saving above 0 for some part and size at the
// SIMD level the kit draws with (today the x86-64 level only). Where none can, a draw asks
// nothing of the caches: it counts nothing and makes no counting state, so that it runs the
// code a draw without the cache runs, at the cost of this one test.
inline bool kitBlendCacheCanPay() {
    const signed char known = kit_blend_cache_detail::canPay;
    return known >= 0 ? known != 0 : kit_blend_cache_detail::workOutCanPay();
}

// Memory for premultiplied pixels, kept from one making to the next: not filled when allocated,
// since a making writes every pixel. A block made in bands (more than
// kBlendCacheFreshBytesPerFrame) has its pages mapped as its bands reach them
// (kitAllocatePagedPixelMemory), so that a making spread over frames pays in each for the pages
// it writes there.
class KitCacheBlock {
public:
    KitCacheBlock() = default;
    KitCacheBlock(const KitCacheBlock&) = delete;
    KitCacheBlock& operator=(const KitCacheBlock&) = delete;
    ~KitCacheBlock() { release(); }
    // Room for count pixels, kept when it already has that many.
    void resize(std::size_t count);
    void release();
    // The bytes of the block's pages not written yet that writing the first `pixels` pixels of
    // a block of `count` pixels writes (a block of another size is a new one, and one not made
    // in bands counts whole), and their mapping ahead of the writes.
    std::size_t freshBytesFor(std::size_t count, std::size_t pixels) const;
    void prepare(std::size_t pixels);
    std::uint32_t* data() { return data_; }
    const std::uint32_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint32_t operator[](std::size_t i) const { return data_[i]; }

private:
    std::uint32_t* data_ = nullptr;
    std::size_t size_ = 0;
    // The bytes from the start whose pages were written; a new block's are all fresh.
    std::size_t prepared_ = 0;
};

struct KitBlendCache {
    // The pixels drawn since the pixels last changed, and between the last changes (0: not seen).
    std::size_t drawnSinceChange = 0;
    std::size_t spans[2] = {0, 0};
    // When it was last drawn from, and how long before that, on the clock of all caches' draws.
    std::uint64_t lastDraw = 0;
    std::uint64_t drawSpan = 0;
    // The parts, and whether each holds what the pixels as they are give (their memory stays
    // when they do not); the size of the surface they were made for.
    KitCacheBlock premultiplied;
    KitGroupRuns runs;
    bool premultipliedMade = false;
    // The rows of the premultiplied pixels made so far from the pixels as they are, while their
    // making is spread over frames (0 when none is under way).
    int premultipliedRows = 0;
    bool runsMade = false;
    int madeWidth = 0, madeHeight = 0;
    // What the parts' memory holds, counted in the budget, and the neighbours in its list (least
    // recently used first) while it holds anything.
    std::size_t bytes = 0;
    KitBlendCache* older = nullptr;
    KitBlendCache* newer = nullptr;
};

// The premultiplied pixels of the surface (row for row as its own), or nullptr while not
// worth making. Counts the call, where a cache can pay at all, as one draw of drawnPixels pixels
// from the rows firstRow to firstRow + rows - 1 (what the sanitizer builds check).
const std::uint32_t* kitPremultipliedPixels(const KitSurface& surface, std::size_t drawnPixels, int firstRow = 0,
                                            int rows = 1 << 30);
// The surface's group runs, or nullptr while not worth making. Counts the call as one draw, as
// above.
const KitGroupRuns* kitGroupRuns(const KitSurface& surface, std::size_t drawnPixels, int firstRow = 0,
                                 int rows = 1 << 30);

// The parts made from the pixels as they are, whatever the rule says, for the checks of the
// kernels that use them: a row's premultiplied pixels (n of them into p), and a surface's runs.
void kitPremultiplyRow(std::uint32_t* p, const std::uint32_t* s, int n);
void kitMakeGroupRuns(const KitSurface& surface, KitGroupRuns& runs);

// A new frame: its makings start from nothing (kBlendCacheMakingsPerFrame). The kit calls it as
// it presents a frame; the tests and benchmarks that draw frames without presenting them call it
// themselves.
void kitStartBlendCacheFrame();

// What all the caches hold now, and the most they may hold (0: no cache is made; the benchmarks
// compare draws without it). Changing the budget lets go what no longer fits.
std::size_t kitBlendCacheBytes();
void kitSetBlendCacheBudget(std::size_t bytes);
std::size_t kitBlendCacheBudget();
