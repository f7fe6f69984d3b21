#include "kit/movie_worker.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

namespace {

// Frames made ahead take at most this much memory beside the one shown and the one being made:
// two full-HD frames, one of 3840 x 2160, none of the largest a movie may have.
constexpr std::uint64_t kAheadBytes = std::uint64_t{48} << 20;
constexpr int kMaxAhead = 2;

std::size_t pixelCount(int width, int height) {
    return width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
}

}  // namespace

struct KitMovieWorkerState {
    std::mutex lock;
    std::condition_variable wake;   // the thread: there is something to make, or it must stop
    std::condition_variable done;   // the caller: a frame was made
    std::thread thread;
    std::atomic<bool> finished{false};

    // Set by the caller, under the lock.
    bool stop = false;
    bool looping = false;
    std::int64_t wanted = -1;   // the frame the caller waits for; -1 none
    std::int64_t taken = 0;     // the frame handed over last (or shown at the start)
    int width = 0, height = 0;
    // Set once, then read only.
    std::int64_t lastIndex = 0;
    int aheadLimit = 0;

    // Set by the thread, under the lock.
    std::int64_t end = std::numeric_limits<std::int64_t>::max();   // the last frame there is, once found
    bool broken = false;   // the movie no longer opens
    struct Made {
        std::int64_t index;
        int width, height;
        bool converted;
        KitPixels::Storage pixels;
    };
    std::deque<Made> made;
    std::vector<KitPixels::Storage> spare;

    // The thread's own.
    std::unique_ptr<KitMovieFrameSource> source;
    std::int64_t decoded = -1;

    // The frame after index in the order it is shown, or -1 when none follows.
    std::int64_t following(std::int64_t index) const {
        if (index < std::min(lastIndex, end)) return index + 1;
        return looping ? 0 : -1;
    }
    bool fits(const Made& m) const { return m.width == width && m.height == height; }
    bool isMade(std::int64_t index) const {
        return std::any_of(made.begin(), made.end(), [&](const Made& m) { return m.index == index && fits(m); });
    }

    // The next frame to make: the one waited for, then the ones after the frame taken last (or
    // waited for), as many as the budget holds. Frames made that are no longer among them go
    // back to the spare blocks. -1 when there is nothing to make.
    std::int64_t nextToMake() {
        std::int64_t sequence[kMaxAhead + 1];
        int count = 0;
        std::int64_t at = wanted >= 0 ? wanted : following(taken);
        if (wanted > end) at = -1;
        for (int i = 0; i <= aheadLimit && at >= 0; ++i) {
            if (wanted < 0 && i == aheadLimit) break;
            if (std::find(sequence, sequence + count, at) != sequence + count) break;   // a short loop
            sequence[count++] = at;
            at = following(at);
        }
        for (auto it = made.begin(); it != made.end();) {
            if (fits(*it) && std::find(sequence, sequence + count, it->index) != sequence + count) {
                ++it;
                continue;
            }
            keepSpare(std::move(it->pixels));
            it = made.erase(it);
        }
        if (broken) return -1;
        for (int i = 0; i < count; ++i)
            if (!isMade(sequence[i])) return sequence[i];
        return -1;
    }

    void keepSpare(KitPixels::Storage pixels) {
        if (pixels.size() == pixelCount(width, height) && spare.size() < static_cast<std::size_t>(aheadLimit) + 2)
            spare.push_back(std::move(pixels));
    }

    void run();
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
        for (auto& state : all) state->thread.join();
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
        for (auto& state : ended) state->thread.join();
    }
};

StoppedWorkers& stoppedWorkers() {
    static StoppedWorkers workers;
    return workers;
}

}  // namespace

KitMovieWorkerState::Decoded KitMovieWorkerState::decodeTo(std::int64_t& index) {
    if (index <= decoded) {
        decoded = -1;
        if (!source->rewind()) return Decoded::ranOut;
    }
    while (decoded < index) {
        if (!source->next()) return Decoded::ranOut;
        ++decoded;
        std::lock_guard guard(lock);
        if (stop) return Decoded::stopped;
        if (wanted >= 0 && wanted != index && !isMade(wanted)) {
            if (wanted < decoded) return Decoded::dropped;
            index = wanted;
        }
    }
    return Decoded::reached;
}

void KitMovieWorkerState::run() {
    std::unique_lock guard(lock);
    for (;;) {
        std::int64_t index = -1;
        wake.wait(guard, [&] { return stop || (index = nextToMake()) >= 0; });
        if (stop) break;
        const int w = width, h = height;
        const std::size_t count = pixelCount(w, h);
        KitPixels::Storage pixels;
        if (!spare.empty()) {
            pixels = std::move(spare.back());
            spare.pop_back();
        }
        guard.unlock();
        if (pixels.size() != count) pixels = KitPixels::Storage(count);
        const Decoded outcome = decodeTo(index);
        const bool converted = outcome == Decoded::reached && count > 0 && source->convert(pixels.data(), w, h);
        guard.lock();
        if (outcome == Decoded::stopped) break;
        if (outcome == Decoded::reached) {
            made.push_back({index, w, h, converted, std::move(pixels)});
        } else {
            // The frames stop at the one the decoder stands on (none when it no longer opens).
            if (outcome == Decoded::ranOut) {
                end = decoded;
                broken = decoded < 0;
            }
            keepSpare(std::move(pixels));
        }
        done.notify_all();
    }
    made.clear();
    spare.clear();
    guard.unlock();
    source.reset();
    finished = true;
}

KitMovieWorker::KitMovieWorker(std::unique_ptr<KitMovieFrameSource> source, std::int64_t decodedIndex,
                               std::int64_t lastIndex, int width, int height)
    : state_(std::make_shared<KitMovieWorkerState>()) {
    stoppedWorkers().joinEnded();
    const std::uint64_t frameBytes = std::max<std::uint64_t>(pixelCount(width, height) * 4, 1);
    aheadLimit_ = static_cast<int>(std::min<std::uint64_t>(kAheadBytes / frameBytes, kMaxAhead));
    KitMovieWorkerState& s = *state_;
    s.source = std::move(source);
    s.decoded = decodedIndex;
    s.taken = std::max<std::int64_t>(decodedIndex, 0);
    s.lastIndex = lastIndex;
    s.width = width;
    s.height = height;
    s.aheadLimit = aheadLimit_;
    s.thread = std::thread([state = state_] { state->run(); });
}

KitMovieWorker::~KitMovieWorker() {
    {
        std::lock_guard guard(state_->lock);
        state_->stop = true;
    }
    state_->wake.notify_all();
    StoppedWorkers& stopped = stoppedWorkers();
    {
        std::lock_guard guard(stopped.lock);
        stopped.states.push_back(std::move(state_));
    }
    stopped.joinEnded();
}

KitMovieWorker::Frame KitMovieWorker::take(std::int64_t index, int width, int height) {
    KitMovieWorkerState& s = *state_;
    std::unique_lock guard(s.lock);
    s.wanted = index;
    s.width = width;
    s.height = height;
    s.wake.notify_one();
    auto found = s.made.end();
    s.done.wait(guard, [&] {
        found = std::find_if(s.made.begin(), s.made.end(),
                             [&](const KitMovieWorkerState::Made& m) { return m.index == index && s.fits(m); });
        return found != s.made.end() || index > s.end || s.broken;
    });
    Frame frame;
    if (found != s.made.end()) {
        frame.reached = index;
        frame.converted = found->converted;
        frame.pixels = std::move(found->pixels);
        s.made.erase(found);
    } else {
        frame.reached = s.broken ? -1 : s.end;
    }
    s.taken = std::max<std::int64_t>(frame.reached, 0);
    s.wanted = -1;
    s.wake.notify_one();
    return frame;
}

void KitMovieWorker::giveBack(KitPixels::Storage pixels) {
    std::lock_guard guard(state_->lock);
    state_->keepSpare(std::move(pixels));
}

void KitMovieWorker::setLooping(bool looping) {
    {
        std::lock_guard guard(state_->lock);
        if (state_->looping == looping) return;
        state_->looping = looping;
    }
    state_->wake.notify_one();
}

void kitFinishMovieWorkers() { stoppedWorkers().joinAll(); }
