#include "kit/movie/movie_worker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <utility>

#include "kit/movie/movie_faults.h"

namespace {

// A movie keeps the frames after the one shown, converted and decoded, at least two whatever
// their size and at most what two budgets shared by every movie loaded give it. It keeps them
// while it is paused: a movie started again goes on from them rather than decoding again what it
// had decoded.
//
// Frames converted ahead (those being converted among them) take at most this much memory
// beside the ones shown: four frames of up to 1920 x 1080 for one movie alone, one of
// 3840 x 2160, none of the largest a movie may have (those are converted when asked for).
constexpr std::uint64_t kAheadBytes = std::uint64_t{48} << 20;
constexpr int kMaxAhead = 4;
// Frames decoded ahead of those converted take at most this many pixels (about 48 MB of the
// usual 8-bit 4:2:0 frames): eight of full HD for one movie, three of 3840 x 2160, and at
// least two of any size, so that every movie has its next two frames decoded whatever its size
// (the load of a movie above 2560 x 1440 waits for its third frame). They let the decoder run
// far ahead where it is quick, so that the frames that cost most to decode (the first ones of
// a film, the first after a loop, which reopens the movie) are ready in time.
constexpr std::uint64_t kHeldPixels = 32'000'000;
constexpr int kMaxHeld = 8;
constexpr int kLeastHeld = 2;
// A looping movie gets its way back to the first frame ready once its last frame is this many
// frames away (a second and a half at 30 frames a second), or sooner when the frames made and
// held ahead reach round the loop: reopening the movie and decoding its first frames on a busy
// machine takes longer than the few frames held ahead last. A movie above 2560 x 1440 opens its
// way back only once its decoder has given the last frame and gone (the source's prepareRewind
// waits for that), so that it never has two decoders with the tables of their threads at once;
// asked early, it opens at that moment rather than when the frames ahead reach round the loop.
constexpr std::int64_t kRewindLeadFrames = 45;
constexpr std::size_t kEarlyBlockPixels = 2560 * 1440;   // prepareFirstConversion
// A frame waited for this many frames beyond the one being decoded is left for a seek of its own
// (KitMovieFrameSource::seek), which may reach it from a key frame nearer to it.
constexpr std::int64_t kSeekFrames = 16;
// The frames a movie's load waits for to have decoded, at most (the first two, or three above
// 2560 x 1440).
constexpr std::int64_t kLoadFrames = 3;

// Movies loaded, among which the two budgets above are shared: a game that shows several movie
// pictures at once holds what one would, each keeping fewer frames ahead.
std::atomic<int> moviesSharing{0};

// Times the threads of every worker came back from waiting (kitMovieWorkerWakes).
std::atomic<std::uint64_t> allWakes{0};

// The frames of sizeEach (in the budget's unit) that a movie's share of budget holds: at most
// limit, and at least least.
int shareOf(std::uint64_t budget, std::uint64_t sizeEach, int least, int limit) {
    const auto movies = static_cast<std::uint64_t>(std::max(moviesSharing.load(std::memory_order_relaxed), 1));
    const std::uint64_t frames = budget / movies / std::max<std::uint64_t>(sizeEach, 1);
    return static_cast<int>(
        std::clamp<std::uint64_t>(frames, static_cast<std::uint64_t>(least), static_cast<std::uint64_t>(limit)));
}

// How long the game's thread spins for the worker's lock before it sleeps on it. The worker's
// threads hold the lock for microseconds at a time, but a thread that sleeps on a lock while
// the worker's threads keep every processor busy is woken only when one of them ends its turn,
// milliseconds later: so the game's thread tries again and again for a moment first.
constexpr auto kSpinFor = std::chrono::microseconds(200);

std::unique_lock<std::mutex> lockForTheGame(std::mutex& mutex) {
    std::unique_lock guard(mutex, std::try_to_lock);
    if (guard.owns_lock()) return guard;
    const auto until = std::chrono::steady_clock::now() + kSpinFor;
    do {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (guard.try_lock()) return guard;
    } while (std::chrono::steady_clock::now() < until);
    guard.lock();
    return guard;
}

std::size_t pixelCount(int width, int height) {
    return width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
}

}  // namespace

struct KitMovieWorkerState {
    std::mutex lock;
    std::condition_variable wake;          // the decoding thread: something to decode, or stop
    std::condition_variable convertWake;   // the converting thread: a frame to convert, or stop
    std::condition_variable done;          // the caller: a frame was made
    std::thread thread;      // decodes; joins the converting thread when it ends
    std::thread converter;   // converts
    std::atomic<bool> finished{false};
    // Times either thread came back from waiting (for tests).
    std::atomic<std::uint64_t> wakes{0};

    // Set by the caller, under the lock.
    bool stop = false;
    bool looping = false;
    std::int64_t wanted = -1;   // the frame the caller waits for; -1 none
    std::int64_t taken = 0;     // the frame handed over last (or shown at the start)
    int width = 0, height = 0;
    // The size is settled: a take asked for one, or the first frame decoded set it (sizeFrames).
    bool sizeSettled = false;
    std::int64_t lastIndex = 0;
    // Set with the size the frames are expected at, and again when the first frame sets it: the
    // frames made and held ahead for a movie alone.
    int aheadLimit = 0;
    int heldLimit = kLeastHeld;
    std::uint64_t sourcePixels = 1;
    // Frames made at width x height, decoded at as many pixels, with the limits above for them.
    void sizeFrames(int w, int h) {
        width = w;
        height = h;
        const std::uint64_t pixels = std::max<std::uint64_t>(pixelCount(w, h), 1);
        aheadLimit = static_cast<int>(std::min<std::uint64_t>(kAheadBytes / (pixels * 4), kMaxAhead));
        heldLimit = static_cast<int>(std::clamp<std::uint64_t>(kHeldPixels / pixels, kLeastHeld, kMaxHeld));
        sourcePixels = pixels;
    }
    // The frames made and held ahead now, the movies loaded sharing the budgets.
    int aheadNow() const { return shareOf(kAheadBytes, pixelCount(width, height) * 4, std::min(aheadLimit, 1), aheadLimit); }
    int heldNow() const { return shareOf(kHeldPixels, sourcePixels, kLeastHeld, heldLimit); }

    // Set by the thread, under the lock.
    std::int64_t end = std::numeric_limits<std::int64_t>::max();   // the last frame there is, once found
    bool broken = false;   // the movie no longer opens
    // Memory ran out on the way to a frame: nothing more is made until the caller asks again
    // (take clears it), so a worker short of memory never spins on its failure.
    bool failed = false;
    struct Made {
        std::int64_t index;
        int width, height;
        bool converted;
        KitPixels::Storage pixels;
    };
    std::deque<Made> made;
    struct Held {
        std::int64_t index;
        std::unique_ptr<KitMovieHeldFrame> frame;
    };
    std::deque<Held> held;   // decoded, for the converting thread
    // Set by the converting thread, under the lock: the frame it converts and at what size.
    std::int64_t converting = -1;
    int convertingWidth = 0, convertingHeight = 0;
    std::vector<KitPixels::Storage> spare;
    // A frame's block was handed to the caller, whose block shown until then comes back with
    // giveBack: the block the next frame ahead is converted into.
    bool blockOut = false;
    std::vector<KitPixels::Storage> unkept;   // blocks no longer wanted, let go by the decoding thread
    // A thread asleep for room to work in (set as it falls asleep, cleared by whoever wakes it).
    bool decoderWaits = false;
    bool converterWaits = false;

    // The decoding thread's own.
    std::unique_ptr<KitMovieFrameSource> source;
    std::int64_t decoded = -1;
    bool reopen = false;           // a decode failed part way: the next decode starts afresh
    bool rewindAhead = false;      // an upcoming frame lies behind the decoder (a loop comes round)
    bool rewindPrepared = false;   // the source was asked to get its next rewind ready (under the lock)

    // The frame after index in the order it is shown, or -1 when none follows.
    std::int64_t following(std::int64_t index) const {
        if (index < std::min(lastIndex, end)) return index + 1;
        return looping ? 0 : -1;
    }
    bool fits(const Made& m) const { return m.width == width && m.height == height; }
    // Made, held or being converted, at the size asked for now.
    bool inHand(std::int64_t index) const {
        return std::any_of(made.begin(), made.end(), [&](const Made& m) { return m.index == index && fits(m); }) ||
               std::any_of(held.begin(), held.end(), [&](const Held& h) { return h.index == index; }) ||
               (converting == index && convertingWidth == width && convertingHeight == height);
    }

    // The frames wanted next in order, at most limit of them after the one waited for: the one
    // waited for, then those after the frame taken last (or waited for).
    int upcoming(std::int64_t* sequence, int limit) const {
        int count = 0;
        const int room = limit + (wanted >= 0 ? 1 : 0);
        std::int64_t at = wanted > end ? -1 : wanted >= 0 ? wanted : following(taken);
        for (; count < room && at >= 0; at = following(at)) {
            if (std::find(sequence, sequence + count, at) != sequence + count) break;   // a short loop
            sequence[count++] = at;
        }
        return count;
    }
    // How many of the upcoming frames are converted ahead.
    int convertedWindow(int count) const { return std::min(count, aheadNow() + (wanted >= 0 ? 1 : 0)); }

    // Lets go the frames made or held that are no longer upcoming (made ones back to the spare
    // blocks), and notes whether an upcoming frame lies behind the decoder.
    void dropUnwanted() {
        std::int64_t sequence[kMaxAhead + kMaxHeld + 1];
        const int count = upcoming(sequence, aheadNow() + heldNow());
        const int window = convertedWindow(count);
        const auto among = [&](std::int64_t index, int n) { return std::find(sequence, sequence + n, index) != sequence + n; };
        for (auto it = made.begin(); it != made.end();) {
            if (fits(*it) && among(it->index, window)) {
                ++it;
                continue;
            }
            keepSpare(it->pixels);
            if (!it->pixels.empty()) unkept.push_back(std::move(it->pixels));
            it = made.erase(it);
        }
        std::erase_if(held, [&](const Held& h) { return !among(h.index, count); });
        rewindAhead = looping && std::any_of(sequence, sequence + count,
                                             [&](std::int64_t index) { return index <= decoded && !inHand(index); });
    }
    // Whether a looping movie's way back is to be got ready now: its last frame is near, or the
    // frames ahead reach round the loop.
    bool rewindDue() const {
        const std::int64_t last = std::min(lastIndex, end);
        return looping && !rewindPrepared &&
               (rewindAhead || (last != KitMovieWorker::kLastUnknown && last - taken <= kRewindLeadFrames));
    }
    // The next frame to decode: the first upcoming one not in hand. Those converted ahead are
    // decoded whenever they are missing, the ones after them while there is room to hold them.
    // -1 when there is nothing to decode.
    std::int64_t nextToMake() const {
        if (broken || failed) return -1;
        std::int64_t sequence[kMaxAhead + kMaxHeld + 1];
        const int heldRoom = heldNow();
        const int count = upcoming(sequence, aheadNow() + heldRoom);
        const int window = convertedWindow(count);
        for (int i = 0; i < count; ++i) {
            if (inHand(sequence[i])) continue;
            return i < window || held.size() < static_cast<std::size_t>(heldRoom) ? sequence[i] : -1;
        }
        return -1;
    }

    // Blocks beside the one shown. A movie that makes one frame ahead (the largest frames, or a
    // share of the budget that small) converts it into the block the caller gives back, which
    // leaves a frame's time for it; more frames ahead keep one block over, so that the next
    // frame converts while those made wait.
    std::size_t blocksAhead() const {
        const int ahead = aheadNow();
        return static_cast<std::size_t>(ahead <= 1 ? 1 : ahead + 1);
    }
    // The held frame to convert next: the first upcoming one among those converted ahead; -1
    // when none is held, or after a failure until the caller asks again. A frame ahead of the
    // one waited for is converted only into a block at hand (a spare one, or one the frames
    // made ahead leave room for), never into one made while the block the caller lets go is on
    // its way back.
    int nextToConvert() const {
        if (failed) return -1;
        std::int64_t sequence[kMaxAhead + 1];
        const int window = convertedWindow(upcoming(sequence, aheadNow()));
        const bool blockAtHand = !spare.empty() || made.size() + (blockOut ? 1 : 0) < blocksAhead();
        for (int i = 0; i < window; ++i) {
            if (!blockAtHand && sequence[i] != wanted) continue;
            const auto found = std::find_if(held.begin(), held.end(), [&](const Held& h) { return h.index == sequence[i]; });
            if (found != held.end()) return static_cast<int>(found - held.begin());
        }
        return -1;
    }

    // Keeps pixels (taking them) as a spare block when they fit the size asked for and there is
    // room: the blocks of frames made ahead, the one being converted and the spare ones are at
    // most blocksAhead(), beside the one shown. Otherwise they stay the caller's, to be let go
    // outside the lock.
    void keepSpare(KitPixels::Storage& pixels) {
        const std::size_t blocks = spare.size() + made.size() + (converting >= 0 ? 1 : 0);
        if (pixels.size() == pixelCount(width, height) && blocks < blocksAhead()) spare.push_back(std::move(pixels));
    }
    // A failure on the way to a frame (the lock held).
    void fail() {
        failed = true;
        done.notify_all();
    }

    // After a change the caller made (the frame wanted, the looping, the last frame), both
    // threads look again at what they have to do (the lock held).
    void wakeBoth() {
        decoderWaits = converterWaits = false;
        wake.notify_one();
        convertWake.notify_one();
    }
    // Wakes a thread asleep for room once room for several frames has come, not for each
    // frame: a thread woken on another processor stops the waker there while the processor is
    // signalled, which under a hypervisor now and then takes milliseconds, and the game's thread
    // would pay it every frame of every movie. The converting thread is woken once the frames
    // converted ahead are down to half (the game's thread, handing back a block), the decoding
    // one once those decoded for converting are (the converting thread, taking one): both then
    // fill up again in one go, the half still in hand covering the time that takes.
    void wakeForRoom() {
        if (converterWaits && made.size() * 2 <= static_cast<std::size_t>(aheadNow()) && nextToConvert() >= 0) {
            converterWaits = false;
            convertWake.notify_one();
        }
        if (decoderWaits && ((held.size() * 2 <= static_cast<std::size_t>(heldNow()) && nextToMake() >= 0) || rewindDue())) {
            decoderWaits = false;
            wake.notify_one();
        }
    }
    // Waits on woken until ready(), noting in waits that the thread sleeps.
    template <class Ready>
    void waitUntil(std::condition_variable& woken, bool& waits, std::unique_lock<std::mutex>& guard, Ready ready) {
        while (!ready()) {
            waits = true;
            woken.wait(guard);
            ++wakes;
            allWakes.fetch_add(1, std::memory_order_relaxed);
        }
        waits = false;
    }

    void run();
    void convertFrames();
    void prepareFirstConversion(std::unique_lock<std::mutex>& guard);
    // The source, for its one call on the converting thread (prepareToConvert).
    KitMovieFrameSource* converterSource = nullptr;
    enum class Decoded { reached, ranOut, dropped, stopped };
    // Decodes up to index, or to another frame waited for meanwhile that still lies ahead
    // (index then names it). Dropped when the frame waited for meanwhile lies behind.
    Decoded decodeTo(std::int64_t& index);
};

namespace {

// Workers stopped whose threads have not been joined yet.
struct StoppedWorkers {
    std::mutex lock;
    std::vector<std::shared_ptr<KitMovieWorkerState>> states;

    ~StoppedWorkers() { joinAll(); }
    void joinAll() {
        std::vector<std::shared_ptr<KitMovieWorkerState>> all;
        {
            std::lock_guard guard(lock);
            all.swap(states);
        }
        for (auto& state : all)
            if (state->thread.joinable()) state->thread.join();
    }
    // Joins the threads that have ended; each of them has at most its last steps left.
    void joinEnded() {
        std::vector<std::shared_ptr<KitMovieWorkerState>> ended;
        {
            std::lock_guard guard(lock);
            const auto split = std::stable_partition(states.begin(), states.end(),
                                                     [](const auto& state) { return !state->finished.load(); });
            ended.assign(std::make_move_iterator(split), std::make_move_iterator(states.end()));
            states.erase(split, states.end());
        }
        for (auto& state : ended)
            if (state->thread.joinable()) state->thread.join();
    }
};

StoppedWorkers& stoppedWorkers() {
    static StoppedWorkers workers;
    return workers;
}

}  // namespace

KitMovieWorkerState::Decoded KitMovieWorkerState::decodeTo(std::int64_t& index) {
    const auto rewind = [&] {
        decoded = -1;
        {
            std::lock_guard guard(lock);
            rewindPrepared = false;
        }
        reopen = false;
        return source->rewind();
    };
    // A decode that failed part way left the decoder nowhere known: it starts afresh, and may
    // then seek like any other.
    if (reopen && !rewind()) return Decoded::ranOut;
    std::int64_t next = -1;
    switch (source->seek(index, decoded, &next)) {
        case KitMovieFrameSource::Sought::moved: {
            decoded = next - 1;
            // A way back a loop had got ready is got ready again for the place sought.
            std::lock_guard guard(lock);
            rewindPrepared = false;
            break;
        }
        case KitMovieFrameSource::Sought::lost:
            if (!rewind()) return Decoded::ranOut;
            break;
        case KitMovieFrameSource::Sought::kept:
            if (index <= decoded && !rewind()) return Decoded::ranOut;
            break;
    }
    while (decoded < index) {
        if (!source->next()) return Decoded::ranOut;
        ++decoded;
        std::lock_guard guard(lock);
        if (stop) return Decoded::stopped;
        if (wanted >= 0 && wanted != index && !inHand(wanted)) {
            // One far ahead is reached by a seek of its own rather than frame by frame.
            if (wanted < decoded || wanted > decoded + kSeekFrames) return Decoded::dropped;
            index = wanted;
        }
    }
    return Decoded::reached;
}

void KitMovieWorkerState::run() {
    kitRunBesideTheGame();
    std::unique_lock guard(lock);
    for (;;) {
        std::int64_t index = -1;
        // A looping movie gets its way back to the first frame ready as the loop comes near.
        const auto work = [&] {
            if (stop) return true;
            dropUnwanted();
            return (index = nextToMake()) >= 0 || rewindDue() || !unkept.empty();
        };
        if (!work()) waitUntil(wake, decoderWaits, guard, work);
        if (stop) break;
        const bool prepare = rewindDue();
        if (prepare) rewindPrepared = true;
        const int prepareFrames = heldNow();
        std::vector<KitPixels::Storage> letGo = std::exchange(unkept, {});
        guard.unlock();
        letGo.clear();
        if (prepare) source->prepareRewind(prepareFrames);
        if (index < 0) {
            guard.lock();
            continue;
        }
        Decoded outcome = Decoded::dropped;
        std::unique_ptr<KitMovieHeldFrame> frame;
        int decodedWidth = 0, decodedHeight = 0;
        try {
            outcome = decodeTo(index);
            if (outcome == Decoded::reached) frame = source->hold();
            if (frame && !frame->decodedSize(&decodedWidth, &decodedHeight)) decodedWidth = decodedHeight = 0;
        } catch (const std::bad_alloc&) {
            // The decoder stands somewhere on the way: the frame is made afresh when asked again.
            reopen = true;
            guard.lock();
            fail();
            continue;
        }
        guard.lock();
        if (outcome == Decoded::stopped) break;
        // The first frame decoded sets the size the frames are made at, before it is converted,
        // unless a take has asked for one.
        if (frame && !sizeSettled) {
            sizeSettled = true;
            if (decodedWidth > 0 && decodedHeight > 0) sizeFrames(decodedWidth, decodedHeight);
        }
        try {
            if (outcome == Decoded::reached && frame) {
                held.push_back({index, std::move(frame)});
                wakeForRoom();
                if (index == wanted) {
                    converterWaits = false;
                    convertWake.notify_one();
                }
                done.notify_all();   // waitUntilDecoded
                continue;
            }
            // Decoded but nothing to convert: the frame is answered as unconverted.
            if (outcome == Decoded::reached) made.push_back({index, width, height, false, {}});
        } catch (const std::bad_alloc&) {
            frame.reset();
            fail();
            continue;
        }
        if (outcome == Decoded::ranOut) {
            // The frames stop at the one the decoder stands on (none when it no longer opens).
            end = decoded;
            broken = decoded < 0;
        }
        done.notify_all();
    }
    guard.unlock();
    convertWake.notify_all();
    if (converter.joinable()) converter.join();   // none when it could not start
    guard.lock();
    made.clear();
    held.clear();
    spare.clear();
    guard.unlock();
    source.reset();
    finished = true;
}

void KitMovieWorkerState::convertFrames() {
    kitRunBesideTheGame();
    // The game's thread shows the blocks made here and lets them go: each goes back to the
    // system then, rather than into this thread's arena for good.
    kitMapPixelBlocksHere();
    std::unique_lock guard(lock);
    prepareFirstConversion(guard);
    for (;;) {
        int pick = -1;
        waitUntil(convertWake, converterWaits, guard, [&] { return stop || (pick = nextToConvert()) >= 0; });
        if (stop) break;
        Held frame = std::move(held[static_cast<std::size_t>(pick)]);
        held.erase(held.begin() + pick);
        const int w = width, h = height;
        converting = frame.index;
        convertingWidth = w;
        convertingHeight = h;
        const std::size_t count = pixelCount(w, h);
        KitPixels::Storage pixels;
        if (!spare.empty()) {
            pixels = std::move(spare.back());
            spare.pop_back();
        }
        wakeForRoom();   // room for more decoded frames
        guard.unlock();
        bool converted = false, madeBlock = true;
        try {
            if (kitMovieFaultAt(KitMovieFault::frameBlock)) throw std::bad_alloc();
            // Not cleared first (KitPixelAllocator): a frame converts into every pixel, and one
            // that does not convert is never shown.
            if (pixels.size() != count) pixels = KitPixels::Storage(count);
            converted = count > 0 && frame.frame->convert(pixels.data(), w, h);
        } catch (const std::bad_alloc&) {
            madeBlock = false;
        }
        guard.lock();
        converting = -1;
        if (stop) break;
        if (madeBlock) {
            try {
                if (kitMovieFaultAt(KitMovieFault::frameKept)) throw std::bad_alloc();
                made.push_back({frame.index, w, h, converted, std::move(pixels)});
            } catch (const std::bad_alloc&) {
                madeBlock = false;
            }
        }
        if (!madeBlock) {
            // A frame whose block could not be had, or that could not be kept among those made,
            // stays decoded, to be converted when it is asked for again rather than decoded again
            // from the first frame.
            try {
                held.push_front(std::move(frame));
            } catch (const std::bad_alloc&) {
                // Lost: the frame is decoded again when asked for.
            }
            fail();
            continue;
        }
        done.notify_all();
        // The decoded frame goes only once the frame made from it is kept, and outside the lock.
        guard.unlock();
        frame.frame.reset();
        guard.lock();
    }
}

// While the first frame decodes, the converting thread makes ready what converting the first
// frames takes: the source's scaler and, for frames of up to kEarlyBlockPixels, the blocks of
// pixels of the first two (written through, so their pages are the process's already). They
// would otherwise be made once the frames have decoded: the first while the load waits, the
// second in the frame's time it has once the movie starts. Larger blocks are made only once a
// frame has decoded, so that a damaged header claiming a huge frame costs no more before its
// first frame fails than a valid movie of 2560 x 1440 does.
void KitMovieWorkerState::prepareFirstConversion(std::unique_lock<std::mutex>& guard) {
    if (stop || converterSource == nullptr) return;
    const int w = width, h = height;
    const std::size_t count = pixelCount(w, h);
    const std::size_t blocks = count > 0 && count <= kEarlyBlockPixels ? std::min<std::size_t>(2, blocksAhead()) : 0;
    guard.unlock();
    converterSource->prepareToConvert(w, h);
    std::vector<KitPixels::Storage> made;
    try {
        while (made.size() < blocks) made.emplace_back(count);
    } catch (const std::bad_alloc&) {
        // The rest are made as the frames decode, or found short of memory then.
    }
    guard.lock();
    if (!stop)
        for (KitPixels::Storage& block : made) keepSpare(block);
    guard.unlock();
    made.clear();   // those not kept (the movie stopped or changed size meanwhile): let go outside the lock
    guard.lock();
}

KitMovieWorker::KitMovieWorker(std::unique_ptr<KitMovieFrameSource> source, std::int64_t decodedIndex,
                               std::int64_t lastIndex, int width, int height)
    : state_(std::make_shared<KitMovieWorkerState>()) {
    stoppedWorkers().joinEnded();
    KitMovieWorkerState& s = *state_;
    s.converterSource = source.get();
    s.source = std::move(source);
    s.decoded = decodedIndex;
    s.taken = decodedIndex;   // the frame after it comes first; frame 0 for a source not yet read
    s.lastIndex = lastIndex;
    s.sizeFrames(width, height);
    ++moviesSharing;
    try {
        if (kitMovieFaultAt(KitMovieFault::workerThreads)) throw std::system_error(EAGAIN, std::generic_category());
        // The decoding thread first: its first frame is what the load waits for.
        s.thread = std::thread([state = state_] { state->run(); });
        if (kitMovieFaultAt(KitMovieFault::converterThread)) throw std::system_error(EAGAIN, std::generic_category());
        s.converter = std::thread([state = state_] { state->convertFrames(); });
    } catch (const std::system_error&) {
        // No threads to be had: the movie reads as one that no longer opens (the load refuses
        // it), and whatever started stops again.
        {
            std::lock_guard guard(s.lock);
            s.stop = true;
            s.broken = true;
        }
        s.wake.notify_all();
        if (s.thread.joinable()) s.thread.join();
        s.finished = true;
    }
}

KitMovieWorker::~KitMovieWorker() {
    {
        std::lock_guard guard(state_->lock);
        state_->stop = true;
        --moviesSharing;
    }
    state_->wake.notify_all();
    state_->convertWake.notify_all();
    StoppedWorkers& stopped = stoppedWorkers();
    {
        std::lock_guard guard(stopped.lock);
        stopped.states.push_back(std::move(state_));
    }
    stopped.joinEnded();
}

KitMovieWorker::Frame KitMovieWorker::take(std::int64_t index, int width, int height) {
    KitMovieWorkerState& s = *state_;
    auto guard = lockForTheGame(s.lock);
    s.wanted = index;
    if (width > 0 && height > 0) {
        s.width = width;
        s.height = height;
        s.sizeSettled = true;
    }
    const bool hadFailed = std::exchange(s.failed, false);
    auto found = s.made.end();
    const auto answered = [&] {
        found = std::find_if(s.made.begin(), s.made.end(),
                             [&](const KitMovieWorkerState::Made& m) { return m.index == index && s.fits(m); });
        return found != s.made.end() || index > s.end || s.broken || s.failed;
    };
    // A frame made ahead is handed over without a word to the threads (giveBack tells them of
    // the room it leaves once there is room for several frames); one still to make, or a
    // failure that stopped them, wakes them.
    if (!answered() || hadFailed) {
        s.wakeBoth();
        s.done.wait(guard, answered);
    }
    Frame frame;
    if (found == s.made.end() && s.failed && !(index > s.end || s.broken)) {
        frame.failed = true;
        s.wanted = -1;
        return frame;
    }
    frame.width = s.width;
    frame.height = s.height;
    if (found != s.made.end()) {
        frame.reached = index;
        frame.converted = found->converted;
        frame.pixels = std::move(found->pixels);
        s.blockOut = !frame.pixels.empty();
        s.made.erase(found);
    } else {
        frame.reached = s.broken ? -1 : s.end;
    }
    s.taken = std::max<std::int64_t>(frame.reached, 0);
    s.wanted = -1;
    return frame;
}

void KitMovieWorker::waitUntilDecoded(std::int64_t index) {
    KitMovieWorkerState& s = *state_;
    auto guard = lockForTheGame(s.lock);
    s.done.wait(guard, [&] {
        return s.inHand(index) || index > std::min(s.end, s.lastIndex) || s.broken || s.failed;
    });
}

void KitMovieWorker::giveBack(KitPixels::Storage pixels) {
    {
        auto guard = lockForTheGame(state_->lock);
        state_->blockOut = false;
        state_->keepSpare(pixels);
        state_->wakeForRoom();
    }
    // A block not kept (the worker has enough already) is let go here, outside the lock.
}

int KitMovieWorker::aheadLimit() const {
    std::lock_guard guard(state_->lock);
    return state_->aheadLimit;
}

std::uint64_t KitMovieWorker::threadWakes() const { return state_->wakes.load(); }

bool KitMovieWorker::threadsWait() const {
    std::lock_guard guard(state_->lock);
    return state_->decoderWaits && state_->converterWaits;
}

int KitMovieWorker::framesMade() const {
    std::lock_guard guard(state_->lock);
    return static_cast<int>(state_->made.size());
}

void KitMovieWorker::setLooping(bool looping) {
    std::lock_guard guard(state_->lock);
    if (state_->looping == looping) return;
    state_->looping = looping;
    state_->wakeBoth();
}

void KitMovieWorker::setLastIndex(std::int64_t lastIndex) {
    std::lock_guard guard(state_->lock);
    state_->lastIndex = lastIndex;
    state_->wakeBoth();
}

void kitFinishMovieWorkers() { stoppedWorkers().joinAll(); }

std::uint64_t kitMovieWorkerWakes() { return allWakes.load(std::memory_order_relaxed); }

namespace {

// Linux's batch policy: the same share of the processor as any thread of the program, but a
// woken thread of it waits for the running one's turn to end instead of preempting it.
void runBesideTheGame(pthread_t thread) {
    const sched_param parameters{};
    pthread_setschedparam(thread, SCHED_BATCH, &parameters);
}

}  // namespace

void kitRunBesideTheGame() { runBesideTheGame(pthread_self()); }

void kitRunBesideTheGame(std::thread& thread) { runBesideTheGame(thread.native_handle()); }

KitBesideTheGameWhile::KitBesideTheGameWhile() {
    if (pthread_getschedparam(pthread_self(), &policy_, &parameters_) != 0) policy_ = -1;
    if (policy_ != SCHED_BATCH) runBesideTheGame(pthread_self());
}

KitBesideTheGameWhile::~KitBesideTheGameWhile() {
    if (policy_ != -1 && policy_ != SCHED_BATCH) pthread_setschedparam(pthread_self(), policy_, &parameters_);
}
