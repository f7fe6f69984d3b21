#include "kit/sound_movie.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/handle_table.h"
#include "kit/sound.h"
#include "kit/sound_voice.h"

namespace {

// Reads one logical Vorbis stream out of a multiplexed Ogg file: pages of other streams (the
// movie's pictures) are skipped. Seeking decodes again from the start and drops frames, which
// is exact and cheap enough for the few seeks a movie gets.
class MuxedVorbisDecoder : public KitSoundDecoder {
public:
    explicit MuxedVorbisDecoder(KitSoundBytes bytes) : bytes_(std::move(bytes)) {}
    ~MuxedVorbisDecoder() override { close(); }

    bool open() {
        close();
        ogg_sync_init(&sync_);
        syncReady_ = true;
        ogg_page page;
        // The stream's first page is one of the beginning pages, all of which come first.
        while (nextPage(page) && ogg_page_bos(&page)) {
            ogg_stream_state probe;
            ogg_stream_init(&probe, ogg_page_serialno(&page));
            ogg_stream_pagein(&probe, &page);
            ogg_packet packet;
            const bool vorbis = ogg_stream_packetout(&probe, &packet) == 1 && packet.bytes >= 7 &&
                                std::memcmp(packet.packet, "\x01vorbis", 7) == 0;
            ogg_stream_clear(&probe);
            if (vorbis) {
                serial_ = ogg_page_serialno(&page);
                ogg_stream_init(&stream_, serial_);
                streamReady_ = true;
                ogg_stream_pagein(&stream_, &page);
                break;
            }
        }
        if (!streamReady_) return false;
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
        infoReady_ = true;
        for (int header = 0; header < 3; ++header) {
            ogg_packet packet;
            if (!nextPacket(packet) || vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0) return false;
        }
        if (info_.channels <= 0 || info_.channels > 8 || info_.rate <= 0) return false;
        if (vorbis_synthesis_init(&dsp_, &info_) != 0) return false;
        vorbis_block_init(&dsp_, &block_);
        dspReady_ = true;
        channels_ = info_.channels;
        rate_ = static_cast<int>(info_.rate);
        lengthFrames_ = -1;
        return true;
    }

    long read(float* out, long frames) override {
        long done = 0;
        while (done < frames) {
            float** pcm = nullptr;
            const int ready = vorbis_synthesis_pcmout(&dsp_, &pcm);
            if (ready > 0) {
                const int take = static_cast<int>(std::min<long>(ready, frames - done));
                for (int i = 0; i < take; ++i)
                    for (int c = 0; c < channels_; ++c) out[(done + i) * channels_ + c] = pcm[c][i];
                vorbis_synthesis_read(&dsp_, take);
                done += take;
                continue;
            }
            ogg_packet packet;
            if (!nextPacket(packet)) break;
            if (vorbis_synthesis(&block_, &packet) == 0) vorbis_synthesis_blockin(&dsp_, &block_);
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
    bool nextPage(ogg_page& page) {
        while (ogg_sync_pageout(&sync_, &page) != 1) {
            if (pos_ >= bytes_->size()) return false;
            const std::size_t n = std::min<std::size_t>(4096, bytes_->size() - pos_);
            char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(n));
            std::memcpy(buffer, bytes_->data() + pos_, n);
            ogg_sync_wrote(&sync_, static_cast<long>(n));
            pos_ += n;
        }
        return true;
    }
    bool nextPacket(ogg_packet& packet) {
        while (ogg_stream_packetout(&stream_, &packet) != 1) {
            ogg_page page;
            do {
                if (!nextPage(page)) return false;
            } while (ogg_page_serialno(&page) != serial_);
            ogg_stream_pagein(&stream_, &page);
        }
        return true;
    }
    void close() {
        if (dspReady_) {
            vorbis_block_clear(&block_);
            vorbis_dsp_clear(&dsp_);
        }
        if (infoReady_) {
            vorbis_comment_clear(&comment_);
            vorbis_info_clear(&info_);
        }
        if (streamReady_) ogg_stream_clear(&stream_);
        if (syncReady_) ogg_sync_clear(&sync_);
        dspReady_ = infoReady_ = streamReady_ = syncReady_ = false;
        pos_ = 0;
    }

    KitSoundBytes bytes_;
    std::size_t pos_ = 0;
    int serial_ = 0;
    bool syncReady_ = false, streamReady_ = false, infoReady_ = false, dspReady_ = false;
    ogg_sync_state sync_{};
    ogg_stream_state stream_{};
    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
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

std::unique_ptr<KitSoundDecoder> kitOpenMuxedVorbisDecoder(const KitSoundBytes& bytes) {
    if (!bytes || bytes->size() < 4 || std::memcmp(bytes->data(), "OggS", 4) != 0) return nullptr;
    auto decoder = std::make_unique<MuxedVorbisDecoder>(bytes);
    if (!decoder->open()) return nullptr;
    return decoder;
}

int kitCreateMovieVoice(const KitSoundBytes& bytes) {
    auto decoder = kitOpenMuxedVorbisDecoder(bytes);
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
