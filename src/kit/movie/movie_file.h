#pragma once
// A file of the kit's file layer as the movie module reads it (kit-internal): the movie's
// pictures, its frame count and its sound track each read the movie through one of their own.

#include <cstdint>
#include <string_view>
#include <utility>

#include "kit/files.h"
#include "kit/movie/movie_codec.h"

class MovieFile {
public:
    explicit MovieFile(std::string_view path) : file_(kitOpenFile(path)) {}
    // Takes over a handle of the kit's file layer (0: none).
    explicit MovieFile(int handle) : file_(handle) {}
    // Gives up the handle, which the caller closes.
    int release() { return std::exchange(file_, 0); }
    ~MovieFile() {
        if (file_ != 0) kitCloseFile(file_);
    }
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    bool isOpen() const { return file_ != 0; }
    // Another handle on the bytes this file reads, whatever has become of its name; 0 when the
    // file layer cannot give one (a file inside an archive).
    int reopen() const { return file_ != 0 ? kitReopenFile(file_) : 0; }
    const KitByteSource* source() { return &source_; }

private:
    static int read(void* opaque, std::uint8_t* into, int size) {
        const std::int64_t got = kitReadFile(into, size, static_cast<MovieFile*>(opaque)->file_);
        return got > 0 ? static_cast<int>(got) : 0;
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        const int file = static_cast<MovieFile*>(opaque)->file_;
        return kitSeekFile(file, offset, whence) == 0 ? kitTellFile(file) : -1;
    }
    static std::int64_t size(void* opaque) { return kitGetOpenFileSize(static_cast<MovieFile*>(opaque)->file_); }

    int file_;
    KitByteSource source_{this, read, seek, size};
};
