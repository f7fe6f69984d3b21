// The walk of a movie container's claims alone, without FFmpeg: whatever the bytes, it neither
// reads outside them nor reads or allocates more than a fixed multiple of their size (the work
// bound it promises, and its window and few records).

#include <cstdint>
#include <cstdlib>

#include "kit/movie/module/container_claims.h"
#include "fuzz/movie_walk_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    movie_walk_input::countAllocations();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int64_t read = 0;
    const KitMovieReadAt readAt = movie_walk_input::readerOf(data, size, read);
    const auto bytes = static_cast<std::int64_t>(size);
    for (const auto walk : {mp4ClaimsFit, transportClaimsFit, programStreamClaimsFit, videoStreamClaimsFit, oggClaimsFit}) {
        read = 0;
        const std::size_t allocated = movie_walk_input::allocatedWhile([&] { walk(readAt, bytes); });
        if (read > kMovieWalkWorkPerByte * bytes + (1 << 20) || allocated > 2 * size + (64 << 10)) std::abort();
    }
    return 0;
}
