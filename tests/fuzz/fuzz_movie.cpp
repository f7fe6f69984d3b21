// Movie files are opened as images from game folders and archives: a damaged movie must fail
// to open or play without reading outside its bytes, however its headers and packets lie.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "kit/files.h"
#include "kit/graphics.h"
#include "kit/movie/movie.h"

namespace {

class MemoryStream : public KitFileStream {
public:
    MemoryStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::int64_t size() const override { return static_cast<std::int64_t>(size_); }
    std::int64_t tell() const override { return static_cast<std::int64_t>(pos_); }
    bool seek(std::int64_t position) override {
        if (position < 0 || static_cast<std::size_t>(position) > size_) return false;
        pos_ = static_cast<std::size_t>(position);
        return true;
    }
    std::size_t read(std::span<std::uint8_t> into) override {
        const std::size_t n = std::min(into.size(), size_ - pos_);
        if (n) std::memcpy(into.data(), data_ + pos_, n);
        pos_ += n;
        return n;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Every name opens the fuzzer's bytes.
class MemoryStreams : public KitFileStreams {
public:
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::unique_ptr<KitFileStream> open(std::string_view) override { return std::make_unique<MemoryStream>(data, size); }
    std::unique_ptr<KitFileFinder> find(std::string_view) override { return nullptr; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryStreams streams;
    streams.data = data;
    streams.size = size;
    kitSetFileStreams(&streams);
    const int movie = kitLoadImage("film.ogv");
    if (movie != -1) {
        kitStartMoviePlayback(movie);
        kitSeekMoviePlayback(movie, 1000000);
        kitUpdateMovieFrame(movie);
        kitSeekMoviePlayback(movie, 0);
        kitUpdateMovieFrame(movie);
        // Looping across the end twice: the way back got ready while the last frames play, and
        // the frames' buffers shared by the decoders before and after each loop.
        const std::int64_t lastMs = std::int64_t{std::max(kitGetMovieFrameCount(movie) - 1, 0)} *
                                    std::max(kitGetMovieFrameDuration(movie), 0) / 1000;
        kitSetMovieLooping(movie, 1);
        for (int lap = 0; lap < 2; ++lap) {
            kitSeekMoviePlayback(movie, static_cast<int>(std::min<std::int64_t>(lastMs, 1000000)));
            kitUpdateMovieFrame(movie);
            kitSeekMoviePlayback(movie, 0);
            kitUpdateMovieFrame(movie);
        }
        kitDeleteImage(movie);
    }
    kitSetFileStreams(nullptr);
    return 0;
}
