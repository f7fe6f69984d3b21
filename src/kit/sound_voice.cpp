#include "kit/sound_voice.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "kit/sound.h"

// How a voice follows its loop, whatever a game's loop settings or a damaged file ask for:
// - a loop start at or past the end of the sound loops from the start of the sound;
// - a loop end at or before the loop start, or past the end, loops at the end of the sound;
// - a stream whose data stops short of its stated length (damage, or a seek that fails) has
//   that point as its length from then on, for the two rules above;
// - a loop pass that yields no frame ends the voice, and once its source has ended the voice
//   only plays out what the resampler holds, never feeding it again;
// - a streamed loop of at most kLoopCacheFrames is decoded once into the voice and played
//   from memory, so a tiny loop costs no seek per pass.
// So a voice decodes at most a bounded number of frames per mixed block, with at most one
// seek per loop pass of at least kLoopCacheFrames.

namespace {

constexpr long kChunkFrames = 1024;
// Volume changes glide over this many output samples so that the 60 steps a second of a fade
// do not click.
constexpr int kGainRampSamples = 64;
// A third of a second at 48 kHz: 128 KB of stereo floats per voice at most.
constexpr std::int64_t kLoopCacheFrames = 16384;

std::int64_t effectiveLoopStart(const KitVoice& v) {
    return v.loopStart < kitVoiceLength(v) ? v.loopStart : 0;
}

int effectiveRate(const KitVoice& v) { return v.frequency > 0 ? v.frequency : kitLimitSoundRate(v.source->rate); }

// Frames of a streamed source from the voice's decoder at the voice's position, as stereo;
// the decoder seeks first when it stands elsewhere (silence while it gets there beside the
// mix). 0 at the end, -1 on damage.
long readStream(KitVoice& v, float* out, long frames) {
    const KitSoundSource& s = *v.source;
    if (v.streamPosition != v.position) {
        if (!v.stream->seek(v.position)) {
            if (v.stream->seekPending()) {
                std::fill(out, out + static_cast<std::ptrdiff_t>(frames) * 2, 0.0f);
                return frames;
            }
            v.streamPosition = -1;
            return -1;
        }
        v.streamPosition = v.position;
    }
    long got;
    if (s.channels == 2) {
        got = v.stream->read(out, frames);
    } else {
        v.decodeBuffer.resize(static_cast<std::size_t>(frames * s.channels));
        got = v.stream->read(v.decodeBuffer.data(), frames);
        for (long i = 0; i < got; ++i) {
            const float* frame = v.decodeBuffer.data() + i * s.channels;
            out[i * 2] = frame[0];
            out[i * 2 + 1] = frame[s.channels > 1 ? 1 : 0];
        }
    }
    v.streamPosition = got > 0 ? v.streamPosition + got : -1;
    return got;
}

// Reads source frames at the voice's position as stereo into out; 0 at the end, -1 on damage.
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
    const std::int64_t cacheEnd = v.loopCacheStart + static_cast<std::int64_t>(v.loopCache.size() / 2);
    if (v.position >= v.loopCacheStart && v.position < cacheEnd) {
        const long n = static_cast<long>(std::min<std::int64_t>(frames, cacheEnd - v.position));
        std::memcpy(out, v.loopCache.data() + (v.position - v.loopCacheStart) * 2, static_cast<std::size_t>(n) * 2 * sizeof(float));
        return n;
    }
    return readStream(v, out, frames);
}

// Decodes the streamed loop [start, end) into the voice unless it holds it already. Data that
// ends inside the loop ends the sound there.
void cacheLoop(KitVoice& v, std::int64_t start, std::int64_t end) {
    const std::int64_t cacheEnd = v.loopCacheStart + static_cast<std::int64_t>(v.loopCache.size() / 2);
    if (start >= v.loopCacheStart && end <= cacheEnd) return;
    v.loopCache.resize(static_cast<std::size_t>(end - start) * 2);
    v.loopCacheStart = start;
    std::int64_t have = 0;
    for (v.position = start; have < end - start;) {
        const long got = readStream(v, v.loopCache.data() + have * 2, static_cast<long>(std::min<std::int64_t>(kChunkFrames, end - start - have)));
        if (got <= 0) break;
        have += got;
        v.position += got;
    }
    v.loopCache.resize(static_cast<std::size_t>(have) * 2);
    if (have < end - start) v.dataEnd = start + have;
    v.position = start;
}

// Jumps back to the loop start; false when the voice does not loop or its loop gave nothing.
bool loopBack(KitVoice& v) {
    if (!v.looping || !v.producedSinceLoop) return false;
    v.producedSinceLoop = false;
    v.position = effectiveLoopStart(v);
    const std::int64_t end = kitVoiceEnd(v);
    if (v.source->streamed && end - v.position <= kLoopCacheFrames) cacheLoop(v, v.position, end);
    return true;
}

// Source frames as stereo, following the loop; returns the frames written (short at the end).
long pullStereo(KitVoice& v, float* out, long frames) {
    long done = 0;
    while (done < frames && !v.sourceEnded) {
        const std::int64_t end = kitVoiceEnd(v);
        if (v.position < end) {
            const long want = static_cast<long>(std::min<std::int64_t>({frames - done, end - v.position, kChunkFrames}));
            const long got = readSource(v, out + done * 2, want);
            if (got > 0) {
                v.position += got;
                done += got;
                v.producedSinceLoop = true;
                continue;
            }
            // The data ended early or is damaged from here: this is the end of the sound.
            v.dataEnd = v.position;
        }
        if (!loopBack(v)) v.sourceEnded = true;
    }
    return done;
}

// The resampler converts at most kMaxResampleRatio times up; a voice slower than the mix rate
// over that (down to kKitLowestSoundRate) has its source doubled first, halving the ratio.
constexpr double kMaxResampleRatio = 256;
static_assert(kKitMixRate / (2.0 * kKitLowestSoundRate) <= kMaxResampleRatio);

// The resampler keeps what it was last given, and a change of doubling applies only to what it
// reads after that: it is given about 1/64 s of the source at a time (at least 16 frames), so
// that the frames read at the wrong doubling when a voice's frequency crosses it are few.
long resamplerPull(void* user, float** data) {
    auto& v = *static_cast<KitVoice*>(user);
    v.stereoBuffer.resize(kChunkFrames * 4);
    float* out = v.stereoBuffer.data();
    *data = out;
    const long want = std::clamp<long>(effectiveRate(v) / 64, 16, kChunkFrames);
    if (v.resamplerStep == 1) {
        const long got = pullStereo(v, out, want);
        if (got > 0) {
            v.heldFrame[0] = out[got * 2 - 2];
            v.heldFrame[1] = out[got * 2 - 1];
            v.holdsFrame = true;
        }
        return got;
    }
    // Every source frame becomes two: the midpoint from the frame before, then the frame.
    float* source = out + kChunkFrames * 2;
    const long got = pullStereo(v, source, std::min(want, kChunkFrames / 2));
    for (long i = 0; i < got; ++i) {
        const float* frame = source + i * 2;
        out[i * 4] = ((v.holdsFrame ? v.heldFrame[0] : frame[0]) + frame[0]) * 0.5f;
        out[i * 4 + 1] = ((v.holdsFrame ? v.heldFrame[1] : frame[1]) + frame[1]) * 0.5f;
        out[i * 4 + 2] = v.heldFrame[0] = frame[0];
        out[i * 4 + 3] = v.heldFrame[1] = frame[1];
        v.holdsFrame = true;
    }
    return got * 2;
}

long renderVoice(KitVoice& v, float* out, int frames) {
    const int rate = effectiveRate(v);
    if (rate == kKitMixRate && !v.resampler) return pullStereo(v, out, frames);
    if (!v.resampler) {
        int error = 0;
        v.resampler.reset(src_callback_new(resamplerPull, SRC_SINC_FASTEST, 2, &error, &v));
        if (!v.resampler) return 0;
        v.holdsFrame = false;
    }
    v.resamplerStep = static_cast<double>(kKitMixRate) / rate > kMaxResampleRatio ? 2 : 1;
    const long got = src_callback_read(v.resampler.get(), static_cast<double>(kKitMixRate) / (static_cast<double>(rate) * v.resamplerStep), frames, out);
    return std::max(0L, got);
}

}  // namespace

int kitLimitSoundRate(int hz) { return std::clamp(hz, kKitLowestSoundRate, kKitHighestSoundRate); }

std::int64_t kitVoiceLength(const KitVoice& v) {
    return std::min(v.source->lengthFrames >= 0 ? v.source->lengthFrames : INT64_MAX, v.dataEnd);
}

std::int64_t kitVoiceEnd(const KitVoice& v) {
    const std::int64_t length = kitVoiceLength(v);
    if (v.looping && v.loopEnd > effectiveLoopStart(v) && v.loopEnd <= length) return v.loopEnd;
    return length;
}

void kitVoiceSeek(KitVoice& v, std::int64_t frame) {
    v.position = std::clamp<std::int64_t>(frame, 0, kitVoiceLength(v));
    // Resampler history belongs to the old place; a voice back at its own rate needs none.
    v.resampler.reset();
    v.producedSinceLoop = true;
    v.sourceEnded = false;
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
        v.sourceEnded = false;
    }
}
