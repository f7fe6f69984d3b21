#pragma once
// A movie's bytes in memory as a byte source of the movie module (kit/movie/movie_codec.h), which
// counts the bytes read from it. Header only: the programs that link the kit alone use it too.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "kit/movie/movie_codec.h"

namespace support {

class MemoryMovieSource {
public:
    explicit MemoryMovieSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // The file's bytes; none when it cannot be read.
    explicit MemoryMovieSource(const std::string& path) : bytes_(readBytes(path)) {}
    // The source points at this object: it stays where it was made.
    MemoryMovieSource(const MemoryMovieSource&) = delete;
    MemoryMovieSource& operator=(const MemoryMovieSource&) = delete;

    const KitByteSource* source() const { return &source_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::size_t bytesRead() const { return read_; }

private:
    static std::vector<std::uint8_t> readBytes(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    static int read(void* opaque, std::uint8_t* into, int size) {
        auto* self = static_cast<MemoryMovieSource*>(opaque);
        const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(size, 0)), self->bytes_.size() - self->at_);
        std::memcpy(into, self->bytes_.data() + self->at_, count);
        self->at_ += count;
        self->read_ += count;
        return static_cast<int>(count);
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<MemoryMovieSource*>(opaque);
        const auto end = static_cast<std::int64_t>(self->bytes_.size());
        const std::int64_t from = whence == SEEK_CUR ? static_cast<std::int64_t>(self->at_) : whence == SEEK_END ? end : 0;
        if (from + offset < 0 || from + offset > end) return -1;
        self->at_ = static_cast<std::size_t>(from + offset);
        return from + offset;
    }
    static std::int64_t size(void* opaque) { return static_cast<std::int64_t>(static_cast<MemoryMovieSource*>(opaque)->bytes_.size()); }

    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
    std::size_t read_ = 0;
    KitByteSource source_{this, read, seek, size};
};

}  // namespace support
