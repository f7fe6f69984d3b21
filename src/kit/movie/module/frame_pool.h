#pragma once
// Buffers for a movie's decoded frames that outlive its decoders (inside the movie module).
//
// FFmpeg's own buffers belong to one decoder: a movie opened again (each time it loops) starts
// with none, and every buffer its new decoder asks for is mapped and cleared while FFmpeg holds
// the lock that a frame let go elsewhere must take, so the first frames after a loop stall
// whoever lets a frame go. A movie's decoders draw from one store instead (the decoder's
// get_buffer2): a buffer let go by any of them is used again by the next that asks, so a
// looping movie maps and clears memory for its frames once, in its first time round.
//
// A frame's planes have the sizes, strides and alignment FFmpeg's default gives them, and lie
// one after the other in one buffer, as av_frame_get_buffer lays them out. A new buffer is
// cleared as FFmpeg clears its own; a used one is handed out as it was let go, as FFmpeg's own
// pool does. Formats FFmpeg lays out in its own way (paletted,
// hardware) and decoders that do not take buffers from outside keep FFmpeg's buffers.

#include <cstddef>
#include <cstdint>

#include "kit/movie/movie_codec.h"

struct AVCodecContext;

// A new pool, with one reference; nothing when memory runs out. With a refusal (tests only), it
// is asked before each buffer is handed out.
KitMovieFramePool* kitMakeFramePool(const KitMovieBufferRefusal* refusal);
// Another reference to the pool (each is let go with kitFreeFramePool).
KitMovieFramePool* kitShareFramePool(KitMovieFramePool* pool);
// Lets a reference go: the pool ends with its last, which the buffers it handed out also hold.
void kitFreeFramePool(KitMovieFramePool* pool);
// Makes the decoder (not opened yet) take its frames' buffers from the pool, which the caller
// keeps a reference to while the decoder is open.
void kitUseFramePool(AVCodecContext* decoder, KitMovieFramePool* pool);
// Buffers the pool has mapped so far.
std::size_t kitFramePoolBuffersMade(const KitMovieFramePool* pool);
// Buffers asked of the pool that memory could not give, so far: a decoder's failure after one
// is memory running out, whatever error the decoder gives for it.
std::uint64_t kitFramePoolRefusals(const KitMovieFramePool* pool);

// For ThreadSanitizer builds (nothing elsewhere), which see no atomics in FFmpeg's code: its
// reference counts hand a buffer from thread to thread unseen. A buffer handed out is marked as
// released by the thread that took it and acquired by a reader of its frame (Readable); a
// reader marks its reading over as it lets the frame go (Read), and the pool acquires that
// before the buffer goes to the next decoder that asks, whichever thread lets it go.
void kitFramePoolBufferReadable(const void* data);
void kitFramePoolBufferRead(const void* data);
