#include "kit/sound_movie.h"

#include <algorithm>
#include <cmath>

#include "kit/handle_table.h"
#include "kit/movie/movie_codec.h"
#include "kit/sound.h"
#include "kit/sound_voice.h"

namespace {

// Reads the sound track of a movie file held in memory through the movie module. Seeking
// decodes again from the start and drops frames, which is exact and cheap enough for the few
// seeks a movie gets.
class MovieTrackDecoder : public KitSoundDecoder {
public:
    MovieTrackDecoder(const KitMovieCodec& codec, KitSoundBytes bytes) : codec_(codec), bytes_(std::move(bytes)) {}
    ~MovieTrackDecoder() override { close(); }

    // The bytes never change, so the first opening's check of what their container claims holds
    // for every seek's.
    bool open() {
        close();
        track_ = codec_.openTrack(bytes_->data(), bytes_->size(), opened_, &channels_, &rate_);
        opened_ = opened_ || track_ != nullptr;
        lengthFrames_ = -1;
        return track_ != nullptr;
    }

    long read(float* out, long frames) override { return track_ ? codec_.readTrack(track_, out, frames) : 0; }

    bool seek(std::int64_t frame) override {
        if (!open()) return false;
        std::vector<float> scratch(4096 * static_cast<std::size_t>(channels_));
        while (frame > 0) {
            const long got = read(scratch.data(), static_cast<long>(std::min<std::int64_t>(frame, 4096)));
            if (got <= 0) return false;
            frame -= got;
        }
        return true;
    }

private:
    void close() {
        if (track_) codec_.closeTrack(track_);
        track_ = nullptr;
    }

    const KitMovieCodec& codec_;
    KitSoundBytes bytes_;
    KitMovieTrack* track_ = nullptr;
    bool opened_ = false;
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

std::unique_ptr<KitSoundDecoder> kitOpenMovieTrackDecoder(const KitSoundBytes& bytes) {
    if (!bytes || bytes->empty()) return nullptr;
    const KitMovieCodec* codec = kitMovieCodec();
    if (!codec) return nullptr;
    auto decoder = std::make_unique<MovieTrackDecoder>(*codec, bytes);
    if (!decoder->open()) return nullptr;
    return decoder;
}

int kitCreateMovieVoice(const KitSoundBytes& bytes) {
    auto decoder = kitOpenMovieTrackDecoder(bytes);
    if (!decoder) return 0;
    auto source = std::make_shared<KitSoundSource>();
    source->bytes = bytes;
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
