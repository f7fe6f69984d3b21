#pragma once
// The plain files as the file layer's streams, counting the bytes read from each file, for as
// long as the object lives: a test sees what a path read, how often and in what pieces.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kit/files.h"

namespace support {

class CountingFileStreams : public KitFileStreams {
public:
    CountingFileStreams() { kitSetFileStreams(this); }
    ~CountingFileStreams() override { kitSetFileStreams(nullptr); }
    CountingFileStreams(const CountingFileStreams&) = delete;
    CountingFileStreams& operator=(const CountingFileStreams&) = delete;

    std::unique_ptr<KitFileStream> open(std::string_view path) override {
        auto plain = kitPlainFileStreams().open(path);
        return plain ? std::make_unique<Stream>(std::move(plain), *this, std::string(path)) : nullptr;
    }
    std::unique_ptr<KitFileFinder> find(std::string_view pattern) override {
        return kitPlainFileStreams().find(pattern);
    }

    // Bytes read from every file, and from each path as it was opened; the largest read asked.
    std::uint64_t bytesRead = 0;
    std::map<std::string, std::uint64_t> bytesReadFrom;
    std::size_t largestRead = 0;

private:
    class Stream : public KitFileStream {
    public:
        Stream(std::unique_ptr<KitFileStream> plain, CountingFileStreams& owner, std::string path)
            : plain_(std::move(plain)), owner_(owner), path_(std::move(path)) {}
        std::int64_t size() const override { return plain_->size(); }
        std::int64_t tell() const override { return plain_->tell(); }
        bool seek(std::int64_t position) override { return plain_->seek(position); }
        bool endOfFile() const override { return plain_->endOfFile(); }
        std::size_t read(std::span<std::uint8_t> into) override {
            owner_.largestRead = std::max(owner_.largestRead, into.size());
            const std::size_t got = plain_->read(into);
            owner_.bytesRead += got;
            owner_.bytesReadFrom[path_] += got;
            return got;
        }

    private:
        std::unique_ptr<KitFileStream> plain_;
        CountingFileStreams& owner_;
        std::string path_;
    };
};

}  // namespace support
