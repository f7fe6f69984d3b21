#include "kit/sound_movie.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>

#include "kit/handle_table.h"
#include "kit/movie/movie_codec.h"
#include "kit/movie/movie_file.h"
#include "kit/movie/movie_worker.h"
#include "kit/sound.h"
#include "kit/sound_voice.h"

namespace {

// The bytes a sound track is read from: the movie's file, read as the sound plays, or bytes in
// memory.
class TrackBytes {
public:
    virtual ~TrackBytes() = default;
    virtual const KitByteSource* source() = 0;
};

class TrackFile : public TrackBytes {
public:
    explicit TrackFile(int handle) : file_(handle) {}
    const KitByteSource* source() override { return file_.source(); }

private:
    MovieFile file_;
};

class TrackMemory : public TrackBytes {
public:
    explicit TrackMemory(KitSoundBytes bytes) : bytes_(std::move(bytes)) {}
    const KitByteSource* source() override { return &source_; }

private:
    static int read(void* opaque, std::uint8_t* into, int size) {
        auto& self = *static_cast<TrackMemory*>(opaque);
        const std::size_t n = std::min(static_cast<std::size_t>(std::max(size, 0)), self.bytes_->size() - self.at_);
        std::copy_n(self.bytes_->data() + self.at_, n, into);
        self.at_ += n;
        return static_cast<int>(n);
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& self = *static_cast<TrackMemory*>(opaque);
        const auto size = static_cast<std::int64_t>(self.bytes_->size());
        const std::int64_t base = whence == SEEK_CUR ? static_cast<std::int64_t>(self.at_) : whence == SEEK_END ? size : 0;
        if (offset > size - base || offset < -base) return -1;
        self.at_ = static_cast<std::size_t>(base + offset);
        return base + offset;
    }
    static std::int64_t size(void* opaque) { return static_cast<std::int64_t>(static_cast<TrackMemory*>(opaque)->bytes_->size()); }

    KitSoundBytes bytes_;
    std::size_t at_ = 0;
    KitByteSource source_{this, read, seek, size};
};

// Reads the sound track of a movie through the movie module, as the sound plays: a movie's
// whole file is never held in memory for it. It keeps the last kKeptFrames frames it decoded.
// Every start, pause, seek and change of rate or looping of a movie places its sound at the
// pictures' position again (movie.cpp); after a pause, or any of those while it plays, that
// lies a few milliseconds from where the decoder stands, behind it as often as not (the mix
// reads a block ahead). Such a move is served from the kept frames, a move ahead decodes on
// from where the decoder stands, and only a move back past the kept frames decodes again from
// the start: starting a movie again an hour in decodes nothing it decoded before. Whatever the
// moves, what is read equals a decode from the start.
// A move that would decode more than kNearSeconds of sound (a movie sought far ahead, or loaded
// again from a save and started where it was) is made beside the mix, on a thread of its own,
// while the mix plays silence: the mix runs on the audio device's thread, or on the game's at
// each frame, and holds the kit's audio lock, so decoding minutes of sound there froze both.
class MovieTrackDecoder : public KitSoundDecoder {
public:
    static constexpr std::int64_t kKeptFrames = kKitMovieTrackKeptFrames;   // 128 KB of stereo floats
    static constexpr int kNearSeconds = kKitMovieTrackNearSeconds;

    MovieTrackDecoder(const KitMovieCodec& codec, std::unique_ptr<TrackBytes> bytes)
        : codec_(codec), bytes_(std::move(bytes)) {}
    ~MovieTrackDecoder() override {
        stopCatchUp_.store(true);
        if (catchUp_.joinable()) catchUp_.join();
        close();
    }

    // The bytes never change (a file is read through the handle the movie's load checked), so
    // the first opening's check of what their container claims holds for every later one's.
    bool open() {
        close();
        const KitByteSource* source = bytes_->source();
        if (source->seek(source->opaque, 0, SEEK_SET) != 0) return false;
        track_ = codec_.openTrack(source, opened_, &channels_, &rate_);
        opened_ = opened_ || track_ != nullptr;
        lengthFrames_ = -1;
        decoded_ = position_ = 0;
        kept_.assign(static_cast<std::size_t>(kKeptFrames * std::max(channels_, 1)), 0.0f);
        return track_ != nullptr;
    }

    long read(float* out, long frames) override {
        long done = 0;
        while (done < frames && position_ < decoded_) {
            const long n = static_cast<long>(std::min<std::int64_t>(frames - done, decoded_ - position_));
            copyKept(position_, n, out + done * channels_);
            position_ += n;
            done += n;
        }
        if (done == frames || !track_) return done;
        const long got = codec_.readTrack(track_, out + done * channels_, frames - done);
        if (got <= 0) return done > 0 ? done : got;
        keep(out + done * channels_, got);
        position_ = decoded_;
        return done + got;
    }

    bool seek(std::int64_t frame) override {
        pending_ = false;
        if (frame < 0) return false;
        if (catchUp_.joinable()) {
            // The catch-up owns the decoder until it has got where the mix last asked.
            wanted_.store(frame);
            if (!caughtUp_.load(std::memory_order_acquire)) {
                pending_ = true;
                return false;
            }
            catchUp_.join();
            if (catchUpFailed_) return false;
        }
        if (frame >= std::max<std::int64_t>(0, decoded_ - kKeptFrames) && frame <= decoded_) {
            position_ = frame;
            return true;
        }
        const std::int64_t near = std::int64_t{kNearSeconds} * rate_;
        if ((frame < decoded_ ? frame : frame - decoded_) > near && startCatchUp(frame)) {
            pending_ = true;
            return false;
        }
        if (!moveTo(frame, [] { return false; })) return false;
        position_ = frame;
        return true;
    }
    bool seekPending() const override { return pending_; }

private:
    void close() {
        if (track_) codec_.closeTrack(track_);
        track_ = nullptr;
    }
    // Decodes to frame (opening the track again first when it lies behind), until stop says so;
    // false when the track ends or breaks off before it.
    template <class Stop>
    bool moveTo(std::int64_t frame, Stop&& stop) {
        if (frame < decoded_ && !open()) return false;
        if (!track_) return false;
        std::vector<float> scratch(4096 * static_cast<std::size_t>(channels_));
        while (decoded_ < frame && !stop()) {
            const long got = codec_.readTrack(track_, scratch.data(), static_cast<long>(std::min<std::int64_t>(frame - decoded_, 4096)));
            if (got <= 0) return false;
            keep(scratch.data(), got);
        }
        return true;
    }
    // Hands the decoder to a thread that decodes to where the mix asks last; false when no thread
    // can be had (the move is then made in the mix, as a near one is).
    bool startCatchUp(std::int64_t frame) {
        wanted_.store(frame);
        caughtUp_.store(false);
        catchUpFailed_ = false;
        try {
            catchUp_ = std::thread([this] {
                kitRunBesideTheGame();
                bool ok = true;
                // Where the mix asks moves on with the sound's clock while the thread decodes.
                for (std::int64_t target = wanted_.load(); ok && !stopCatchUp_.load(); target = wanted_.load()) {
                    if (target >= std::max<std::int64_t>(0, decoded_ - kKeptFrames) && target <= decoded_) break;
                    ok = moveTo(target, [this] { return stopCatchUp_.load(); });
                }
                catchUpFailed_ = !ok;
                caughtUp_.store(true, std::memory_order_release);
            });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    // Frames just decoded, which follow the kept ones; of a longer run only its last kKeptFrames.
    void keep(const float* frames, long count) {
        if (count > kKeptFrames) {
            decoded_ += count - kKeptFrames;
            frames += (count - kKeptFrames) * channels_;
            count = kKeptFrames;
        }
        while (count > 0) {
            const std::int64_t slot = decoded_ % kKeptFrames;
            const long run = static_cast<long>(std::min<std::int64_t>(count, kKeptFrames - slot));
            std::copy_n(frames, run * channels_, kept_.data() + slot * channels_);
            frames += run * channels_;
            count -= run;
            decoded_ += run;
        }
    }
    void copyKept(std::int64_t from, long count, float* out) const {
        while (count > 0) {
            const std::int64_t slot = from % kKeptFrames;
            const long run = static_cast<long>(std::min<std::int64_t>(count, kKeptFrames - slot));
            std::copy_n(kept_.data() + slot * channels_, run * channels_, out);
            out += run * channels_;
            from += run;
            count -= run;
        }
    }

    const KitMovieCodec& codec_;
    std::unique_ptr<TrackBytes> bytes_;
    KitMovieTrack* track_ = nullptr;
    bool opened_ = false;
    std::int64_t decoded_ = 0;    // frames the decoder has given since the track's start
    std::int64_t position_ = 0;   // the frame read gives next: decoded_, or one of the kept frames
    std::vector<float> kept_;     // the last kKeptFrames decoded, frame f at f % kKeptFrames
    bool pending_ = false;        // the last seek is being made by the catch-up
    // The catch-up: while it runs it alone touches the decoder's state above; the mix only asks
    // where it wants to be (wanted_) and whether it is done (caughtUp_, which publishes that state).
    std::thread catchUp_;
    std::atomic<std::int64_t> wanted_{0};
    std::atomic<bool> caughtUp_{false};
    std::atomic<bool> stopCatchUp_{false};
    bool catchUpFailed_ = false;
};

HandleTable<std::unique_ptr<KitVoice>>& movieVoices() {
    static HandleTable<std::unique_ptr<KitVoice>> table;
    return table;
}

KitVoice* movieVoice(int voice) {
    auto* slot = movieVoices().get(voice);
    return slot ? slot->get() : nullptr;
}

}  // namespace

namespace {

std::unique_ptr<MovieTrackDecoder> openTrackDecoder(std::unique_ptr<TrackBytes> bytes, const KitMovieCodec& codec) {
    auto decoder = std::make_unique<MovieTrackDecoder>(codec, std::move(bytes));
    if (!decoder->open()) return nullptr;
    return decoder;
}

}  // namespace

std::unique_ptr<KitSoundDecoder> kitOpenMovieTrackDecoder(const KitSoundBytes& bytes) {
    const KitMovieCodec* codec = kitMovieCodec();
    return codec ? kitOpenMovieTrackDecoder(bytes, *codec) : nullptr;
}

std::unique_ptr<KitSoundDecoder> kitOpenMovieTrackDecoder(const KitSoundBytes& bytes, const KitMovieCodec& codec) {
    if (!bytes || bytes->empty()) return nullptr;
    return openTrackDecoder(std::make_unique<TrackMemory>(bytes), codec);
}

int kitCreateMovieVoice(int file) {
    auto bytes = std::make_unique<TrackFile>(file);
    const KitMovieCodec* codec = kitMovieCodec();
    auto decoder = codec ? openTrackDecoder(std::move(bytes), *codec) : nullptr;
    if (!decoder) return 0;
    auto source = std::make_shared<KitSoundSource>();
    source->streamed = true;
    source->channels = decoder->channels();
    source->rate = decoder->rate();
    auto voice = std::make_unique<KitVoice>();
    voice->source = std::move(source);
    voice->stream = std::move(decoder);
    std::lock_guard lock(kitAudioMutex());
    const int handle = movieVoices().add(std::move(voice));
    return handle > 0 ? handle : 0;
}

void kitDeleteMovieVoice(int voice) {
    std::lock_guard lock(kitAudioMutex());
    movieVoices().remove(voice);
}

void kitPlayMovieVoice(int voice, std::int64_t positionMs, double rate, bool looping) {
    std::lock_guard lock(kitAudioMutex());
    KitVoice* v = movieVoice(voice);
    if (!v) return;
    kitVoiceSeek(*v, positionMs * v->source->rate / 1000);
    // The pictures run at the movie's rate; the sound follows by playing at rate x its own.
    const double hz = v->source->rate * rate;
    v->frequency = rate == 1.0 ? -1 : kitLimitSoundRate(hz > 0 ? static_cast<int>(std::min(hz, 1e9)) : 0);
    v->looping = looping;
    v->playing = true;
}

void kitStopMovieVoice(int voice) {
    std::lock_guard lock(kitAudioMutex());
    if (KitVoice* v = movieVoice(voice)) v->playing = false;
}

void kitSetMovieVoiceVolume(int voice, int volume) {
    std::lock_guard lock(kitAudioMutex());
    KitVoice* v = movieVoice(voice);
    if (!v) return;
    const float gain = static_cast<float>(std::pow(10.0, (std::clamp(volume, 0, 10000) - 10000) / 2000.0));
    v->targetGain = gain;
    if (!v->playing) v->gain = gain;
    else {
        v->rampStep = (gain - v->gain) / 64;
        v->rampLeft = 64;
    }
}

bool kitMovieVoicePlaying(int voice) {
    std::lock_guard lock(kitAudioMutex());
    const KitVoice* v = movieVoice(voice);
    return v && v->playing;
}

// Called with the audio mutex held, from the mix.
void kitMixMovieVoices(float* mix, int frames, std::vector<float>& scratch) {
    movieVoices().forEach([&](int, std::unique_ptr<KitVoice>& v) {
        if (v->playing) kitVoiceMixInto(*v, mix, frames, scratch);
    });
}
