// The MP4 sample tables' reader, without FFmpeg: whatever the bytes, it neither reads outside
// them nor reads more than the walk's bound, allocates no more than the index budget and its
// tables' bytes allow, and every sample it serves lies inside the file, in decoding order.

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kit/movie/module/mp4_samples.h"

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
    allocated = 0;
    counting = true;
    const Mp4Movie movie = readMp4Samples(readAt, bytes);
    counting = false;
    // The samples kept within the index budget, the tables read (each entry at most twice its
    // bytes), the configurations copied and the window.
    const std::size_t bound = kMovieIndexBudgetBase + (kMovieIndexBudgetPerByte + 4) * size + (256 << 10);
    if (read > kMovieWalkWorkPerByte * bytes + (1 << 20) || allocated > bound) std::abort();
    if (movie.refusal != Mp4Refusal::none && !movie.tracks.empty())
        for (const Mp4Track& track : movie.tracks)
            if (!track.samples.empty()) std::abort();
    for (const Mp4Track& track : movie.tracks) {
        if (track.refusal != Mp4Refusal::none && !track.samples.empty()) std::abort();
        // A frame rate is whole or absent; the reordering depth fits the window it is found in.
        if ((track.rateNum > 0) != (track.rateDen > 0) || track.rateNum < 0 || track.rateDen < 0) std::abort();
        if (track.videoDelay < 0 || track.videoDelay > 16) std::abort();
        for (std::size_t i = 0; i < track.samples.size(); ++i) {
            const Mp4Sample& s = track.samples[i];
            if (s.offset < 0 || s.size == 0 || s.offset + static_cast<std::int64_t>(s.size) > bytes) std::abort();
            if (i > 0 && s.dts < track.samples[i - 1].dts) std::abort();
        }
    }
    return 0;
}
