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

namespace {

// Frames made ahead (those being converted among them) take at most this much memory beside the
// ones shown, shared by every movie playing: two frames of up to 2560 x 1440 for one movie, one
// of 3840 x 2160, none of the largest a movie may have. Two are what lets a frame be converted
// while the next is decoded.
constexpr std::uint64_t kAheadBytes = std::uint64_t{48} << 20;
constexpr int kMaxAhead = 2;
// Frames decoded ahead of those converted take at most this many pixels (about 48 MB of the
// usual 8-bit 4:2:0 frames), shared likewise: eight of full HD for one movie, three of
// 3840 x 2160, at least one of any size for each. They let the decoder run far ahead where it
// is quick, so that the frames that cost most to decode (the first ones of a film, the first
// after a loop, which reopens the movie) are ready in time.
constexpr std::uint64_t kHeldPixels = 32'000'000;
constexpr int kMaxHeld = 8;
// A looping movie gets its way back to the first frame ready once its last frame is this many
// frames away (a second and a half at 30 frames a second), or sooner when the frames made and
// held ahead reach round the loop: reopening the movie and decoding its first frames on a busy
// machine takes longer than the few frames held ahead last. A movie above 2560 x 1440 opens its
// way back only once its decoder has given the last frame and gone (the source's prepareRewind
// waits for that), so that it never has two decoders with the tables of their threads at once;
// asked early, it opens at that moment rather than when the frames ahead reach round the loop.
constexpr std::int64_t kRewindLeadFrames = 45;
constexpr std::size_t kEarlyBlockPixels = 2560 * 1440;   // prepareFirstConversion
// How often the threads of a playing movie look for the room the game's takes leave, which do
// not wake them while enough frames are in hand ahead (KitMovieWorkerState::runningShort).
constexpr auto kLookAgain = std::chrono::milliseconds(8);

// Times a take or a giveBack woke a worker's threads (kitMovieHandoverWakes).
std::atomic<std::uint64_t> handoverWakes{0};

// Movies making frames ahead now (playing, or loaded and not yet started or paused), among which
// the two budgets above are shared: a game that plays several movie pictures at once holds what
// one would, each making fewer frames ahead.
std::atomic<int> playingMovies{0};

// The frames of sizeEach (in the budget's unit) that a movie's share of budget holds: at most
// limit, and at least one where limit allows any.
int shareOf(std::uint64_t budget, std::uint64_t sizeEach, int limit) {
    const auto movies = static_cast<std::uint64_t>(std::max(playingMovies.load(std::memory_order_relaxed), 1));
    const std::uint64_t frames = budget / movies / std::max<std::uint64_t>(sizeEach, 1);
    return static_cast<int>(std::clamp<std::uint64_t>(frames, static_cast<std::uint64_t>(std::min(limit, 1)),
                                                      static_cast<std::uint64_t>(limit)));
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

    // Set by the caller, under the lock.
    bool stop = false;
    bool looping = false;
    bool playing = false;
    // A movie loaded and neither started nor paused yet makes frames ahead as a playing one does:
    // a game starts the movie it loads at once, and a decoder that only begins on the frames
    // after the first when the movie starts runs behind its clock for the first frames (the first
    // frames after a key frame cost the most to decode). Pausing it lets them go.
    bool primed = true;
    bool active() const { return playing || primed; }
    bool trimmed = true;   // what was got ready for later was let go since the movie stopped
    std::int64_t wanted = -1;   // the frame the caller waits for; -1 none
    std::int64_t taken = 0;     // the frame handed over last (or shown at the start)
    int width = 0, height = 0;
    std::int64_t lastIndex = 0;
    // Set once, then read only: the frames made and held ahead for a movie that plays alone.
    int aheadLimit = 0;
    int heldLimit = 1;
    std::uint64_t sourcePixels = 1;
    // The frames made and held ahead now, the movies playing sharing the budgets.
    int aheadNow() const { return shareOf(kAheadBytes, pixelCount(width, height) * 4, aheadLimit); }
    int heldNow() const { return shareOf(kHeldPixels, sourcePixels, heldLimit); }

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

    // The decoding thread's own.
    std::unique_ptr<KitMovieFrameSource> source;
    std::int64_t decoded = -1;
    bool reopen = false;           // a decode failed part way: the next decode starts afresh
    bool rewindAhead = false;      // an upcoming frame lies behind the decoder (a loop comes round)
    bool rewindPrepared = false;   // the source was asked to get its next rewind ready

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
    // waited for, then those after the frame taken last (or waited for). A movie paused wants
    // only the frame waited for, or its first before any is taken.
    int upcoming(std::int64_t* sequence, int limit) const {
        int count = 0;
        const int ahead = active() ? limit : taken < 0 && wanted < 0 ? 1 : 0;
        const int room = ahead + (wanted >= 0 ? 1 : 0);
        std::int64_t at = wanted > end ? -1 : wanted >= 0 ? wanted : following(taken);
        for (; count < room && at >= 0; at = following(at)) {
            if (std::find(sequence, sequence + count, at) != sequence + count) break;   // a short loop
            sequence[count++] = at;
        }
        return count;
    }
    // How many of the upcoming frames are converted ahead.
    int convertedWindow(int count) const { return std::min(count, aheadNow() + (wanted >= 0 ? 1 : 0)); }

    // The next frame to decode: the first upcoming one not in hand. Those converted ahead are
    // decoded whenever they are missing, the ones after them while there is room to hold them.
    // Frames made or held that are no longer upcoming are let go (made ones back to the spare
    // blocks). -1 when there is nothing to decode.
    std::int64_t nextToMake() {
        std::int64_t sequence[kMaxAhead + kMaxHeld + 1];
        const int heldRoom = heldNow();
        const int count = upcoming(sequence, aheadNow() + heldRoom);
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
        const std::int64_t last = std::min(lastIndex, end);
        rewindAhead = looping && (std::any_of(sequence, sequence + count,
                                              [&](std::int64_t index) { return index <= decoded && !inHand(index); }) ||
                                  (last != KitMovieWorker::kLastUnknown &&
                                   last - taken <= kRewindLeadFrames));
        if (broken || failed) return -1;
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
    // when none is held. A frame ahead of the one waited for is converted only into a block at
    // hand (a spare one, or one the frames made ahead leave room for), never into one made
    // while the block the caller lets go is on its way back.
    int nextToConvert() const {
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

    // Keeps pixels (taking them) as a spare block when the movie plays, they fit the size asked
    // for and there is room: the blocks of frames made ahead, the one being converted and the
    // spare ones are at most blocksAhead(), beside the one shown. Otherwise they stay the
    // caller's, to be let go outside the lock.
    void keepSpare(KitPixels::Storage& pixels) {
        const std::size_t blocks = spare.size() + made.size() + (converting >= 0 ? 1 : 0);
        if (active() && pixels.size() == pixelCount(width, height) && blocks < blocksAhead())
            spare.push_back(std::move(pixels));
    }
    // What the caller's last change lets go (the movie stopped): the spare blocks now, the rest
    // when the decoding thread wakes.
    void letGoForLater() {
        for (auto& block : spare) unkept.push_back(std::move(block));
        spare.clear();
        trimmed = false;
    }
    // A failure on the way to a frame (the lock held).
    void fail() {
        failed = true;
        done.notify_all();
    }

    // After a change the caller made (the frame wanted, the looping, the last frame), both
    // threads look again at what they have to do.
    void wakeBoth() {
        wake.notify_one();
        convertWake.notify_one();
    }
    // Whether a frame taken (its block given back) leaves the threads short: no converted frame
    // waits for the next take, or the frames in hand ahead are down to half of what a movie
    // holds. Otherwise the caller lets them find the room at their next look (kLookAgain)
    // instead of waking them: waking a thread asleep on another processor stops the caller
    // there while the processor is signalled, which under a hypervisor now and then takes
    // milliseconds, and the game's thread would pay it every frame of every movie.
    bool runningShort() const {
        const std::size_t inHand = made.size() + held.size() + (converting >= 0 ? 1 : 0);
        return made.empty() || inHand * 2 < static_cast<std::size_t>(aheadNow() + heldNow());
    }
    // Waits on woken until ready(); the thread of a playing movie with frames still to come
    // after the one taken also looks again every kLookAgain.
    template <class Ready>
    void waitUntil(std::condition_variable& woken, std::unique_lock<std::mutex>& guard, Ready ready) {
        while (!ready()) {
            if (playing && following(taken) >= 0)
                woken.wait_for(guard, kLookAgain);
            else
                woken.wait(guard);
        }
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
    if (index <= decoded || reopen) {
        decoded = -1;
        rewindPrepared = false;
        reopen = false;
        if (!source->rewind()) return Decoded::ranOut;
    }
    while (decoded < index) {
        if (!source->next()) return Decoded::ranOut;
        ++decoded;
        std::lock_guard guard(lock);
        if (stop) return Decoded::stopped;
        if (wanted >= 0 && wanted != index && !inHand(wanted)) {
            if (wanted < decoded) return Decoded::dropped;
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
        // A playing looping movie gets its way back to the first frame ready as the loop comes
        // near (rewindAhead, kRewindLeadFrames).
        const auto prepareNow = [&] { return playing && looping && !rewindPrepared && rewindAhead; };
        const auto trimNow = [&] { return !active() && !trimmed; };
        const auto work = [&] {
            return stop || (index = nextToMake()) >= 0 || prepareNow() || trimNow() || !unkept.empty();
        };
        if (!work()) waitUntil(wake, guard, work);
        if (stop) break;
        const bool prepare = prepareNow();
        const bool trim = trimNow();
        if (trim) {
            trimmed = true;
            rewindPrepared = false;
        }
        std::vector<KitPixels::Storage> letGo = std::exchange(unkept, {});
        guard.unlock();
        letGo.clear();
        if (trim) source->trim();
        if (prepare) {
            rewindPrepared = true;
            source->prepareRewind(heldNow());
        }
        if (index < 0) {
            guard.lock();
            continue;
        }
        Decoded outcome = Decoded::dropped;
        std::unique_ptr<KitMovieHeldFrame> frame;
        try {
            outcome = decodeTo(index);
            if (outcome == Decoded::reached) frame = source->hold();
        } catch (const std::bad_alloc&) {
            // The decoder stands somewhere on the way: the frame is made afresh when asked again.
            reopen = true;
            guard.lock();
            fail();
            continue;
        }
        guard.lock();
        if (outcome == Decoded::stopped) break;
        try {
            if (outcome == Decoded::reached && frame) {
                held.push_back({index, std::move(frame)});
                convertWake.notify_one();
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
        waitUntil(convertWake, guard, [&] { return stop || (pick = nextToConvert()) >= 0; });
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
        wake.notify_one();   // room for another decoded frame
        guard.unlock();
        bool converted = false, madeBlock = true;
        try {
            if (kitMovieFaultAt(KitMovieFault::frameBlock)) throw std::bad_alloc();
            if (pixels.size() != count) pixels = KitPixels::Storage(count);
            converted = count > 0 && frame.frame->convert(pixels.data(), w, h);
        } catch (const std::bad_alloc&) {
            madeBlock = false;
        }
        frame.frame.reset();
        guard.lock();
        converting = -1;
        if (stop) break;
        if (madeBlock) {
            try {
                made.push_back({frame.index, w, h, converted, std::move(pixels)});
            } catch (const std::bad_alloc&) {
                madeBlock = false;
            }
        }
        if (!madeBlock) {
            fail();
            continue;
        }
        done.notify_all();
        wake.notify_one();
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
    const std::size_t blocks = active() && count > 0 && count <= kEarlyBlockPixels ? std::min<std::size_t>(2, blocksAhead()) : 0;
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
                               std::int64_t lastIndex, int width, int height, bool primed)
    : state_(std::make_shared<KitMovieWorkerState>()) {
    stoppedWorkers().joinEnded();
    const std::uint64_t frameBytes = std::max<std::uint64_t>(pixelCount(width, height) * 4, 1);
    aheadLimit_ = static_cast<int>(std::min<std::uint64_t>(kAheadBytes / frameBytes, kMaxAhead));
    const std::uint64_t framePixels = std::max<std::uint64_t>(pixelCount(width, height), 1);
    const int heldLimit = static_cast<int>(std::clamp<std::uint64_t>(kHeldPixels / framePixels, 1, kMaxHeld));
    KitMovieWorkerState& s = *state_;
    s.converterSource = source.get();
    s.source = std::move(source);
    s.decoded = decodedIndex;
    s.taken = decodedIndex;   // the frame after it comes first; frame 0 for a source not yet read
    s.lastIndex = lastIndex;
    s.width = width;
    s.height = height;
    s.aheadLimit = aheadLimit_;
    s.heldLimit = heldLimit;
    s.sourcePixels = framePixels;
    s.primed = primed;
    if (primed) ++playingMovies;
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
        if (state_->active()) --playingMovies;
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
    s.width = width;
    s.height = height;
    const bool hadFailed = std::exchange(s.failed, false);
    auto found = s.made.end();
    const auto answered = [&] {
        found = std::find_if(s.made.begin(), s.made.end(),
                             [&](const KitMovieWorkerState::Made& m) { return m.index == index && s.fits(m); });
        return found != s.made.end() || index > s.end || s.broken || s.failed;
    };
    // A frame made ahead is handed over without a word to the threads (giveBack tells them of
    // the room it leaves when they run short); one still to make, or a failure that stopped
    // them, wakes them.
    if (!answered() || hadFailed) {
        ++handoverWakes;
        s.wakeBoth();
        s.done.wait(guard, answered);
    }
    Frame frame;
    if (found == s.made.end() && s.failed && !(index > s.end || s.broken)) {
        frame.failed = true;
        s.wanted = -1;
        return frame;
    }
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
        return s.inHand(index) || index > std::min(s.end, s.lastIndex) || s.broken || s.failed || !s.active();
    });
}

void KitMovieWorker::giveBack(KitPixels::Storage pixels) {
    bool wake = false;
    {
        auto guard = lockForTheGame(state_->lock);
        state_->blockOut = false;
        state_->keepSpare(pixels);
        wake = state_->runningShort();
    }
    if (wake) {
        ++handoverWakes;
        state_->wakeBoth();
    }
    // A block not kept (the worker has enough already) is let go here, outside the lock.
}

int KitMovieWorker::framesMade() const {
    std::lock_guard guard(state_->lock);
    return static_cast<int>(state_->made.size());
}

void KitMovieWorker::setLooping(bool looping) {
    {
        std::lock_guard guard(state_->lock);
        if (state_->looping == looping) return;
        state_->looping = looping;
    }
    state_->wakeBoth();
}

void KitMovieWorker::setPlaying(bool playing) {
    std::vector<KitPixels::Storage> letGo;
    {
        std::lock_guard guard(state_->lock);
        KitMovieWorkerState& s = *state_;
        const bool wasActive = s.active(), wasPlaying = s.playing;
        s.primed = false;
        s.playing = playing;
        if (s.playing == wasPlaying && s.active() == wasActive) return;
        if (s.active() != wasActive) {
            playing ? ++playingMovies : --playingMovies;
            if (!playing) {
                state_->letGoForLater();
                letGo = std::exchange(state_->unkept, {});
            }
        }
    }
    // Also when a movie made ready as it loaded starts: its threads, asleep until woken, then
    // look for the room its takes leave every kLookAgain.
    state_->wakeBoth();
}

void KitMovieWorker::setLastIndex(std::int64_t lastIndex) {
    {
        std::lock_guard guard(state_->lock);
        state_->lastIndex = lastIndex;
    }
    state_->wakeBoth();
}

void kitFinishMovieWorkers() { stoppedWorkers().joinAll(); }

std::uint64_t kitMovieHandoverWakes() { return handoverWakes.load(); }

namespace {
std::atomic<KitMovieFault> injectedFault{KitMovieFault::none};
}

void kitInjectMovieFault(KitMovieFault fault) { injectedFault = fault; }

bool kitMovieFaultAt(KitMovieFault step) {
    KitMovieFault expected = step;
    return step != KitMovieFault::none && injectedFault.compare_exchange_strong(expected, KitMovieFault::none);
}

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
