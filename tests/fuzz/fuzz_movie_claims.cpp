// The walk of a movie container's claims alone, without FFmpeg: whatever the bytes, it neither
// reads outside them nor reads or allocates more than a fixed multiple of their size (the work
// bound it promises, and its window and few records).

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kit/movie/module/container_claims.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocated{0};

void countMalloc(const volatile void*, std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocated.fetch_add(size, std::memory_order_relaxed);
}
void ignoreFree(const volatile void*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(countMalloc, ignoreFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int64_t read = 0;
    const KitMovieReadAt readAt = [&](std::int64_t at, std::uint8_t* into, std::size_t n) {
        if (at < 0 || static_cast<std::size_t>(at) >= size) return std::size_t{0};
        n = std::min(n, size - static_cast<std::size_t>(at));
        std::memcpy(into, data + at, n);
        read += static_cast<std::int64_t>(n);
        return n;
    };
    const auto bytes = static_cast<std::int64_t>(size);
    for (const auto walk : {mp4ClaimsFit, transportClaimsFit, programStreamClaimsFit, videoStreamClaimsFit, oggClaimsFit}) {
        read = 0;
        allocated = 0;
        counting = true;
        walk(readAt, bytes);
        counting = false;
        if (read > kMovieWalkWorkPerByte * bytes + (1 << 20) || allocated > 2 * size + (64 << 10)) std::abort();
    }
    return 0;
}
