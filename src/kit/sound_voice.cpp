#include "kit/sound_voice.h"

#include <algorithm>
#include <climits>

#include "kit/sound.h"

namespace {

constexpr long kChunkFrames = 1024;
// Volume changes glide over this many output samples so that the 60 steps a second of a fade
// do not click.
constexpr int kGainRampSamples = 64;

std::int64_t lengthOrUnbounded(const KitVoice& v) {
    return v.source->lengthFrames >= 0 ? v.source->lengthFrames : INT64_MAX;
}

std::int64_t effectiveLoopStart(const KitVoice& v) {
    return v.loopStart < lengthOrUnbounded(v) ? v.loopStart : 0;
}

int effectiveRate(const KitVoice& v) { return v.frequency > 0 ? v.frequency : v.source->rate; }

// Reads source frames at the voice's position as stereo into out; 0 at the end, -1 on damage.
// A stereo stream decodes straight into out; other layouts go through decodeBuffer.
long readSource(KitVoice& v, float* out, long frames) {
    const KitSoundSource& s = *v.source;
    if (!s.streamed) {
        const std::int64_t left = s.lengthFrames - v.position;
        const long n = static_cast<long>(std::clamp<std::int64_t>(left, 0, frames));
        const std::int16_t* from = s.pcm.data() + v.position * s.channels;
        constexpr float kScale = 1.0f / 32768.0f;
        for (long i = 0; i < n; ++i) {
            out[i * 2] = from[i * s.channels] * kScale;
            out[i * 2 + 1] = from[i * s.channels + (s.channels > 1 ? 1 : 0)] * kScale;
        }
        return n;
    }
    if (v.streamNeedsSeek) {
        if (!v.stream->seek(v.position)) return -1;
        v.streamNeedsSeek = false;
    }
    if (s.channels == 2) return v.stream->read(out, frames);
    v.decodeBuffer.resize(static_cast<std::size_t>(frames * s.channels));
    const long got = v.stream->read(v.decodeBuffer.data(), frames);
    for (long i = 0; i < got; ++i) {
        const float* frame = v.decodeBuffer.data() + i * s.channels;
        out[i * 2] = frame[0];
        out[i * 2 + 1] = frame[s.channels > 1 ? 1 : 0];
    }
    return got;
}

// Jumps back to the loop start; false when the voice does not loop or its loop gave nothing.
bool loopBack(KitVoice& v) {
    if (!v.looping || !v.producedSinceLoop) return false;
    v.producedSinceLoop = false;
    v.position = effectiveLoopStart(v);
    if (v.source->streamed) v.streamNeedsSeek = true;
    return true;
}

// Source frames as stereo, following the loop; returns the frames written (short at the end).
long pullStereo(KitVoice& v, float* out, long frames) {
    long done = 0;
    while (done < frames) {
        if (v.position >= kitVoiceEnd(v)) {
            if (!loopBack(v)) break;
            continue;
        }
        const long want = static_cast<long>(std::min<std::int64_t>({frames - done, kitVoiceEnd(v) - v.position, kChunkFrames}));
        const long got = readSource(v, out + done * 2, want);
        if (got <= 0) {
            // The data ended early or is damaged from here: treat it as the end of the sound.
            if (!loopBack(v)) break;
            continue;
        }
        v.position += got;
        done += got;
        v.producedSinceLoop = true;
    }
    return done;
}

long resamplerPull(void* user, float** data) {
    auto& v = *static_cast<KitVoice*>(user);
    v.stereoBuffer.resize(kChunkFrames * 2);
    *data = v.stereoBuffer.data();
    return pullStereo(v, v.stereoBuffer.data(), kChunkFrames);
}

long renderVoice(KitVoice& v, float* out, int frames) {
    const int rate = effectiveRate(v);
    if (rate == kKitMixRate && !v.resampler) return pullStereo(v, out, frames);
    if (!v.resampler) {
        int error = 0;
        v.resampler.reset(src_callback_new(resamplerPull, SRC_SINC_FASTEST, 2, &error, &v));
        if (!v.resampler) return 0;
    }
    const long got = src_callback_read(v.resampler.get(), static_cast<double>(kKitMixRate) / rate, frames, out);
    return std::max(0L, got);
}

}  // namespace

std::int64_t kitVoiceEnd(const KitVoice& v) {
    const std::int64_t length = lengthOrUnbounded(v);
    if (v.looping && v.loopEnd > effectiveLoopStart(v) && v.loopEnd <= length) return v.loopEnd;
    return length;
}

void kitVoiceSeek(KitVoice& v, std::int64_t frame) {
    v.position = std::clamp<std::int64_t>(frame, 0, lengthOrUnbounded(v));
    if (v.source->streamed) v.streamNeedsSeek = true;
    // Resampler history belongs to the old place; a voice back at its own rate needs none.
    v.resampler.reset();
    v.producedSinceLoop = true;
}

void kitVoiceSetVolume(KitVoice& v, int volume, bool oldCurve) {
    v.volume = std::clamp(volume, 0, 255);
    v.targetGain = kitVolumeGain(v.volume, oldCurve);
    if (!v.playing) {
        v.gain = v.targetGain;
        v.rampLeft = 0;
        return;
    }
    v.rampStep = (v.targetGain - v.gain) / kGainRampSamples;
    v.rampLeft = kGainRampSamples;
}

void kitVoiceMixInto(KitVoice& v, float* mix, int frames, std::vector<float>& scratch) {
    scratch.resize(static_cast<std::size_t>(frames) * 2);
    const long got = renderVoice(v, scratch.data(), frames);
    const float* in = scratch.data();
    long i = 0;
    for (; i < got && v.rampLeft > 0; ++i) {
        v.gain = --v.rampLeft == 0 ? v.targetGain : v.gain + v.rampStep;
        mix[i * 2] += in[i * 2] * v.gain;
        mix[i * 2 + 1] += in[i * 2 + 1] * v.gain;
    }
    const float gain = v.gain;
    for (long k = i * 2; k < got * 2; ++k) mix[k] += in[k] * gain;
    if (got < frames) {
        v.playing = false;
        v.resampler.reset();
    }
}
