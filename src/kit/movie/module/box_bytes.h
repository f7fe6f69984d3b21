#pragma once
// The bytes of a movie file through a window, for the walks of its boxes (inside the movie
// module; no FFmpeg here): container_claims.cpp and mp4_samples.cpp.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kit/movie/module/container_claims.h"

namespace kitbox {

inline constexpr std::uint32_t tag(const char (&name)[5]) {
    return std::uint32_t{static_cast<std::uint8_t>(name[0])} << 24 | std::uint32_t{static_cast<std::uint8_t>(name[1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(name[2])} << 8 | std::uint32_t{static_cast<std::uint8_t>(name[3])};
}

inline constexpr std::int64_t kWindowSize = 64 * 1024;
// The work any walk may do, so that the smallest files are walked whole too.
inline constexpr std::int64_t kWalkWorkBase = 1 << 20;

}  // namespace kitbox

// The file through a window, so that the walk's many small reads cost few calls. Every access
// and every byte read counts against the work the file's size allows; once it is spent, every
// read fails and the walk is refused.
class KitBoxBytes {
public:
    KitBoxBytes(const KitMovieReadAt& readAt, std::int64_t size)
        : readAt_(readAt), size_(size), window_(static_cast<std::size_t>(std::clamp<std::int64_t>(size, 0, kitbox::kWindowSize))),
          // No file is larger than 2^56 bytes, so the product cannot overflow.
          workLeft_(kitbox::kWalkWorkBase + kMovieWalkWorkPerByte * std::min<std::int64_t>(size, std::int64_t{1} << 56)) {}
    std::int64_t size() const { return size_; }
    bool exhausted() const { return workLeft_ < 0; }

    // The bytes at [at, at + n), n at most the window; nothing where they run past the file.
    const std::uint8_t* at(std::int64_t at, std::size_t n) {
        if (--workLeft_ < 0 || at < 0 || n > window_.size() || at > size_ - static_cast<std::int64_t>(n)) return nullptr;
        if (at < start_ || at + static_cast<std::int64_t>(n) > start_ + static_cast<std::int64_t>(filled_)) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(window_.size()), size_ - at));
            workLeft_ -= static_cast<std::int64_t>(want);
            if (workLeft_ < 0) return nullptr;
            start_ = at;
            filled_ = readAt_(at, window_.data(), want);
            if (filled_ < n) return nullptr;
        }
        return window_.data() + (at - start_);
    }
    bool u8(std::int64_t at, std::uint32_t& value) {
        const std::uint8_t* p = this->at(at, 1);
        if (p) value = p[0];
        return p != nullptr;
    }
    bool u16(std::int64_t at, std::uint32_t& value) {
        const std::uint8_t* p = this->at(at, 2);
        if (p) value = std::uint32_t{p[0]} << 8 | p[1];
        return p != nullptr;
    }
    bool u32(std::int64_t at, std::uint32_t& value) {
        const std::uint8_t* p = this->at(at, 4);
        if (p) value = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
        return p != nullptr;
    }
    bool u64(std::int64_t at, std::uint64_t& value) {
        std::uint32_t high = 0, low = 0;
        if (!u32(at, high) || !u32(at + 4, low)) return false;
        value = std::uint64_t{high} << 32 | low;
        return true;
    }

private:
    const KitMovieReadAt& readAt_;
    std::int64_t size_;
    std::vector<std::uint8_t> window_;
    std::int64_t start_ = 0;
    std::size_t filled_ = 0;
    std::int64_t workLeft_;
};
