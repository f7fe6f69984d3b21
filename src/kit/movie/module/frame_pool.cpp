#include "kit/movie/module/frame_pool.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "kit/fresh_pages.h"

#if defined(__SANITIZE_THREAD__)
#define KIT_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KIT_THREAD_SANITIZER 1
#endif
#endif
#ifdef KIT_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace {

// FFmpeg pads each plane's buffer by 16 bytes and its stride alignment less one (at most 64,
// for AVX-512); the largest padding is used whatever the build.
constexpr std::size_t kPlanePadding = 16 + 64 - 1;
// Where each plane starts in a frame's buffer: the widest SIMD load FFmpeg aligns for.
constexpr std::size_t kPlaneAlignment = 64;
constexpr std::size_t kHugePage = kKitFreshPagesStep;

// Has the system give the pages of [memory, memory + bytes) at once, cleared, as writing each
// would, for a tenth of what a fault per page costs. Faults are dear under a hypervisor (11 us a
// page on ours): a 1920 x 1080 frame's planes took 3 ms of them, a load's first frames five
// times that. The pages are given 2 MB at a time (fresh_pages.h), so that a frame thread, at
// batch priority, never holds the address-space lock the game's thread's own mappings need for
// a whole frame's pages. Kernels before 5.14 have no such call; the pages then come at their
// first write.
void populate(void* memory, std::size_t bytes) { kitFillFreshPages(memory, bytes, nullptr); }

// A buffer mapped from the system, cleared as FFmpeg clears its own. Its pages are given at once
// by the thread that asked for it, outside the lock the decoder's threads take turns at for
// their buffers: the frame thread that decodes into it. A buffer of 2 MB or more is aligned to
// 2 MB and asks for huge pages.
std::uint8_t* mapCleared(std::size_t bytes) {
    if (bytes < kHugePage) {
        void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return nullptr;
        populate(memory, bytes);
        return static_cast<std::uint8_t*>(memory);
    }
    const std::size_t span = bytes + kHugePage;
    void* memory = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t used = (aligned + bytes + page - 1) / page * page, end = start + span;
    if (aligned > start) ::munmap(memory, aligned - start);
    if (end > used) ::munmap(reinterpret_cast<void*>(used), end - used);
    ::madvise(reinterpret_cast<void*>(aligned), bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
    populate(reinterpret_cast<void*>(aligned), used - aligned);
    return reinterpret_cast<std::uint8_t*>(aligned);
}

void unmap(std::uint8_t* buffer, std::size_t bytes) {
    if (buffer) ::munmap(buffer, bytes);
}

}  // namespace

struct KitMovieFramePool {
    explicit KitMovieFramePool(const KitMovieBufferRefusal* given) : refusal(given ? *given : KitMovieBufferRefusal{}) {}
    ~KitMovieFramePool() {
        for (std::uint8_t* buffer : spare) unmap(buffer, size);
    }

    std::atomic<int> references{1};   // the owner's, each decoder's and each buffer handed out
    std::atomic<std::size_t> made{0};
    const KitMovieBufferRefusal refusal;   // none but in tests
    std::atomic<std::uint64_t> refused{0};   // buffers asked for that memory could not give
    std::mutex lock;
    // The size of the buffers asked for last, and those let go of that size.
    std::size_t size = 0;
    std::vector<std::uint8_t*> spare;

    void retain() { references.fetch_add(1, std::memory_order_relaxed); }
    void release() {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

    // A buffer for a frame, let go back into the pool when FFmpeg lets it go; nothing when
    // memory runs out.
    AVBufferRef* take(std::size_t bytes) {
        if (refusal.refuse && refusal.refuse(refusal.opaque)) return nullptr;
        std::uint8_t* data = nullptr;
        {
            std::lock_guard guard(lock);
            if (size != bytes) {
                for (std::uint8_t* buffer : spare) unmap(buffer, size);
                spare.clear();
                size = bytes;
            }
            if (!spare.empty()) {
                data = spare.back();
                spare.pop_back();
            }
        }
        if (!data) {
            data = mapCleared(bytes);
            if (!data) return nullptr;
            made.fetch_add(1, std::memory_order_relaxed);
        }
        auto* block = new (std::nothrow) Block{bytes};
        AVBufferRef* buffer = block ? av_buffer_create(data, bytes, &Block::letGo, block, 0) : nullptr;
        if (!buffer) {
            delete block;
            unmap(data, bytes);
            return nullptr;
        }
        retain();
#ifdef KIT_THREAD_SANITIZER
        __tsan_release(data);
#endif
        block->owner.store(this, std::memory_order_release);
        return buffer;
    }

private:
    // What a buffer handed out lets go back to. FFmpeg lets a buffer go on whichever of its
    // threads drops the last reference, after a count it keeps with atomics of its own: the
    // block is published with a release of its own and read after an acquire of it, so that its
    // hand-over from the thread that took the buffer to the one letting it go holds by the
    // pool's code, and ThreadSanitizer, which sees no atomics in FFmpeg, sees it too.
    struct Block {
        std::size_t bytes;
        std::atomic<KitMovieFramePool*> owner{nullptr};

        static void letGo(void* opaque, std::uint8_t* data) {
            auto* block = static_cast<Block*>(opaque);
            KitMovieFramePool* pool = block->owner.load(std::memory_order_acquire);
#ifdef KIT_THREAD_SANITIZER
            // Every reader of the buffer marked its reading over as it let its frame go
            // (kitFramePoolBufferRead): the next decoder given the buffer writes after them.
            __tsan_acquire(data);
#endif
            {
                std::lock_guard guard(pool->lock);
                if (pool->size == block->bytes) {
                    pool->spare.push_back(data);
                    data = nullptr;
                }
            }
            unmap(data, block->bytes);
            delete block;
            pool->release();
        }
    };
};

namespace {

// The planes' strides and sizes of a frame as FFmpeg's default get_buffer2 lays them out: the
// size the decoder aligns to, and strides widened until each is a multiple of its alignment.
bool layOut(AVCodecContext* decoder, const AVFrame* frame, int strides[4], std::size_t sizes[4]) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    int width = frame->width, height = frame->height;
    int alignment[AV_NUM_DATA_POINTERS];
    avcodec_align_dimensions2(decoder, &width, &height, alignment);
    for (int tries = 0;; ++tries) {
        if (tries == 32 || av_image_fill_linesizes(strides, format, width) < 0) return false;
        bool aligned = true;
        for (int i = 0; i < 4; ++i) aligned = aligned && (alignment[i] <= 0 || strides[i] % alignment[i] == 0);
        if (aligned) break;
        width += width & ~(width - 1);   // the next power of two the width is a multiple of
    }
    const ptrdiff_t wide[4] = {strides[0], strides[1], strides[2], strides[3]};
    return av_image_fill_plane_sizes(sizes, format, height, wide) >= 0;
}

int getBuffer(AVCodecContext* decoder, AVFrame* frame, int flags) {
    auto* pool = static_cast<KitMovieFramePool*>(decoder->opaque);
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (!pool || decoder->codec_type != AVMEDIA_TYPE_VIDEO || !(decoder->codec->capabilities & AV_CODEC_CAP_DR1) ||
        !format || (format->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
        return avcodec_default_get_buffer2(decoder, frame, flags);
    int strides[4];
    std::size_t sizes[4];
    if (!layOut(decoder, frame, strides, sizes)) return AVERROR(EINVAL);
    // The planes lie one after the other in one buffer, each padded and starting on its
    // alignment, as av_frame_get_buffer lays out a frame: a full-HD frame's buffer is then
    // large enough for a huge page, where each plane alone was not.
    std::size_t offsets[4] = {};
    std::size_t total = 0;
    for (int i = 0; i < 4 && sizes[i] > 0; ++i) {
        offsets[i] = total;
        if (sizes[i] > SIZE_MAX / 2 || total > SIZE_MAX / 2) return AVERROR(EINVAL);
        total += (sizes[i] + kPlanePadding + kPlaneAlignment - 1) / kPlaneAlignment * kPlaneAlignment;
    }
    if (total == 0) return AVERROR(EINVAL);
    AVBufferRef* buffer = pool->take(total);
    if (!buffer) {
        pool->refused.fetch_add(1, std::memory_order_relaxed);
        return AVERROR(ENOMEM);
    }
    std::memset(frame->data, 0, sizeof(frame->data));
    std::memset(frame->linesize, 0, sizeof(frame->linesize));
    frame->buf[0] = buffer;
    for (int i = 0; i < 4 && sizes[i] > 0; ++i) {
        frame->data[i] = buffer->data + offsets[i];
        frame->linesize[i] = strides[i];
    }
    frame->extended_data = frame->data;
    return 0;
}

}  // namespace

KitMovieFramePool* kitMakeFramePool(const KitMovieBufferRefusal* refusal) {
    return new (std::nothrow) KitMovieFramePool(refusal);
}

KitMovieFramePool* kitShareFramePool(KitMovieFramePool* pool) {
    if (pool) pool->retain();
    return pool;
}

void kitFreeFramePool(KitMovieFramePool* pool) {
    if (pool) pool->release();
}

void kitUseFramePool(AVCodecContext* decoder, KitMovieFramePool* pool) {
    decoder->opaque = pool;
    decoder->get_buffer2 = getBuffer;
#if defined(FF_API_THREAD_SAFE_CALLBACKS) && FF_API_THREAD_SAFE_CALLBACKS
    // getBuffer may be called by several frame threads at once (the pool takes its own lock).
    // Unless told so, libavcodec before version 60 has each frame thread ask the thread that sends
    // the packets to call it, and makes that thread wait for the frame's set-up every packet: the
    // first frame of a full-HD film then came a fifth later on two processors.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    decoder->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
}

std::size_t kitFramePoolBuffersMade(const KitMovieFramePool* pool) { return pool ? pool->made.load() : 0; }

std::uint64_t kitFramePoolRefusals(const KitMovieFramePool* pool) {
    return pool ? pool->refused.load(std::memory_order_relaxed) : 0;
}

void kitFramePoolBufferReadable([[maybe_unused]] const void* data) {
#ifdef KIT_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(data));
#endif
}

void kitFramePoolBufferRead([[maybe_unused]] const void* data) {
#ifdef KIT_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(data));
#endif
}
