#pragma once
// A movie's frames decoded and converted ahead of the clock on threads of their own
// (kit-internal, used by movie.cpp), so that the game's thread finds the next frame ready and
// only swaps it in: a new frame of a full-HD movie costs tens of milliseconds to decode and
// convert, more than a game frame lasts. One thread decodes, another converts the frames the
// first has decoded, so a frame costs the longer of the two steps rather than their sum.
//
// The worker only ever reads its own decoder and writes its own blocks of pixels; what it hands
// over is a whole block, taken under its lock. Which frame is shown stays the game thread's
// business (its clock, its seeks): the worker guesses the frames that come next, in the order
// the decoder gives them out (wrapping to the first after the last when the movie loops), and a
// frame asked for that it has not made is made at once while the caller waits. Frame i is the
// same pixels whichever way it was reached, since the decoder starts from the first frame or from
// a frame the source proves gives the same frames after it (KitMovieFrameSource::seek), so a
// frame made ahead is the frame the caller would have decoded itself.

#include <sched.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/surface.h"

// A decoded frame held apart from its decoder, which goes on to the next frames meanwhile.
class KitMovieHeldFrame {
public:
    virtual ~KitMovieHeldFrame() = default;
    // The frame as opaque ARGB scaled to width x height; false when it does not convert.
    virtual bool convert(std::uint32_t* pixels, int width, int height) = 0;
    // The size the frame decoded at, into width and height; false when it is not known.
    virtual bool decodedSize(int* /*width*/, int* /*height*/) const { return false; }
};

// A movie's video, decoded from its first frame on; used by the worker's decoding thread only.
class KitMovieFrameSource {
public:
    virtual ~KitMovieFrameSource() = default;
    // The next frame in the decoder's order; false at the end (the frame held is then gone).
    virtual bool next() = 0;
    // The frame last decoded, for the worker's converting thread; nothing without one.
    virtual std::unique_ptr<KitMovieHeldFrame> hold() = 0;
    // Back before the first frame; false when the movie no longer opens.
    virtual bool rewind() = 0;
    enum class Sought {
        kept,    // the source is as it was: decoding on (or from the first frame) is no dearer
        moved,   // the next frame given is *next, at or before index
        lost,    // the move failed part way: the source is to be rewound
    };
    // Moves the source, whose last frame given is decoded (-1: none), to a frame at or before
    // index from which decoding gives the frames decoding from the first frame gives, when that
    // reaches index with fewer frames decoded than going on (or, for an index at or before
    // decoded, than starting from the first frame). A source that cannot know such frames keeps
    // its place.
    virtual Sought seek(std::int64_t /*index*/, std::int64_t /*decoded*/, std::int64_t* /*next*/) {
        return Sought::kept;
    }
    // Gets the next rewind ready off the decoding thread (a looping movie comes back to its
    // first frame every time round), with up to frames of the first frames decoded, so that the
    // rewind and those frames cost next to nothing when the loop comes round.
    virtual void prepareRewind(int /*frames*/) {}
    // Called once on the worker's converting thread as it starts, before any frame is held:
    // gets ready to convert frames to width x height while the first one decodes.
    virtual void prepareToConvert(int /*width*/, int /*height*/) {}
};

class KitMovieWorker {
public:
    // source stands on frame decodedIndex (-1: before the first); frames past lastIndex are
    // never asked for (kLastUnknown: not known yet, see setLastIndex). The frames after the one
    // last taken are made ahead, whether the movie plays or is paused: at least the next two
    // decoded, at most what the budgets shared by every movie loaded give it (no frame converted
    // ahead for the largest frames, which are converted when asked for).
    // Frames are made at the size the last take asked for. Before a take asks for one, they are
    // made at the size the first frame the source gives decoded at, when the frame tells it
    // (KitMovieHeldFrame::decodedSize), or else at width x height, the size expected, for which
    // the converting is got ready while the first frame decodes.
    KitMovieWorker(std::unique_ptr<KitMovieFrameSource> source, std::int64_t decodedIndex, std::int64_t lastIndex,
                   int width, int height);
    // Stops the thread without waiting for it: a frame being decoded is finished and dropped.
    // The thread is joined later (kitFinishMovieWorkers, or the next worker made or stopped,
    // once it has ended), so deleting a movie never waits for its decoder.
    ~KitMovieWorker();
    KitMovieWorker(const KitMovieWorker&) = delete;
    KitMovieWorker& operator=(const KitMovieWorker&) = delete;

    struct Frame {
        std::int64_t reached = -1;   // the frame the decoder reached: index, or less at the end
        bool converted = false;      // pixels hold frame index at width x height
        int width = 0, height = 0;   // the size asked for, or the size the frames are made at
        // The worker failed on its way to the frame (memory ran out): nothing was made, and the
        // frame is made again from the first when it is asked for next.
        bool failed = false;
        KitPixels::Storage pixels;
    };
    // Frame index at width x height (0 x 0: at the size the frames are made at, which a movie's
    // load asks for its first frame, to show it at the size it decodes at), waiting while it is
    // made. A movie whose frames run out
    // before index answers with the last frame it has as reached, unconverted. Each take is
    // followed by a giveBack, which leaves the worker room for the frames after it: so the block
    // the frame replaces is back before the worker needs one, and none is made meanwhile. A
    // frame made ahead is handed over without waking the worker's threads; the giveBack that
    // leaves room for several frames wakes the thread asleep for it.
    // After a failure the worker makes nothing more until the next take.
    Frame take(std::int64_t index, int width, int height);
    // A block of pixels no longer shown, for the worker to make a later frame in.
    void giveBack(KitPixels::Storage pixels);
    // Waits until frame index, one of the frames just after the one taken last (no further than
    // the frames held ahead reach), is decoded (or made), so that only converting it is left; or
    // until the frames end before it or the worker fails on its way.
    void waitUntilDecoded(std::int64_t index);
    // Whether frames after the last are made from the first again.
    void setLooping(bool looping);
    // The last frame, once the movie's frames are counted.
    void setLastIndex(std::int64_t lastIndex);
    static constexpr std::int64_t kLastUnknown = std::numeric_limits<std::int64_t>::max();

    // Frames made ahead of the one last taken, at most (for tests).
    int aheadLimit() const;
    // Frames made and not taken yet (for tests).
    int framesMade() const;
    // Times the worker's threads came back from waiting for something to do, and whether both
    // wait now (for tests).
    std::uint64_t threadWakes() const;
    bool threadsWait() const;

private:
    std::shared_ptr<struct KitMovieWorkerState> state_;
};

// Waits for the threads of every stopped worker (the kit's shutdown).
void kitFinishMovieWorkers();

// Times the threads of every worker came back from waiting for something to do (for the
// benchmarks).
std::uint64_t kitMovieWorkerWakes();

// Called first on a thread that works for a movie beside the game's thread: the thread (and any it
// starts, such as the scaler's) takes its turn on the processor without taking it from the
// game's thread when it wakes, so handing a worker its next job never costs the game's thread
// the time the job takes on a busy machine. Its share of the processor is unchanged.
void kitRunBesideTheGame();
// The same for a thread just started, set by the thread that started it: a thread the caller
// does not wait for runs so once the caller goes on, even before it has taken its first step.
void kitRunBesideTheGame(std::thread& thread);
// While it lives, the calling thread runs beside the game, and so does every thread it starts
// meanwhile (a new thread takes its starter's policy); then the calling thread runs as it did.
// For the game's thread while it opens a movie, which starts the decoder's threads.
class KitBesideTheGameWhile {
public:
    KitBesideTheGameWhile();
    ~KitBesideTheGameWhile();
    KitBesideTheGameWhile(const KitBesideTheGameWhile&) = delete;
    KitBesideTheGameWhile& operator=(const KitBesideTheGameWhile&) = delete;

private:
    int policy_ = -1;
    sched_param parameters_{};
};
