#include "kit/sound_movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/handle_table.h"
#include "kit/media_input.h"
#include "kit/sound.h"
#include "kit/sound_voice.h"

namespace {

// Reads the sound track of a movie file held in memory, as interleaved floats at the rate the
// track starts with (later changes of rate or layout are converted to it). Seeking decodes
// again from the start and drops frames, which is exact and cheap enough for the few seeks a
// movie gets.
class MovieTrackDecoder : public KitSoundDecoder {
public:
    explicit MovieTrackDecoder(KitSoundBytes bytes) : bytes_(std::move(bytes)) {}
    ~MovieTrackDecoder() override { close(); }

    bool open() {
        close();
        input_ = KitMediaInput::openBytes(bytes_);
        frame_ = av_frame_alloc();
        if (!input_ || !frame_ || !input_->openDecoder(AVMEDIA_TYPE_AUDIO)) return false;
        const AVCodecContext* codec = input_->decoder();
        if (codec->ch_layout.nb_channels <= 0 || codec->ch_layout.nb_channels > 8 || codec->sample_rate <= 0)
            return false;
        channels_ = codec->ch_layout.nb_channels;
        rate_ = codec->sample_rate;
        lengthFrames_ = -1;
        return true;
    }

    long read(float* out, long frames) override {
        long done = 0;
        while (done < frames) {
            if (pendingAt_ < pending_.size()) {
                const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(frames - done) * channels_,
                                                               pending_.size() - pendingAt_);
                std::memcpy(out + done * channels_, pending_.data() + pendingAt_, take * sizeof(float));
                pendingAt_ += take;
                done += static_cast<long>(take / channels_);
                continue;
            }
            if (!input_ || !input_->nextFrame(frame_) || !convertFrame()) break;
        }
        return done;
    }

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
    // The decoded frame into pending_, converted to the track's first format.
    bool convertFrame() {
        if (frame_->nb_samples <= 0 || frame_->sample_rate <= 0 || frame_->ch_layout.nb_channels <= 0) return true;
        if (!resampler_ || frame_->format != inFormat_ || frame_->sample_rate != inRate_ ||
            av_channel_layout_compare(&frame_->ch_layout, &inLayout_) != 0) {
            swr_free(&resampler_);
            av_channel_layout_uninit(&inLayout_);
            if (av_channel_layout_copy(&inLayout_, &frame_->ch_layout) < 0) return false;
            inFormat_ = frame_->format;
            inRate_ = frame_->sample_rate;
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, channels_);
            const bool made = swr_alloc_set_opts2(&resampler_, &outLayout, AV_SAMPLE_FMT_FLT, rate_, &inLayout_,
                                                  static_cast<AVSampleFormat>(inFormat_), inRate_, 0, nullptr) == 0 &&
                              swr_init(resampler_) == 0;
            av_channel_layout_uninit(&outLayout);
            if (!made) return false;
        }
        const int room = swr_get_out_samples(resampler_, frame_->nb_samples);
        if (room < 0) return false;
        pending_.resize(static_cast<std::size_t>(room) * channels_);
        auto* into = reinterpret_cast<std::uint8_t*>(pending_.data());
        const int got = swr_convert(resampler_, &into, room, const_cast<const std::uint8_t**>(frame_->extended_data),
                                    frame_->nb_samples);
        if (got < 0) return false;
        pending_.resize(static_cast<std::size_t>(got) * channels_);
        pendingAt_ = 0;
        return true;
    }

    void close() {
        swr_free(&resampler_);
        av_channel_layout_uninit(&inLayout_);
        av_frame_free(&frame_);
        input_.reset();
        pending_.clear();
        pendingAt_ = 0;
        inFormat_ = -1;
        inRate_ = 0;
    }

    KitSoundBytes bytes_;
    std::unique_ptr<KitMediaInput> input_;
    AVFrame* frame_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVChannelLayout inLayout_{};
    int inFormat_ = -1;
    int inRate_ = 0;
    std::vector<float> pending_;
    std::size_t pendingAt_ = 0;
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
    auto decoder = std::make_unique<MovieTrackDecoder>(bytes);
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
    v->frequency = rate == 1.0 ? -1 : std::clamp(static_cast<int>(v->source->rate * rate), (kKitMixRate + 255) / 256, kKitMixRate * 256);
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
