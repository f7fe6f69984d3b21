#pragma once
// For the fuzz targets of the movie module's walks over a file's bytes (container_claims.h,
// mp4_samples.h): the input as the bytes a walk reads, counting what it reads, and the bytes
// allocated while a walk runs, counted through the sanitizer's allocation hook.

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "kit/movie/module/container_claims.h"

namespace movie_walk_input {

inline std::atomic<bool> counting{false};
inline std::atomic<std::size_t> allocated{0};

inline void countMalloc(const volatile void*, std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocated.fetch_add(size, std::memory_order_relaxed);
}
inline void ignoreFree(const volatile void*) {}

// Called from LLVMFuzzerInitialize.
inline void countAllocations() { __sanitizer_install_malloc_and_free_hooks(countMalloc, ignoreFree); }

// The bytes allocated while walk() runs.
template <class Walk>
std::size_t allocatedWhile(Walk&& walk) {
    allocated = 0;
    counting = true;
    walk();
    counting = false;
    return allocated;
}

// The input's bytes from an offset, adding each count read to read.
inline KitMovieReadAt readerOf(const std::uint8_t* data, std::size_t size, std::int64_t& read) {
    return [data, size, &read](std::int64_t at, std::uint8_t* into, std::size_t n) {
        if (at < 0 || static_cast<std::size_t>(at) >= size) return std::size_t{0};
        n = std::min(n, size - static_cast<std::size_t>(at));
        std::memcpy(into, data + at, n);
        read += static_cast<std::int64_t>(n);
        return n;
    };
}

}  // namespace movie_walk_input
