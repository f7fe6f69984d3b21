// Movie images: any of the accepted containers (Ogg, MPEG, AVI, MP4; see
// src/kit/movie/module/media_input.h) read through the kit's file layer, decoded frame by frame (by the
// movie module, movie_codec.h) into the pixels of an ordinary image when that image is drawn.
// The frames are decoded and converted ahead on a worker thread (movie_worker.h); the draw
// takes the frame due, waiting for it when the worker has not made it yet.
//
// Timing rule: a playing movie's position is the position it was started, sought or re-rated
// at, plus the kit clock's time since then times the rate. The frame shown is position / frame
// length, counting the frames in the order the decoder gives them out; a looping movie wraps
// around its length, any other stops on its last frame and reads as no longer playing. A frame
// far ahead of the decoder or behind it (a seek, a loop) is decoded from the last seek point
// before it, a key frame from which the decoder gives exactly the frames it gives decoding from
// the first frame (src/kit/movie/module/seek_points.h), or from the first frame where the movie
// has none: the same time always shows the same pixels, however it was reached.

#include "kit/movie/movie.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kit/files.h"
#include "kit/image_decode.h"
#include "kit/image_store.h"
#include "kit/movie/movie_codec.h"
#include "kit/movie/movie_file.h"
#include "kit/movie/movie_faults.h"
#include "kit/movie/movie_worker.h"
#include "kit/movie/movie_yuv.h"
#include "kit/sound_movie.h"
#include "kit/timing.h"

namespace {

// No movie is longer than this many frames (a damaged count cannot stall the load).
constexpr std::int64_t kMaxFrames = 10'000'000;
// A seek that saves fewer frames than this is not worth its decoder made afresh, nor waiting for
// the count to have found the seek points.
constexpr std::int64_t kSeekGain = 16;
// Frames above this many pixels decode on three frame threads, each with frames and tables of its
// own: a second decoder opened beside the first for a loop's way back would hold all that twice.
constexpr std::int64_t kOneDecoderPixels = 2560 * 1440;

// A movie's conversion of its frames, shared by its reader and the frames it holds: the kit's own
// for the 8-bit 4:2:0 frames it converts (movie_yuv.h), the module's scaler for any other. Only
// the worker's converting thread converts, so the scaler's own threads run as that thread does
// (kitRunBesideTheGame).
class MovieScaler {
public:
    explicit MovieScaler(const KitMovieCodec* codec) : codec_(codec) {}
    ~MovieScaler() {
        if (scaler_) codec_->freeScaler(scaler_);
    }
    MovieScaler(const MovieScaler&) = delete;
    MovieScaler& operator=(const MovieScaler&) = delete;
    bool convert(const KitMovieFrame* frame, std::uint32_t* pixels, int width, int height) {
        KitMoviePlanes planes;
        if (codec_->videoFramePlanes(frame, &planes) && kitConvertsYuv420(planes.width, planes.height, width, height)) {
            kitConvertYuv420(planes, pixels, 0, height);
            return true;
        }
        return codec_->convertVideoFrame(frame, &scaler_, pixels, width, height);
    }
    // Made ready for frames of the format stated, before one is at hand; frames the kit
    // converts itself need nothing made.
    void prepare(const KitMovieVideoFormat& stated, int width, int height) {
        if (stated.yuv420 && kitConvertsYuv420(stated.width, stated.height, width, height)) return;
        codec_->prepareScaler(&scaler_, stated.width, stated.height, stated.pixelFormat, width, height);
    }

private:
    const KitMovieCodec* codec_;
    KitMovieScaler* scaler_ = nullptr;
};

class HeldVideoFrame : public KitMovieHeldFrame {
public:
    // width x height: the size the frame decoded at.
    HeldVideoFrame(const KitMovieCodec* codec, KitMovieFrame* frame, std::shared_ptr<MovieScaler> scaler, int width,
                   int height)
        : codec_(codec), frame_(frame), scaler_(std::move(scaler)), width_(width), height_(height) {}
    ~HeldVideoFrame() override { codec_->releaseVideoFrame(frame_); }
    HeldVideoFrame(const HeldVideoFrame&) = delete;
    HeldVideoFrame& operator=(const HeldVideoFrame&) = delete;
    bool convert(std::uint32_t* pixels, int width, int height) override {
        return scaler_->convert(frame_, pixels, width, height);
    }
    bool decodedSize(int* width, int* height) const override {
        *width = width_;
        *height = height_;
        return width_ > 0 && height_ > 0;
    }

private:
    const KitMovieCodec* codec_;
    KitMovieFrame* frame_;
    std::shared_ptr<MovieScaler> scaler_;
    int width_, height_;
};

// A movie's file opened with its video decoder, standing before the first frame.
struct OpenVideo {
    const KitMovieCodec* codec = nullptr;
    std::unique_ptr<MovieFile> file;
    KitMovieVideo* video = nullptr;

    OpenVideo() = default;
    OpenVideo(OpenVideo&& other) noexcept
        : codec(other.codec), file(std::move(other.file)), video(std::exchange(other.video, nullptr)) {}
    OpenVideo& operator=(OpenVideo&& other) noexcept {
        if (this != &other) {
            close();
            codec = other.codec;
            file = std::move(other.file);
            video = std::exchange(other.video, nullptr);
        }
        return *this;
    }
    ~OpenVideo() { close(); }

    // A missing file fails before the module is asked for, so naming a movie that is not there
    // never maps it. The decoder takes its frames' buffers from pool when there is one. The
    // load's opening checks what the file's container claims; the openings after it (every
    // loop) read the file the load checked, through a handle on it (walked), and do not walk it
    // again: a game may replace the file under its name while the movie plays. Without such a
    // handle they open the name and check what they find.
    // threads: those the load's opening settled on (0 for the load's own).
    static OpenVideo open(const std::string& path, const MovieFile* walked, KitMovieFramePool* pool, int threads) {
        OpenVideo opened;
        const int again = walked ? walked->reopen() : 0;
        opened.file = again != 0 ? std::make_unique<MovieFile>(again) : std::make_unique<MovieFile>(path);
        if (!opened.file->isOpen()) return opened;
        opened.codec = kitMovieCodec();
        if (opened.codec)
            opened.video = opened.codec->openVideo(opened.file->source(), kKitMaxImagePixels, pool, again != 0, threads);
        return opened;
    }
    // The movie's file, loaded before, opened for counting its frames' packets only: the handle
    // on the file the load checked, or (without one) the file at path.
    static OpenVideo openPackets(int handle, const std::string& path) {
        OpenVideo opened;
        opened.file = handle != 0 ? std::make_unique<MovieFile>(handle) : std::make_unique<MovieFile>(path);
        if (!opened.file->isOpen()) return opened;
        opened.codec = kitMovieCodec();
        if (opened.codec) opened.video = opened.codec->openVideoPackets(opened.file->source());
        return opened;
    }
    void close() {
        if (video) codec->closeVideo(video);
        video = nullptr;
    }
};

// A movie's frames counted on a thread beside the game's, which the load starts once the first
// frame is in hand: the count demuxes the whole file, and nothing the game does at once needs
// its end. Until it ends, the frames known to be there answer for every position before them:
// those counted so far, and those the worker's decoder has given (at least the one the load
// decoded). The decoder runs ahead of the clock, while the count waits for a processor beside
// the decoder's threads: a movie that starts as it loads asks for its second frame a frame's
// time later, when the count may not have begun.
struct FrameCount {
    std::atomic<std::int64_t> counted{1};   // so far; the movie's frames once done
    std::atomic<std::int64_t> decoded{1};   // the most the worker's decoder has given
    std::atomic<std::int64_t> decodes{0};   // frames the decoders decoded, each time (kitMovieFramesDecoded)
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};   // the movie is gone: the count ends at its next step
    // The frames a seek may decode from (seek_points.h in the module), set before done.
    std::vector<KitMovieSeekPoint> seekPoints;
    std::thread thread;
    std::mutex lock;   // for waiting on the three above
    std::condition_variable changed;

    std::int64_t known() const { return std::max(counted.load(), decoded.load()); }
    // More frames known to be there, by the count so far or by the decoder.
    void raise(std::atomic<std::int64_t>& frames, std::int64_t to) {
        std::int64_t before = frames.load();
        while (to > before)
            if (frames.compare_exchange_weak(before, to)) {
                std::lock_guard guard(lock);
                changed.notify_all();
                return;
            }
    }
    void finish(std::int64_t frames) {
        {
            std::lock_guard guard(lock);
            counted.store(frames);
            done.store(true);
        }
        changed.notify_all();
    }
    void waitForEnd() {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return done.load(); });
    }
    // The count has ended or the movie is gone (stopping).
    void waitForEndOrStop() {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return done.load() || stop.load(); });
    }
    void stopCount() {
        {
            std::lock_guard guard(lock);
            stop.store(true);
        }
        changed.notify_all();
    }
    // Waits until frame index is known to be there or the count has ended: true for the first.
    bool knows(std::int64_t index) {
        if (index < known()) return true;
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return index < known() || done.load(); });
        return index < known();
    }
};

// Decodes one movie's video stream from its start, or from a seek point. Once the movie is loaded
// its reader belongs to the movie's worker, whose decoding thread reopens it (rewind) or seeks it
// and whose converting thread converts the frames it holds.
class VideoReader : public KitMovieFrameSource {
public:
    // count tells the reader which frame is the movie's last, once it has ended.
    explicit VideoReader(std::shared_ptr<FrameCount> count) : count_(std::move(count)) {}
    ~VideoReader() override {
        abandonOpener();
        if (pool_) codec_->freeFramePool(pool_);
    }
    bool open(const std::string& path) {
        path_ = path;
        codec_ = kitMovieCodec();
        if (codec_) pool_ = codec_->makeFramePool(nullptr);
        {
            // The opening starts the decoder's threads, which take the opening thread's policy.
            const KitBesideTheGameWhile besideTheGame;
            current_ = OpenVideo::open(path, nullptr, pool_, 0);
        }
        if (current_.codec) scaler_ = std::make_shared<MovieScaler>(current_.codec);
        if (!current_.video) return false;
        if (const int again = current_.file->reopen()) walked_ = std::make_unique<MovieFile>(again);
        stated_ = format();
        seekable_ = current_.codec->videoSeekPoints(current_.video, nullptr, 0) >= 0;
        return true;
    }
    // Another handle on the file the load checked, for the frame count; 0 without one.
    int reopenWalked() const { return walked_ ? walked_->reopen() : 0; }
    void prepareToConvert(int width, int height) override { scaler_->prepare(stated_, width, height); }
    KitMovieVideoFormat format() const { return current_.codec->videoFormat(current_.video); }
    bool maySound() const { return current_.codec->maySound(current_.video); }
    bool next() override {
        if (!startFrames_.empty()) {
            given_ = std::move(startFrames_.front());
            startFrames_.pop_front();
            ++at_;
            if (count_) count_->raise(count_->decoded, at_ + 1);
            return true;
        }
        given_.reset();
        if (!current_.video) return false;
        // Memory that ran out on the way is no end of the movie: the worker opens it again and
        // makes the frame afresh when it is next asked for.
        const int got = current_.codec->nextVideoFrame(current_.video);
        if (got < 0) throw std::bad_alloc();
        if (got == 0) {
            decoderDone();
            return false;
        }
        if (count_) ++count_->decodes;
        // The load's decoder settled its threads by its first frame: the movie's later openings
        // (each loop) take as many from their first packet. The size that frame decoded at, not
        // the one its container states, tells whether a way back may open beside it.
        if (threads_ == 0) threads_ = current_.codec->videoThreads(current_.video);
        if (at_ < 0) {
            const KitMovieVideoFormat decoded = format();
            oneDecoder_ = std::int64_t{decoded.width} * decoded.height > kOneDecoderPixels;
        }
        ++at_;
        if (count_) count_->raise(count_->decoded, at_ + 1);
        return true;
    }
    std::unique_ptr<KitMovieHeldFrame> hold() override {
        auto frame = given_ ? std::move(given_) : holdLast(current_);
        if (count_ && count_->done.load() && at_ == count_->counted.load() - 1) decoderDone();
        return frame;
    }
    bool rewind() override {
        letGoOfDecoder();
        at_ = -1;
        given_.reset();
        startFrames_.clear();
        if (opener_.joinable()) {
            rewindCame_ = true;   // the opener hands over once it has its first frame
            opener_.join();
            current_ = std::move(prepared_);
            startFrames_ = std::move(preparedFrames_);
        }
        // Without a way back got ready (none asked for, or its opening failed part way), the
        // movie is opened here.
        if (!current_.video) current_ = OpenVideo::open(path_, walked_.get(), pool_, threads_);
        return current_.video != nullptr;
    }
    // Seeks to the last of the count's seek points at or before index, when it saves more than
    // kSeekGain frames over decoding on (or, behind the decoder, when it lies past the first frame).
    // The points are known once the count has read every packet, which takes milliseconds where
    // the frames it saves take seconds: a seek far into a movie just loaded waits for it.
    Sought seek(std::int64_t index, std::int64_t decoded, std::int64_t* next) override {
        const std::int64_t walk = index > decoded ? index - decoded : index + 1;
        if (!seekable_ || !count_ || walk <= kSeekGain) return Sought::kept;
        count_->waitForEndOrStop();
        if (!count_->done.load()) return Sought::kept;
        const std::vector<KitMovieSeekPoint>& points = count_->seekPoints;   // set before done, not after
        const auto after = std::upper_bound(points.begin(), points.end(), index,
                                            [](std::int64_t at, const KitMovieSeekPoint& point) { return at < point.frame; });
        if (after == points.begin()) return Sought::kept;
        const KitMovieSeekPoint point = *std::prev(after);
        if (index > decoded ? point.frame <= decoded + kSeekGain : point.frame <= 0) return Sought::kept;
        // The frames handed over after a rewind, and a way back got ready for a loop, follow the
        // decoder the seek replaces: they go, and a loop gets its way back ready again.
        startFrames_.clear();
        given_.reset();
        if (opener_.joinable()) {
            rewindCame_ = true;   // an opener past its gate stops at its first frame
            abandonOpener();
            preparedFrames_.clear();
            prepared_ = OpenVideo();
        }
        if (!current_.video) current_ = OpenVideo::open(path_, walked_.get(), pool_, threads_);
        if (!current_.video || !current_.codec->seekVideo(current_.video, &point)) {
            letGoOfDecoder();
            return Sought::lost;
        }
        at_ = point.frame - 1;
        *next = point.frame;
        return Sought::moved;
    }
    // Opens the movie again and decodes its first frames (the dearest to decode: a key frame,
    // with the decoder and its threads starting up) on a thread of its own while the frames
    // before the rewind play; after the rewind, next() hands those frames over at once and the
    // decoder goes on from the last of them. The frames are as many as the worker holds
    // decoded, and their buffers come from the pool the frames played meanwhile let go into.
    // Above kOneDecoderPixels the opening waits until the decoder before it has given the
    // movie's last frame and gone (or the rewind comes): the movie never has two decoders, each
    // with its threads' frames and tables, alive at once.
    // A rewind that comes while the way back is being got ready takes it as soon as it has its
    // first frame, the decoder going on from there on the decoding thread.
    // A way back whose opening fails part way (memory runs out, a frame cannot be held) is
    // dropped whole, and the rewind opens the movie itself: the frames handed over must be the
    // first ones, each once, or every later frame would be shown one place early. Without a
    // thread for it, the rewind opens the movie when it comes.
    void prepareRewind(int frames) override {
        if (opener_.joinable()) return;
        {
            std::lock_guard guard(gate_);
            decoderGone_ = !oneDecoder_ || current_.video == nullptr;
            abandoned_ = false;
        }
        rewindCame_ = false;
        try {
            if (kitMovieFaultAt(KitMovieFault::rewindThread)) throw std::system_error(EAGAIN, std::generic_category());
            opener_ = std::thread([this, frames, threads = threads_] {
                kitRunBesideTheGame();
                {
                    std::unique_lock guard(gate_);
                    gateWake_.wait(guard, [&] { return decoderGone_ || abandoned_; });
                    if (abandoned_) return;
                }
                // The decoder gone left its tables' pages free in the allocator, which keeps them
                // for its decay time (src/app/allocator.cpp), and the new decoder's threads take
                // them again: giving them back to the system first would have the first frames
                // fault them all in, which made them come tens of milliseconds late at 4K.
                try {
                    prepared_ = OpenVideo::open(path_, walked_.get(), pool_, threads);
                    while (prepared_.video && static_cast<int>(preparedFrames_.size()) < frames &&
                           (preparedFrames_.empty() || !rewindCame_)) {
                        const int got = prepared_.codec->nextVideoFrame(prepared_.video);
                        if (got < 0) throw std::bad_alloc();
                        if (got == 0) break;
                        if (count_) ++count_->decodes;
                        auto frame = kitMovieFaultAt(KitMovieFault::rewindFrame) ? nullptr : holdLast(prepared_);
                        if (!frame) throw std::bad_alloc();
                        preparedFrames_.push_back(std::move(frame));
                    }
                } catch (const std::bad_alloc&) {
                    preparedFrames_.clear();
                    prepared_.close();
                }
            });
        } catch (const std::system_error&) {
        }
    }
private:
    // The decoder has nothing more to give (the movie's last frame is held, or its end was
    // reached): when a way back waits for it to go, it goes now rather than at the rewind.
    void decoderDone() {
        if (oneDecoder_ && opener_.joinable()) letGoOfDecoder();
    }
    // Closes the decoder the frames come from, and its file, which lets a way back waiting for
    // it open.
    void letGoOfDecoder() {
        current_ = OpenVideo();
        {
            std::lock_guard guard(gate_);
            decoderGone_ = true;
        }
        gateWake_.notify_all();
    }
    // Stops a way back being got ready (waiting for it when it has begun) and drops it.
    void abandonOpener() {
        {
            std::lock_guard guard(gate_);
            abandoned_ = true;
        }
        gateWake_.notify_all();
        if (opener_.joinable()) opener_.join();
    }
    std::unique_ptr<KitMovieHeldFrame> holdLast(const OpenVideo& video) const {
        if (!video.video) return nullptr;
        KitMovieFrame* frame = video.codec->holdVideoFrame(video.video);
        if (!frame) return nullptr;
        const KitMovieVideoFormat decoded = video.codec->videoFormat(video.video);
        return std::make_unique<HeldVideoFrame>(video.codec, frame, scaler_, decoded.width, decoded.height);
    }

    std::string path_;
    std::unique_ptr<MovieFile> walked_;   // the file the load checked, kept open for the openings after it
    std::shared_ptr<FrameCount> count_;
    KitMovieVideoFormat stated_;   // as the container states it, for getting the converting ready
    int threads_ = 0;           // the decoder's threads, once its first frame has settled them
    bool oneDecoder_ = false;   // a way back opens only once the decoder before it has gone
    bool seekable_ = false;     // the module may find seek points in the stream
    std::int64_t at_ = -1;   // the frame next() gave last since the movie was opened
    // The buffers of the frames every opening decodes: after the first time round, a loop
    // neither maps nor clears memory for its frames.
    const KitMovieCodec* codec_ = nullptr;
    KitMovieFramePool* pool_ = nullptr;
    OpenVideo current_;
    // The first frames decoded ahead with current_ (a prepared rewind), which next() gives out
    // before it decodes again; given_ is the one it gave last, until it is held.
    std::deque<std::unique_ptr<KitMovieHeldFrame>> startFrames_;
    std::unique_ptr<KitMovieHeldFrame> given_;
    std::thread opener_;   // opening prepared_ and decoding its first frames
    std::mutex gate_;      // decoderGone_ and abandoned_, which the opener waits on
    std::condition_variable gateWake_;
    bool decoderGone_ = false;
    bool abandoned_ = false;
    std::atomic<bool> rewindCame_{false};   // the rewind waits for the opener: it stops at its first frame
    OpenVideo prepared_;
    std::deque<std::unique_ptr<KitMovieHeldFrame>> preparedFrames_;
    std::shared_ptr<MovieScaler> scaler_;
};

// Counts whose threads have not been joined yet: a movie deleted meanwhile never waits for its
// count, which is joined once it has ended (at the next load) or when the kit ends.
struct RunningCounts {
    std::mutex lock;
    std::vector<std::shared_ptr<FrameCount>> counts;

    ~RunningCounts() { joinAll(); }
    void joinAll() { join([](const FrameCount&) { return true; }); }
    void joinEnded() { join([](const FrameCount& count) { return count.done.load(); }); }
    template <class Ended>
    void join(Ended ended) {
        std::vector<std::shared_ptr<FrameCount>> joined;
        {
            std::lock_guard guard(lock);
            const auto split = std::stable_partition(counts.begin(), counts.end(),
                                                     [&](const auto& count) { return !ended(*count); });
            joined.assign(std::make_move_iterator(split), std::make_move_iterator(counts.end()));
            counts.erase(split, counts.end());
        }
        for (auto& count : joined) count->thread.join();
    }
};

RunningCounts& runningCounts() {
    static RunningCounts counts;
    return counts;
}

struct KitMovie {
    std::string path;
    std::int64_t frameUs = 1;
    std::unique_ptr<KitMovieWorker> worker;   // owns the movie's reader from the load on
    std::shared_ptr<FrameCount> count;
    std::int64_t decodedIndex = -1;   // frame a reader of its own would stand on
    std::int64_t shownIndex = -1;     // frame in the image's pixels
    bool playing = false;
    bool looping = false;
    double rate = 1.0;
    int volume = 10000;
    int soundVoice = 0;               // the sound track's voice; 0 without one
    std::int64_t basePositionUs = 0;
    std::int64_t startClockUs = 0;

    KitMovie() = default;
    KitMovie(KitMovie&&) = default;
    // A movie deleted while its frames are counted stops its count: nothing waits for the rest.
    ~KitMovie() {
        if (count) count->stopCount();
    }

    // The movie's frames, waiting for the count when it has not ended yet.
    std::int64_t frameCount() {
        if (frameCount_ == 0) {
            count->waitForEnd();
            noteCount();
        }
        return frameCount_;
    }
    // Takes the count once it has ended, and tells the worker where the frames stop.
    void noteCount() {
        if (frameCount_ != 0 || !count->done.load()) return;
        frameCount_ = std::max<std::int64_t>(count->counted.load(), 1);
        worker->setLastIndex(frameCount_ - 1);
    }
    // Length known to be reached by the movie, without waiting for its count.
    std::int64_t knownLengthUs() const { return (frameCount_ != 0 ? frameCount_ : count->known()) * frameUs; }
    std::int64_t lengthUs() { return frameCount() * frameUs; }
    std::int64_t rawPositionUs() const {
        if (!playing) return basePositionUs;
        return basePositionUs + static_cast<std::int64_t>(static_cast<double>(kitGetTimeUs() - startClockUs) * rate);
    }
    // Whether the movie reaches past us, as far as is known without its count: one past the
    // frames known waits for the decoder to give the frame us falls in, or for the count to end.
    bool knownToReach(std::int64_t us) {
        return us < knownLengthUs() || (frameCount_ == 0 && count->knows(us / frameUs));
    }
    // A position before the known length is the same whatever the movie's length and looping.
    std::int64_t positionUs() {
        const std::int64_t raw = rawPositionUs();
        if (knownToReach(raw)) return raw;
        if (lengthUs() <= 0) return 0;
        return looping ? raw % lengthUs() : std::min(raw, lengthUs());
    }
    bool beforeTheEnd() {
        const std::int64_t raw = rawPositionUs();
        return knownToReach(raw) || raw < lengthUs();
    }
    // Fixes the running position as the new base (before a change of state).
    void settle() {
        basePositionUs = positionUs();
        startClockUs = kitGetTimeUs();
    }
    void setLooping(bool loop) {
        looping = loop;
        if (worker) worker->setLooping(loop);
    }
    // A paused movie keeps the frames its worker made ahead: started again, it goes on from them.
    void setPlaying(bool play) { playing = play; }

private:
    std::int64_t frameCount_ = 0;   // 0 until the count has ended
};

// The sound track follows the pictures' clock: whenever the movie starts, pauses, seeks,
// changes rate or looping, the sound is placed at the movie's position again.
void syncSound(KitMovie& movie) {
    if (movie.soundVoice == 0) return;
    if (movie.playing && (movie.looping || movie.beforeTheEnd()))
        kitPlayMovieVoice(movie.soundVoice, movie.positionUs() / 1000, movie.rate, movie.looping);
    else
        kitStopMovieVoice(movie.soundVoice);
}

std::map<int, KitMovie>& movies() {
    // The stopped workers' list is made first so that it outlives the table, whose movies stop
    // their workers into it as the program ends.
    static const bool workersFirst = (kitFinishMovieWorkers(), true);
    static std::map<int, KitMovie> table;
    (void)workersFirst;
    return table;
}

KitMovie* findMovie(int image) {
    auto& table = movies();
    const auto found = table.find(image);
    if (found == table.end()) return nullptr;
    if (!kitFindImage(image)) {
        kitDeleteMovieVoice(found->second.soundVoice);
        table.erase(found);
        return nullptr;
    }
    found->second.noteCount();
    return &found->second;
}

// Frame index from the worker into out. decodedIndex follows where a reader of the movie's own
// would stand (decoding forward, from the first frame again for one behind it), so that the
// same calls show the same pixels and give the same results whatever the worker made ahead.
bool takeFrame(KitMovie& movie, std::int64_t index, KitSurface& out) {
    if (index < movie.decodedIndex) movie.decodedIndex = -1;
    if (index == movie.decodedIndex) return true;
    KitMovieWorker::Frame frame = movie.worker->take(index, out.width, out.height);
    // A frame the worker failed to make is asked for again at the next update.
    movie.decodedIndex = frame.failed ? -1 : frame.reached;
    const bool shown = frame.converted && out.pixels.exchange(frame.pixels);
    movie.worker->giveBack(std::move(frame.pixels));
    return shown;
}

std::size_t framePixels(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Counts the frames of the movie at path by its packets (demuxing only, on an opening of its
// own), on a thread of its own; at least the one frame the load decoded.
void countInto(FrameCount& count, int handle, const std::string& path) {
    std::int64_t frames = 0;
    if (count.stop.load()) {
        kitCloseFile(handle);
        count.finish(1);
        return;
    }
    try {
        const OpenVideo opened = OpenVideo::openPackets(handle, path);
        // In steps of a few frames, so that the frames counted so far answer for the positions
        // before them: a movie that starts as it loads asks for its second frame a frame's time
        // later, and would wait for the whole count if its steps were longer than the movie.
        constexpr std::int64_t kStep = 8;
        while (opened.video && frames < kMaxFrames && !count.stop.load()) {
            const std::int64_t more = opened.codec->countVideoFrames(opened.video, std::min(kStep, kMaxFrames - frames));
            frames += more;
            count.raise(count.counted, frames);
            if (more < kStep) break;
        }
        if (opened.video && !count.stop.load()) {
            const std::int64_t points = opened.codec->videoSeekPoints(opened.video, nullptr, 0);
            if (points > 0) {
                std::vector<KitMovieSeekPoint> found(static_cast<std::size_t>(points));
                opened.codec->videoSeekPoints(opened.video, found.data(), points);
                std::lock_guard guard(count.lock);
                count.seekPoints = std::move(found);
            }
        }
    } catch (const std::bad_alloc&) {
        // Memory ran out: the frames counted so far are all the movie is known to have.
    }
    count.finish(std::max<std::int64_t>(frames, 1));   // the load decoded one
}

// Counts held back by a test (kitHoldMovieCounts).
struct HeldCounts {
    std::mutex lock;
    std::condition_variable released;
    bool held = false;
    bool waitedOut = false;

    void waitIfHeld() {
        std::unique_lock guard(lock);
        if (!released.wait_for(guard, std::chrono::seconds(10), [&] { return !held; })) waitedOut = true;
    }
};

HeldCounts& heldCounts() {
    // Never destroyed: a count's thread may start as the program ends.
    static HeldCounts* counts = new HeldCounts;
    return *counts;
}

// handle: one on the file the load checked, which the count takes over (0: none).
void countFrames(const std::shared_ptr<FrameCount>& count, int handle, const std::string& path) {
    RunningCounts& running = runningCounts();
    running.joinEnded();
    try {
        count->thread = std::thread([count = count.get(), handle, path] {
            heldCounts().waitIfHeld();
            countInto(*count, handle, path);
        });
        kitRunBesideTheGame(count->thread);   // from before its first step: the load does not wait for it
    } catch (const std::system_error&) {
        // No thread to be had: the frames are counted here, as they were before the threads.
        countInto(*count, handle, path);
        return;
    }
    std::lock_guard guard(running.lock);
    running.counts.push_back(count);
}

}  // namespace

// Loading rule: the game's thread opens the movie's container, which gives the frame length the
// caller needs at once, and waits for the first frame, which tells a movie that shows from one
// that does not and gives the picture its size (the size the frames decode at, whatever the
// container states). The opening also makes the decoder, whose threads it starts (media_input.h
// says why on the game's thread). The worker decodes that frame meanwhile, on a thread that runs
// beside the game's, while its converting thread gets ready to convert it and the game's thread
// opens the sound track, when the movie may have one.
// The frames are counted after the load, on a thread of their own: until the count ends, the
// positions before the frames known to be there (FrameCount) need no count.
int kitLoadMovieImage(std::string_view path) {
    KitMovie movie;
    movie.path = std::string(path);
    movie.count = std::make_shared<FrameCount>();
    auto reader = std::make_unique<VideoReader>(movie.count);
    if (!reader->open(movie.path)) return -1;
    const KitMovieVideoFormat format = reader->format();
    movie.frameUs = format.frameUs;
    // A container stating a size no image may have is damaged. Otherwise the picture is as large
    // as the first frame decodes: the size stated is what the converting is got ready for
    // meanwhile, and nothing more (a stream's own headers decide its frames' size).
    if (movie.frameUs <= 0 ||
        !kitImageSizeAllowed(static_cast<std::uint64_t>(format.width), static_cast<std::uint64_t>(format.height)))
        return -1;
    // The sound track is read as it plays, through a handle of its own on the file the load
    // checked (or, for a file inside an archive, which gives none, the name opened again). A
    // movie whose container lists no sound stream gets none.
    const int soundFile = reader->maySound() ? reader->reopenWalked() : -1;
    MovieFile countFile(reader->reopenWalked());   // handed to the count once the movie has loaded
    movie.worker = std::make_unique<KitMovieWorker>(std::move(reader), -1, KitMovieWorker::kLastUnknown,
                                                    format.width, format.height);
    int soundVoice = 0;
    if (soundFile >= 0)
        if (const int file = soundFile != 0 ? soundFile : kitOpenFile(movie.path)) soundVoice = kitCreateMovieVoice(file);
    // The first frame's block becomes the image's pixels: no block is made for a movie before
    // a frame of it has converted (a damaged header can claim a frame of a hundred megabytes).
    KitMovieWorker::Frame frame = movie.worker->take(0, 0, 0);   // at the size it decoded at
    movie.worker->giveBack({});   // sets the worker going on the frames after it
    const int width = frame.width, height = frame.height;
    // The second frame is due a frame's time after the movie starts, which a game does as it
    // loads it: the load also waits for it to be decoded (the decoder's threads mostly have it
    // by the time the first has converted), which leaves only its converting for that time.
    // Above 2560 x 1440 it waits for the third as well: such a movie's first frame decodes on
    // one thread, and the frame threads its decoder is then made again with start the stream
    // over, so the frames after the first come at their steady pace only once the threads'
    // pipeline has filled, a frame or more behind the clock.
    const bool large = std::int64_t{width} * height > kOneDecoderPixels;
    if (frame.converted) movie.worker->waitUntilDecoded(large ? 2 : 1);
    movie.decodedIndex = frame.reached;
    const bool shown = frame.converted &&
                       kitImageSizeAllowed(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)) &&
                       frame.pixels.size() == framePixels(width, height);
    int image = -1;
    if (shown) {
        KitSurface first;
        first.width = width;
        first.height = height;
        first.pixels = KitPixels(std::move(frame.pixels));
        image = kitAddImage(std::move(first));
    }
    if (image == -1) {
        kitDeleteMovieVoice(soundVoice);
        return -1;
    }
    movie.shownIndex = 0;
    movie.soundVoice = soundVoice;
    countFrames(movie.count, countFile.release(), movie.path);
    kitFindImage(image)->movieOwner = image;
    movies().emplace(image, std::move(movie));
    return image;
}

void kitForgetMovie(int image) {
    const auto found = movies().find(image);
    if (found == movies().end()) return;
    kitDeleteMovieVoice(found->second.soundVoice);
    movies().erase(found);
}

void kitFinishMovieCounts() { runningCounts().joinAll(); }

void kitHoldMovieCounts() {
    HeldCounts& counts = heldCounts();
    std::lock_guard guard(counts.lock);
    counts.held = true;
    counts.waitedOut = false;
}

bool kitReleaseMovieCounts() {
    HeldCounts& counts = heldCounts();
    bool waitedOut = false;
    {
        std::lock_guard guard(counts.lock);
        counts.held = false;
        waitedOut = counts.waitedOut;
    }
    counts.released.notify_all();
    return !waitedOut;
}

void kitForgetAllMovies() {
    for (const auto& [image, movie] : movies()) kitDeleteMovieVoice(movie.soundVoice);
    movies().clear();
}

int kitUpdateMovieFrame(int image) {
    KitMovie* movie = findMovie(image);
    if (!movie) return -1;
    const std::int64_t positionUs = movie->positionUs();
    const std::int64_t index = positionUs < movie->knownLengthUs()
                                   ? positionUs / movie->frameUs
                                   : std::min(positionUs / movie->frameUs, movie->frameCount() - 1);
    if (index == movie->shownIndex) return 0;
    KitImage* target = kitFindImage(image);
    if (!target || !target->pixels) return -1;
    if (!takeFrame(*movie, index, *target->pixels)) return -1;
    movie->shownIndex = index;
    return 0;
}

int kitStartMoviePlayback(int image, int, int) {
    KitMovie* movie = findMovie(image);
    if (!movie) return -1;
    if (!movie->playing) {
        movie->startClockUs = kitGetTimeUs();
        movie->setPlaying(true);
        syncSound(*movie);
    }
    return 0;
}

int kitPauseMoviePlayback(int image) {
    KitMovie* movie = findMovie(image);
    if (!movie) return -1;
    movie->settle();
    movie->setPlaying(false);
    syncSound(*movie);
    return 0;
}

int kitSeekMoviePlayback(int image, int milliseconds) {
    KitMovie* movie = findMovie(image);
    if (!movie) return -1;
    const std::int64_t us = std::max<std::int64_t>(std::int64_t{milliseconds} * 1000, 0);
    movie->basePositionUs = movie->knownToReach(us) ? us : std::min(us, movie->lengthUs());
    movie->startClockUs = kitGetTimeUs();
    syncSound(*movie);
    return 0;
}

int kitSetMoviePlaybackRate(int image, double rate) {
    KitMovie* movie = findMovie(image);
    if (!movie || !(rate > 0)) return -1;
    movie->settle();
    movie->rate = rate;
    syncSound(*movie);
    return 0;
}

int kitSetMoviePlaybackVolume(int image, int volume) {
    KitMovie* movie = findMovie(image);
    if (!movie) return -1;
    movie->volume = std::clamp(volume, 0, 10000);
    kitSetMovieVoiceVolume(movie->soundVoice, movie->volume);
    return 0;
}

int kitGetMoviePlaybackVolume(int image) {
    const KitMovie* movie = findMovie(image);
    return movie ? movie->volume : -1;
}

int kitGetMoviePlaybackTime(int image) {
    const std::int64_t us = kitGetMoviePlaybackTimeUs(image);
    return us < 0 ? -1 : static_cast<int>(us / 1000);
}

std::int64_t kitGetMoviePlaybackTimeUs(int image) {
    KitMovie* movie = findMovie(image);
    return movie ? movie->positionUs() : -1;
}

int kitGetMoviePlaybackState(int image) {
    KitMovie* movie = findMovie(image);
    if (!movie) return -1;
    return movie->playing && (movie->looping || movie->beforeTheEnd()) ? 1 : 0;
}

int kitSetMovieLooping(int image, int loop) {
    KitMovie* movie = findMovie(image);
    if (!movie) return -1;
    movie->settle();
    movie->setLooping(loop != 0);
    syncSound(*movie);
    return 0;
}

int kitCopyMoviePlayback(int from, int to) {
    const KitMovie* source = findMovie(from);
    KitMovie* target = findMovie(to);
    if (!source || !target) return -1;
    if (source == target) return 0;
    // The clock's origin is copied, not re-read: a position taken now and set on the other
    // movie a moment later would leave it behind by that moment.
    target->basePositionUs = source->basePositionUs;
    target->startClockUs = source->startClockUs;
    target->setPlaying(source->playing);
    target->setLooping(source->looping);
    target->rate = source->rate;
    target->volume = source->volume;
    kitSetMovieVoiceVolume(target->soundVoice, target->volume);
    syncSound(*target);
    return 0;
}

int kitGetMovieFrameCount(int image) {
    KitMovie* movie = findMovie(image);
    return movie ? static_cast<int>(movie->frameCount()) : -1;
}

std::int64_t kitMovieFramesDecoded(int image) {
    const KitMovie* movie = findMovie(image);
    return movie ? movie->count->decodes.load() : -1;
}

int kitGetMovieFrameDuration(int image) {
    const KitMovie* movie = findMovie(image);
    return movie ? static_cast<int>(movie->frameUs) : -1;
}

// ".ogv", ".mp4", ".mpg" and ".avi", any case: the names games give their movies. The file's
// contents decide how it is read, so a misnamed movie in any accepted container plays too.
bool kitIsMoviePath(std::string_view path) {
    if (path.size() < 4) return false;
    std::string ext(path.substr(path.size() - 4));
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".ogv" || ext == ".mp4" || ext == ".mpg" || ext == ".avi";
}
