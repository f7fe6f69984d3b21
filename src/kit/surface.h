#pragma once
// A block of straight-alpha ARGB8888 pixels (0xAARRGGBB in a uint32, rows top to bottom,
// no padding). The back buffer, screens and decoded images are all surfaces.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "kit/pixel_memory.h"

// What the blend kernels work out from a source's pixels and keep while the pixels stay as
// they are (blend_cache.h). Held here so that it goes with the pixels it was made from.
struct KitBlendCache;
struct KitBlendCacheDelete {
    void operator()(KitBlendCache* cache) const;
};
using KitBlendCacheSlot = std::unique_ptr<KitBlendCache, KitBlendCacheDelete>;
// Lets go the draws counted and the parts made from pixels that are about to change.
void kitPixelsChanged(KitBlendCache& cache);

// Asks for a block whose maker writes every pixel before anything reads it (a decoded picture, a
// copy, a converted frame): its memory is not cleared first (KitPixelAllocator), which would
// write every byte twice. A block that is drawn into, or written in part, is made cleared.
struct KitForOverwrite {
    explicit KitForOverwrite() = default;
};
inline constexpr KitForOverwrite kKitForOverwrite{};

// The pixels of a surface and the blend cache made from them. Reading (through a const block)
// leaves the cache alone; every access that can write (a non-const data(), begin(), end() or
// operator[], assign, and so the non-const row() and at() of KitSurface) lets go what the cache
// made before it hands out a pointer, so a cache never outlives the pixels it was made from, nor
// holds its memory past them. A pointer to writable pixels taken before a cache is made and
// written after would escape this: the one place that reads a block while writing (a draw) never
// uses the cache of a block it draws into, and the sanitizer builds check every use against the
// pixels (blend_cache.h). The cache's record of how well its past caches paid stays with the
// pixels as they change.
class KitPixels {
public:
    using Storage = std::vector<std::uint32_t, KitPixelAllocator<std::uint32_t>>;
    using value_type = std::uint32_t;
    using iterator = Storage::iterator;
    using const_iterator = Storage::const_iterator;
    using size_type = Storage::size_type;

    KitPixels() = default;
    explicit KitPixels(std::size_t count, std::uint32_t fill = 0) : pixels_(count, fill) {}
    KitPixels(std::size_t count, KitForOverwrite) : pixels_(count) {}
    // A block made elsewhere (a movie's frame), taken in without a copy.
    explicit KitPixels(Storage&& pixels) : pixels_(std::move(pixels)) {}
    template <class It>
    KitPixels(It first, It last) : pixels_(first, last) {}
    // A copy is a new block, with no cache yet.
    KitPixels(const KitPixels& other) : pixels_(other.pixels_) {}
    KitPixels& operator=(const KitPixels& other) {
        if (this != &other) {
            letCacheGo();
            pixels_ = other.pixels_;
        }
        return *this;
    }
    // A move takes the cache with the pixels it was made from.
    KitPixels(KitPixels&& other) noexcept
        : pixels_(std::move(other.pixels_)), cache_(std::move(other.cache_)),
          cacheCounts_(std::exchange(other.cacheCounts_, false)) {}
    KitPixels& operator=(KitPixels&& other) noexcept {
        pixels_ = std::move(other.pixels_);
        cache_ = std::move(other.cache_);
        cacheCounts_ = std::exchange(other.cacheCounts_, false);
        return *this;
    }

    const std::uint32_t* data() const { return pixels_.data(); }
    const_iterator begin() const { return pixels_.begin(); }
    const_iterator end() const { return pixels_.end(); }
    const std::uint32_t& operator[](std::size_t i) const { return pixels_[i]; }
    std::size_t size() const { return pixels_.size(); }
    bool empty() const { return pixels_.empty(); }

    std::uint32_t* data() { return letCacheGo(), pixels_.data(); }
    iterator begin() { return letCacheGo(), pixels_.begin(); }
    iterator end() { return letCacheGo(), pixels_.end(); }
    std::uint32_t& operator[](std::size_t i) { return letCacheGo(), pixels_[i]; }
    void assign(std::size_t count, std::uint32_t fill) { letCacheGo(), pixels_.assign(count, fill); }
    // Puts other's pixels in place of these, which other then holds: a whole picture made
    // elsewhere (a movie's next frame) taken in without a copy. Blocks of different sizes are
    // left as they are (false).
    bool exchange(Storage& other) {
        if (other.size() != pixels_.size()) return false;
        letCacheGo();
        pixels_.swap(other);
        return true;
    }

    friend bool operator==(const KitPixels& a, const KitPixels& b) { return a.pixels_ == b.pixels_; }

    // The blend cache: none, or one whose counts and parts were made from the pixels as they are.
    const KitBlendCache* blendCache() const { return cache_.get(); }
    // The cache a draw is counted in, made at the first draw. The pixels are marked as counted
    // in the same step, so that the next write lets the counts and parts go (blend_cache.cpp).
    KitBlendCache& countingCache() const;
    // Lets the cache go with everything it holds and the mark with it: a block kept for another
    // image holds its pixels' memory only.
    void dropCache() {
        cacheCounts_ = false;
        cache_.reset();
    }

private:
    void letCacheGo() {
        if (cacheCounts_) [[unlikely]] {
            cacheCounts_ = false;
            kitPixelsChanged(*cache_);
        }
    }

    Storage pixels_;
    mutable KitBlendCacheSlot cache_;
    // Set while the cache holds anything the pixels as they are made (draws counted, parts made);
    // never without a cache, since only countingCache() sets it and dropCache() clears both.
    mutable bool cacheCounts_ = false;
};

struct KitSurface {
    int width = 0;
    int height = 0;
    KitPixels pixels;

    KitSurface() = default;
    KitSurface(int w, int h, std::uint32_t fill = 0)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
    KitSurface(int w, int h, KitForOverwrite)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, kKitForOverwrite) {}
    // A w x h surface whose every pixel the caller writes before reading any.
    static KitSurface forOverwrite(int w, int h) { return KitSurface(w, h, kKitForOverwrite); }

    std::uint32_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width; }
    const std::uint32_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * width; }
    std::uint32_t& at(int x, int y) { return row(y)[x]; }
    std::uint32_t at(int x, int y) const { return row(y)[x]; }
};
