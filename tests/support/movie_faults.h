#pragma once
// Memory or threads running out in a movie, on demand: the tests set the hooks the player leaves
// empty (src/kit/movie/movie_faults.h for the kit's movie threads, the frame pool's refusal of
// src/kit/movie/movie_codec.h for the movie module's buffers).

#include <atomic>

#include "kit/movie/movie_codec.h"
#include "kit/movie/movie_faults.h"

namespace support {

// The next time a movie's threads reach the step named, it fails once, as it does when the system
// runs out of memory or threads. none takes back a fault not reached yet.
void injectMovieFault(KitMovieFault step);

// A frame pool of the movie module that refuses the buffers it is told to, as when memory runs
// out. The videos opened with it are closed before it ends.
class RefusingFramePool {
public:
    explicit RefusingFramePool(const KitMovieCodec& codec);
    ~RefusingFramePool();
    RefusingFramePool(const RefusingFramePool&) = delete;
    RefusingFramePool& operator=(const RefusingFramePool&) = delete;

    KitMovieFramePool* get() const { return pool_; }
    // The next count buffers asked of the pool are refused (0: none is).
    void refuse(int count) { refusals_.store(count, std::memory_order_relaxed); }

private:
    static bool refuseOne(void* opaque);

    const KitMovieCodec& codec_;
    std::atomic<int> refusals_{0};
    KitMovieFramePool* pool_ = nullptr;
};

}  // namespace support
