// The movie worker with frames of its own making: frame i converts to pixels that name i and the
// size asked for, and the source records what it was asked to do.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/movie/movie_worker.h"
#include "support/held_step.h"
#include "support/movie_faults.h"
#include "support/page_rewrites.h"

namespace {

struct SourceLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::int64_t> converted;
    int rewinds = 0;
    int preparedRewinds = 0;   // rewinds that found their way back ready
    std::int64_t preparedAt = -1;   // the frame the source stood on when asked to get one ready
    std::int64_t decodedUpTo = 0;
    bool destroyed = false;
    std::unique_ptr<support::HeldStep> decoding;   // when set, before the worker starts: next() is held there
    int framesGiven = 0;   // by next()
    std::vector<std::int64_t> seeks;   // the frames a seek moved the source to
    // What prepareToConvert was asked, and how many frames had been given then; -1 before.
    int preparedWidth = -1, preparedHeight = -1, framesGivenWhenPrepared = -1;

    template <class Done>
    bool waitFor(Done done) {
        std::unique_lock guard(lock);
        // A bound far above any wait that can succeed: only a fault reaches it.
        return changed.wait_for(guard, std::chrono::seconds(60), done);
    }
};

// Frame index, converted on the worker's converting thread.
class HeldCount : public KitMovieHeldFrame {
public:
    // width x height: the size it tells it decoded at (0 x 0: it does not tell).
    HeldCount(std::shared_ptr<SourceLog> log, std::int64_t index, int width = 0, int height = 0)
        : log_(std::move(log)), index_(index), width_(width), height_(height) {}
    bool convert(std::uint32_t* pixels, int width, int height) override;
    bool decodedSize(int* width, int* height) const override {
        *width = width_;
        *height = height_;
        return width_ > 0;
    }

private:
    std::shared_ptr<SourceLog> log_;
    std::int64_t index_;
    int width_, height_;
};

class CountedFrames : public KitMovieFrameSource {
public:
    // Its frames tell they decoded at decodedWidth x decodedHeight, when those are above 0.
    CountedFrames(std::shared_ptr<SourceLog> log, std::int64_t frames, std::int64_t at = 0, int decodedWidth = 0,
                  int decodedHeight = 0)
        : log_(std::move(log)), frames_(frames), at_(at), decodedWidth_(decodedWidth), decodedHeight_(decodedHeight) {}
    ~CountedFrames() override {
        std::lock_guard guard(log_->lock);
        log_->destroyed = true;
        log_->changed.notify_all();
    }
    bool next() override {
        if (log_->decoding) log_->decoding->pass();
        std::lock_guard guard(log_->lock);
        if (at_ + 1 >= frames_) {
            at_ = frames_;
            return false;
        }
        ++at_;
        ++log_->framesGiven;
        log_->decodedUpTo = std::max(log_->decodedUpTo, at_);
        return true;
    }
    void prepareToConvert(int width, int height) override {
        std::lock_guard guard(log_->lock);
        log_->preparedWidth = width;
        log_->preparedHeight = height;
        log_->framesGivenWhenPrepared = log_->framesGiven;
        log_->changed.notify_all();
    }
    std::unique_ptr<KitMovieHeldFrame> hold() override {
        if (at_ < 0 || at_ >= frames_) return nullptr;
        return std::make_unique<HeldCount>(log_, at_, decodedWidth_, decodedHeight_);
    }
    bool rewind() override {
        at_ = -1;
        std::lock_guard guard(log_->lock);
        ++log_->rewinds;
        if (prepared_) ++log_->preparedRewinds;
        prepared_ = false;
        return true;
    }
    void prepareRewind(int) override {
        prepared_ = true;
        std::lock_guard guard(log_->lock);
        if (log_->preparedAt < 0) log_->preparedAt = at_;
        log_->changed.notify_all();
    }
    static std::uint32_t frameValue(std::int64_t index, int width) {
        return 0xFF000000u | static_cast<std::uint32_t>(index) << 12 | static_cast<std::uint32_t>(width);
    }

protected:
    std::shared_ptr<SourceLog> log_;
    std::int64_t frames_;
    std::int64_t at_;   // the frame the source stands on: -1 before the first
    int decodedWidth_, decodedHeight_;
    bool prepared_ = false;
};

// CountedFrames with a seek point every keyEvery frames: a seek moves it to the last one at or
// before the frame asked for when that skips more than two frames (or lies behind it and past the
// first); with failing set, a seek fails part way.
class KeyFramedFrames : public CountedFrames {
public:
    KeyFramedFrames(std::shared_ptr<SourceLog> log, std::int64_t frames, std::int64_t keyEvery, bool failing = false)
        : CountedFrames(std::move(log), frames, -1), keyEvery_(keyEvery), failing_(failing) {}
    Sought seek(std::int64_t index, std::int64_t decoded, std::int64_t* next) override {
        const std::int64_t key = index / keyEvery_ * keyEvery_;
        if (index > decoded ? key <= decoded + 2 : key <= 0) return Sought::kept;
        at_ = failing_ ? 3 : key - 1;   // a failure leaves the source anywhere
        if (failing_) return Sought::lost;
        *next = key;
        std::lock_guard guard(log_->lock);
        log_->seeks.push_back(key);
        return Sought::moved;
    }

private:
    std::int64_t keyEvery_;
    bool failing_;
};

bool HeldCount::convert(std::uint32_t* pixels, int width, int height) {
    std::fill(pixels, pixels + static_cast<std::size_t>(width) * height, CountedFrames::frameValue(index_, width));
    std::lock_guard guard(log_->lock);
    log_->converted.push_back(index_);
    log_->changed.notify_all();
    return true;
}

// Holds the source's first next() until let go, and lets it go however the test ends, so that a
// test that stops early never leaves the decoding thread held.
class HeldDecoding {
public:
    explicit HeldDecoding(SourceLog& log) : log_(log) { log.decoding = std::make_unique<support::HeldStep>(); }
    ~HeldDecoding() { log_.decoding->letGo(); }
    HeldDecoding(const HeldDecoding&) = delete;
    HeldDecoding& operator=(const HeldDecoding&) = delete;
    support::HeldStep* operator->() const { return log_.decoding.get(); }

private:
    SourceLog& log_;
};

// Waits until done() holds, looking every millisecond; false after a bound far above any wait
// that can succeed.
template <class Done>
bool eventually(Done done) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60); !done();) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct WorkerFixture {
    std::shared_ptr<SourceLog> log = std::make_shared<SourceLog>();
    std::unique_ptr<KitMovieWorker> worker;

    // The source stands on frame start, 0 unless said (-1: before the first, as a movie just
    // opened).
    WorkerFixture(std::int64_t frames, std::int64_t lastIndex, int width = 8, int height = 4, std::int64_t start = 0) {
        worker = std::make_unique<KitMovieWorker>(std::make_unique<CountedFrames>(log, frames, start), start,
                                                  lastIndex, width, height);
    }
    ~WorkerFixture() {
        worker.reset();
        kitFinishMovieWorkers();
    }
    // Waits until the worker has made what it makes before the next take: both its threads wait.
    bool settled() { return eventually([&] { return worker->threadsWait(); }); }
    std::vector<std::int64_t> converted() {
        std::lock_guard guard(log->lock);
        return log->converted;
    }
    std::int64_t decodedUpTo() {
        std::lock_guard guard(log->lock);
        return log->decodedUpTo;
    }
    // Takes frame index and checks that it holds that frame at that size.
    void expectFrame(std::int64_t index, int width = 8, int height = 4) {
        SCOPED_TRACE(index);
        KitMovieWorker::Frame frame = worker->take(index, width, height);
        EXPECT_EQ(frame.reached, index);
        ASSERT_TRUE(frame.converted);
        ASSERT_EQ(frame.pixels.size(), static_cast<std::size_t>(width) * height);
        EXPECT_EQ(frame.pixels.front(), CountedFrames::frameValue(index, width));
        EXPECT_EQ(frame.pixels.back(), CountedFrames::frameValue(index, width));
        worker->giveBack(std::move(frame.pixels));
    }
};

// The frames a worker over frames of 8 x 4 has converted ahead once it first settles: four, or
// three when the converting thread caught up with the decoding one and slept for the fourth, as
// it is woken again only once the frames converted ahead are down to half.
bool convertedAheadAtFirst(const std::vector<std::int64_t>& converted) {
    return converted == std::vector<std::int64_t>{1, 2, 3, 4} || converted == std::vector<std::int64_t>{1, 2, 3};
}

}  // namespace

TEST(MovieWorker, MakesTheFramesAfterTheOneTakenAheadAndNoMore) {
    std::vector<std::int64_t> converted;
    {
        WorkerFixture f(10, 9);
        ASSERT_EQ(f.worker->aheadLimit(), 4);
        ASSERT_TRUE(f.settled());
        EXPECT_TRUE(convertedAheadAtFirst(f.converted())) << testing::PrintToString(f.converted());
        f.expectFrame(1);
        f.expectFrame(2);   // made ahead: taken without converting again
        // Two taken leave room for two more, half of those converted ahead: made in one go.
        ASSERT_TRUE(f.settled());
        EXPECT_EQ(f.converted(), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
        f.worker.reset();
        kitFinishMovieWorkers();
        EXPECT_TRUE(f.log->destroyed);
    }
}

// A movie just opened, its frames not counted yet: the first frame comes first, and the count
// set later closes the loop.
TEST(MovieWorker, AMovieJustOpenedMakesItsFirstFrameFirstAndLoopsOnceCounted) {
    WorkerFixture f(4, KitMovieWorker::kLastUnknown, 8, 4, -1);
    f.expectFrame(0);
    {
        std::lock_guard guard(f.log->lock);
        EXPECT_EQ(f.log->rewinds, 0);
    }
    f.worker->setLastIndex(3);
    f.worker->setLooping(true);
    for (std::int64_t index : {1, 2, 3, 0, 1}) f.expectFrame(index);
}

// Decoding runs further ahead than converting, which stops at the frames the memory budget holds.
// The decoding thread sleeps once eight are held and wakes only when they are down to four: so
// it settles with frames 9 to 12 decoded, as far as the converting thread got before it first
// filled up.
TEST(MovieWorker, DecodesFurtherAheadThanItConverts) {
    WorkerFixture f(40, 39);   // 8 x 4 frames: four converted ahead, eight more held decoded
    ASSERT_TRUE(f.settled());
    EXPECT_GE(f.decodedUpTo(), 9);
    EXPECT_LE(f.decodedUpTo(), 12);
    EXPECT_TRUE(convertedAheadAtFirst(f.converted())) << testing::PrintToString(f.converted());
    for (std::int64_t index = 1; index <= 14; ++index) f.expectFrame(index);
}

// The worker's threads sleep while the frames they keep ahead are in hand, and wake for room
// only once there is room for several frames: handing over a frame made ahead wakes neither
// thread, and a run of takes wakes the converting thread once every two frames (four converted
// ahead, woken at two) and the decoding thread once every four (eight decoded ahead, woken at
// four). What is counted is the threads' own coming back from their waits.
TEST(MovieWorker, ItsThreadsWakeOnlyOnceRoomForSeveralFramesHasCome) {
    WorkerFixture f(200, 199);   // four converted ahead, eight more held decoded
    ASSERT_TRUE(f.settled());
    std::uint64_t before = f.worker->threadWakes();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(f.worker->threadWakes(), before);   // no look for room while none comes

    constexpr int kTakes = 16;
    for (std::int64_t index = 1; index <= kTakes; ++index) {
        ASSERT_GE(f.worker->framesMade(), 2);   // half of those converted ahead at least
        f.expectFrame(index);
        ASSERT_TRUE(f.settled());
    }
    // Converting woken 8 times and decoding about 4; a wait may end without a cause now and then.
    const std::uint64_t woken = f.worker->threadWakes() - before;
    EXPECT_GE(woken, static_cast<std::uint64_t>(kTakes / 2));
    EXPECT_LE(woken, static_cast<std::uint64_t>(kTakes / 2 + kTakes / 4 + 2));
    // The decoder keeps up all the same: at most half its decoded frames short of the twelve.
    EXPECT_GE(f.decodedUpTo(), kTakes + 8);

    // A frame far past those in hand wakes the threads at once.
    before = f.worker->threadWakes();
    f.expectFrame(100);
    EXPECT_GE(f.worker->threadWakes(), before + 1);
}

// A looping movie's way back to its first frame is got ready while the frames before it play.
TEST(MovieWorker, ALoopingMovieHasItsRewindReadyWhenItComesRound) {
    WorkerFixture f(5, 4);
    f.worker->setLooping(true);
    for (std::int64_t index : {1, 2, 3, 4, 0, 1, 2, 3, 4, 0}) f.expectFrame(index);
    std::lock_guard guard(f.log->lock);
    EXPECT_GE(f.log->rewinds, 2);
    EXPECT_EQ(f.log->preparedRewinds, f.log->rewinds);
}

// Every frame is the same pixels whichever way it was reached: on from the frame before, far
// ahead, behind the decoder's place or around the loop, each decoded again from the first.
TEST(MovieWorker, FramesBehindAndAroundTheLoopAreDecodedAgainFromTheFirst) {
    struct Case {
        const char* name;
        bool looping;
        std::vector<std::int64_t> takes;
    };
    const Case cases[] = {
        {"straight on", false, {1, 2, 3, 4}},
        {"far ahead, then back", false, {4, 1, 3, 2, 0}},
        {"around the loop", true, {3, 4, 0, 1, 4, 0, 2}},
        {"the same frame again", true, {2, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerFixture f(5, 4);
        f.worker->setLooping(c.looping);
        for (std::int64_t index : c.takes) f.expectFrame(index);
    }
}

TEST(MovieWorker, FramesThatRunOutAnswerWithTheLastFrameReached) {
    WorkerFixture f(6, 9);   // six frames where the stream counted ten
    KitMovieWorker::Frame frame = f.worker->take(8, 8, 4);
    EXPECT_EQ(frame.reached, 5);
    EXPECT_FALSE(frame.converted);
    f.expectFrame(3);
    f.expectFrame(5);
    EXPECT_EQ(f.worker->take(9, 8, 4).reached, 5);
    f.worker->setLooping(true);   // on past the last frame there is, to the first
    f.expectFrame(0);
}

TEST(MovieWorker, AFrameAskedForAtAnotherSizeIsMadeAtThatSize) {
    WorkerFixture f(10, 9);
    f.expectFrame(1);
    f.expectFrame(2, 16, 2);
    f.expectFrame(3, 16, 2);
    f.expectFrame(4);
}

TEST(MovieWorker, AheadFramesFitTheirMemoryBudget) {
    const struct {
        int width, height, ahead;
    } cases[] = {{640, 480, 4}, {1920, 1080, 4}, {2560, 1440, 3}, {3840, 2160, 1}, {4096, 4096, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        WorkerFixture f(3, 2, c.width, c.height);
        EXPECT_EQ(f.worker->aheadLimit(), c.ahead);
    }
    // Without frames ahead, an asked frame is still made.
    WorkerFixture f(3, 2, 8192, 4096);
    KitMovieWorker::Frame frame = f.worker->take(2, 4, 4);
    EXPECT_TRUE(frame.converted);
}

// A movie that converts one frame ahead holds one block beside the one shown: the frame ahead
// is converted into the block the caller lets go when it takes a frame, however long the caller
// takes to give that block back (a busy machine), never into one made meanwhile.
// The converting thread gets ready for the movie's frames (its scaler, its first block) while
// the first frame is still decoding, instead of once it has decoded while the load waits.
TEST(MovieWorker, GetsReadyToConvertWhileTheFirstFrameDecodes) {
    auto log = std::make_shared<SourceLog>();
    HeldDecoding decoding(*log);
    auto worker = std::make_unique<KitMovieWorker>(std::make_unique<CountedFrames>(log, 10, -1), -1, 9, 640, 480);
    ASSERT_TRUE(decoding->waitUntilHeld());
    ASSERT_TRUE(log->waitFor([&] { return log->preparedWidth >= 0; }));
    {
        std::lock_guard guard(log->lock);
        EXPECT_EQ(log->preparedWidth, 640);
        EXPECT_EQ(log->preparedHeight, 480);
        EXPECT_EQ(log->framesGivenWhenPrepared, 0);
    }
    decoding->letGo();
    KitMovieWorker::Frame frame = worker->take(0, 640, 480);
    ASSERT_TRUE(frame.converted);
    EXPECT_EQ(frame.pixels.front(), CountedFrames::frameValue(0, 640));
    worker->giveBack(std::move(frame.pixels));
    worker.reset();
    kitFinishMovieWorkers();
}

// A movie's frames are made at the size its first frame decoded at, not the size expected, until
// a take asks for another: the first frame is converted once, at that size, and the frames ahead
// are made for it, as many as that size leaves room for.
TEST(MovieWorker, TheFirstFrameSetsTheSizeTheFramesAreMadeAt) {
    auto log = std::make_shared<SourceLog>();
    HeldDecoding decoding(*log);
    auto worker = std::make_unique<KitMovieWorker>(std::make_unique<CountedFrames>(log, 10, -1, 16, 8), -1, 9, 3840, 2160);
    EXPECT_EQ(worker->aheadLimit(), 1);
    decoding->letGo();
    KitMovieWorker::Frame frame = worker->take(0, 0, 0);
    EXPECT_EQ(frame.width, 16);
    EXPECT_EQ(frame.height, 8);
    ASSERT_TRUE(frame.converted);
    ASSERT_EQ(frame.pixels.size(), 16u * 8u);
    EXPECT_EQ(frame.pixels.front(), CountedFrames::frameValue(0, 16));
    worker->giveBack(std::move(frame.pixels));
    EXPECT_EQ(worker->aheadLimit(), 4);
    ASSERT_TRUE(eventually([&] { return worker->threadsWait(); }));
    {
        std::lock_guard guard(log->lock);
        EXPECT_EQ(log->rewinds, 0);
        // Made ahead at the decoded size, up to the limit the first frame set: frames 1 to 3 at
        // least, and 4 when the converting thread was still awake as it was decoded (asleep with
        // three frames in hand, it is woken for room only once they are down to half).
        const std::vector<std::int64_t> upTo3{0, 1, 2, 3}, upTo4{0, 1, 2, 3, 4};
        EXPECT_TRUE(log->converted == upTo3 || log->converted == upTo4) << ::testing::PrintToString(log->converted);
    }
    frame = worker->take(1, 0, 0);
    EXPECT_EQ(frame.width, 16);
    EXPECT_EQ(frame.pixels.front(), CountedFrames::frameValue(1, 16));
    worker->giveBack(std::move(frame.pixels));
    worker.reset();
    kitFinishMovieWorkers();
}

// The load waits for the second frame to be decoded: the wait ends once it is, or once the
// frames end before it, whether their end is known or found.
TEST(MovieWorker, WaitingForTheNextFrameEndsOnceItIsDecodedOrThereIsNone) {
    for (const std::int64_t last : {std::int64_t{9}, KitMovieWorker::kLastUnknown}) {
        SCOPED_TRACE(last);
        WorkerFixture f(10, last, 8, 4, -1);
        f.expectFrame(0);
        f.worker->waitUntilDecoded(1);
        std::lock_guard guard(f.log->lock);
        EXPECT_GE(f.log->decodedUpTo, 1);
    }
    for (const std::int64_t last : {std::int64_t{0}, KitMovieWorker::kLastUnknown}) {
        WorkerFixture single(1, last, 8, 4, -1);
        single.expectFrame(0);
        single.worker->waitUntilDecoded(1);
    }
}

TEST(MovieWorker, AMovieConvertingOneFrameAheadHoldsOneBlockBesideTheOneShown) {
    WorkerFixture f(12, 11, 3840, 2160);
    ASSERT_EQ(f.worker->aheadLimit(), 1);
    KitPixels::Storage shown;
    std::vector<const std::uint32_t*> blocks;
    for (std::int64_t index = 1; index <= 10; ++index) {
        SCOPED_TRACE(index);
        KitMovieWorker::Frame frame = f.worker->take(index, 3840, 2160);
        ASSERT_TRUE(frame.converted);
        EXPECT_EQ(frame.pixels.front(), CountedFrames::frameValue(index, 3840));
        if (std::find(blocks.begin(), blocks.end(), frame.pixels.data()) == blocks.end())
            blocks.push_back(frame.pixels.data());
        std::swap(shown, frame.pixels);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        f.worker->giveBack(std::move(frame.pixels));
    }
    EXPECT_EQ(blocks.size(), 2u);
}

// Movies loaded at once share one budget for the frames they make and hold ahead: a full-HD
// movie alone converts four and holds eight more decoded; beside three others, one and three
// (the decoding thread, woken once half of those are converted, may stop one short of them).
TEST(MovieWorker, MoviesLoadedAtOnceShareTheirFramesAhead) {
    // The frames after frame 0 are decoded up to at least fewestDecoded and at most mostDecoded,
    // of which those converted.
    const auto ahead = [](WorkerFixture& f, std::int64_t fewestDecoded, std::int64_t mostDecoded,
                          std::size_t converted) {
        ASSERT_TRUE(f.settled());
        EXPECT_GE(f.decodedUpTo(), fewestDecoded);
        EXPECT_LE(f.decodedUpTo(), mostDecoded);
        EXPECT_EQ(f.converted().size(), converted);
        f.expectFrame(1, 1920, 1080);
    };
    {
        SCOPED_TRACE("alone");
        WorkerFixture alone(40, 39, 1920, 1080);
        ahead(alone, 12, 12, 4);
    }
    SCOPED_TRACE("beside three others");
    std::vector<std::unique_ptr<WorkerFixture>> others;
    for (int i = 0; i < 3; ++i) others.push_back(std::make_unique<WorkerFixture>(40, 39, 1920, 1080));
    WorkerFixture shared(40, 39, 1920, 1080);
    ahead(shared, 3, 4, 1);
}

// A worker stopped while its decoder is busy returns at once; the thread finishes the frame,
// converts nothing more and lets its source go when it is joined.
TEST(MovieWorker, StoppingNeverWaitsForTheFrameBeingDecoded) {
    auto log = std::make_shared<SourceLog>();
    HeldDecoding decoding(*log);
    auto worker = std::make_unique<KitMovieWorker>(std::make_unique<CountedFrames>(log, 10), 0, 9, 8, 4);
    ASSERT_TRUE(decoding->waitUntilHeld());
    worker.reset();   // would never return if it waited for the decoder
    {
        std::lock_guard guard(log->lock);
        EXPECT_FALSE(log->destroyed);
    }
    decoding->letGo();
    kitFinishMovieWorkers();
    std::lock_guard guard(log->lock);
    EXPECT_TRUE(log->destroyed);
    EXPECT_TRUE(log->converted.empty());
}

// A looping movie gets its way back ready a second and a half of frames before its end, long
// before the frames made ahead reach round the loop.
TEST(MovieWorker, ALoopingMovieGetsItsWayBackReadyWellBeforeTheEnd) {
    // Small frames, and the largest (whose way back opens once the decoder before it has gone).
    for (const int width : {8, 3840}) {
        SCOPED_TRACE(width);
        const int height = width == 8 ? 4 : 2160;
        WorkerFixture f(100, 99, width, height);
        f.worker->setLooping(true);
        for (std::int64_t index = 1; index <= 53; ++index) f.expectFrame(index, width, height);
        {
            std::lock_guard guard(f.log->lock);
            EXPECT_EQ(f.log->preparedAt, -1);
        }
        f.expectFrame(54, width, height);
        ASSERT_TRUE(f.log->waitFor([&] { return f.log->preparedAt >= 0; }));
        EXPECT_LT(f.log->preparedAt, 80);
    }
}

// Memory or threads running out in a worker never end the program: a frame whose block cannot
// be had, or that cannot be kept among the frames made once converted, is made again when asked
// for next, from the frame still decoded, so no frame is decoded twice; and a worker without
// threads answers as a movie that no longer opens. The step fails at a moment the test fixes,
// whatever the machine's speed: while a take waits for its frame (answered as failed), or while
// the worker makes its first frame ahead with no take waiting (the next take has it made at
// once). Both threads wait only once the worker has nothing left to do, which a failure brings
// about before any frame is made.
TEST(MovieWorker, AFailedFrameBlockIsMadeAgainWhenAskedNext) {
    const struct {
        const char* name;
        KitMovieFault fault;
        bool takeWaits;
    } cases[] = {
        {"the block fails while a take waits", KitMovieFault::frameBlock, true},
        {"the block fails while made ahead", KitMovieFault::frameBlock, false},
        {"the frame made is not kept while a take waits", KitMovieFault::frameKept, true},
        {"the frame made is not kept while made ahead", KitMovieFault::frameKept, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.takeWaits) support::injectMovieFault(c.fault);
        WorkerFixture f(40, 39);
        ASSERT_TRUE(f.settled());
        std::int64_t first = 1;
        if (c.takeWaits) {
            f.expectFrame(1);
            ASSERT_TRUE(f.settled());
            // The frame after those made ahead, decoded and held: the threads sleep until the
            // take below wakes them, so its frame is the first the failing step is reached for.
            const std::vector<std::int64_t> converted = f.converted();
            first = *std::max_element(converted.begin(), converted.end()) + 1;
            ASSERT_GE(f.decodedUpTo(), first);
            support::injectMovieFault(c.fault);
            const KitMovieWorker::Frame frame = f.worker->take(first, 8, 4);
            EXPECT_TRUE(frame.failed);
            EXPECT_FALSE(frame.converted);
        } else {
            ASSERT_TRUE(f.worker->framesMade() == 0);   // frame 1 failed, and nothing was made since
        }
        for (std::int64_t index = first; index <= 20; ++index) f.expectFrame(index);
        std::lock_guard guard(f.log->lock);
        EXPECT_EQ(f.log->rewinds, 0);
        EXPECT_EQ(f.log->framesGiven, f.log->decodedUpTo);   // each frame decoded once
    }
}

TEST(MovieWorker, AWorkerWhoseThreadsCannotStartAnswersAsAMovieThatNoLongerOpens) {
    // Neither thread starts, or the decoding thread starts and the converting one does not.
    for (const KitMovieFault fault : {KitMovieFault::workerThreads, KitMovieFault::converterThread}) {
        SCOPED_TRACE(static_cast<int>(fault));
        support::injectMovieFault(fault);
        WorkerFixture f(10, 9);
        const KitMovieWorker::Frame frame = f.worker->take(0, 8, 4);
        EXPECT_EQ(frame.reached, -1);
        EXPECT_FALSE(frame.converted);
        EXPECT_FALSE(frame.failed);
        f.worker.reset();
        kitFinishMovieWorkers();
        EXPECT_TRUE(f.log->destroyed);
        // The fault was taken once: the next worker starts.
        WorkerFixture next(10, 9);
        next.expectFrame(1);
    }
}

// A frame far ahead of the decoder, or behind it, is reached from the source's seek point before
// it: the frames between are never decoded, and the frames after it are the ones that follow it.
// A seek that fails part way starts from the first frame again.
TEST(MovieWorker, AFrameFarFromTheDecoderIsReachedFromTheSeekPointBeforeIt) {
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        auto log = std::make_shared<SourceLog>();
        auto worker = std::make_unique<KitMovieWorker>(std::make_unique<KeyFramedFrames>(log, 1000, 10, failing), -1,
                                                       999, 8, 4);
        const auto expectFrame = [&](std::int64_t index) {
            KitMovieWorker::Frame frame = worker->take(index, 8, 4);
            EXPECT_EQ(frame.reached, index);
            ASSERT_TRUE(frame.converted);
            EXPECT_EQ(frame.pixels.front(), CountedFrames::frameValue(index, 8));
            worker->giveBack(std::move(frame.pixels));
        };
        expectFrame(0);
        expectFrame(905);
        expectFrame(906);
        expectFrame(427);
        expectFrame(428);
        {
            std::lock_guard guard(log->lock);
            if (failing) {
                EXPECT_GT(log->framesGiven, 905);
                EXPECT_TRUE(log->seeks.empty());
            } else {
                // Those made ahead of frame 0, then from 900 and from 420, with those made ahead.
                EXPECT_LT(log->framesGiven, 3 * 20);
                EXPECT_EQ(log->seeks, (std::vector<std::int64_t>{900, 420}));
                EXPECT_EQ(log->rewinds, 0);
            }
        }
        worker.reset();
        kitFinishMovieWorkers();
    }
}

// A frame converts into every pixel of its block, so a block made for it is not cleared first:
// each of its fresh pages is written once (support/page_rewrites.h).
TEST(MovieWorker, FramesConvertIntoBlocksNotClearedFirst) {
    support::PageRewrites rewrites(std::size_t{64} << 10);
    WorkerFixture f(10, 9, 128, 128);   // frames of 64 KB, sixteen whole pages each
    ASSERT_TRUE(f.settled());
    EXPECT_GE(rewrites.blocksMade(), 3);
    EXPECT_GE(rewrites.pagesFollowed(), rewrites.blocksMade() * 16);
    EXPECT_EQ(rewrites.pagesRewritten(), 0);
    EXPECT_EQ(rewrites.pagesUnwritten(), 0);
}
