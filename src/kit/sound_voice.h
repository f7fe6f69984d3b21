#pragma once
// The kit's sound objects and their rendering (kit-internal). A KitVoice is what one sound
// handle owns; duplicates share one KitSoundSource.

#include <samplerate.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kit/sound_decode.h"

// A sound longer than this many frames streams even when asked to decode (about 12 minutes of
// 44.1 kHz stereo is 128 MB as 16-bit PCM).
inline constexpr std::int64_t kKitMaxDecodedFrames = 32ll * 1024 * 1024;

struct KitSoundSource {
    KitSoundBytes bytes;
    std::vector<std::int16_t> pcm;   // interleaved frames when decoded
    bool streamed = false;
    int channels = 0;
    int rate = 0;
    std::int64_t lengthFrames = -1;  // -1: a stream that cannot tell
    std::int64_t tagLoopStart = 0;
    std::int64_t tagLoopLength = 0;
};

struct KitResamplerDeleter {
    void operator()(SRC_STATE* state) const { src_delete(state); }
};

struct KitVoice {
    std::shared_ptr<const KitSoundSource> source;
    std::unique_ptr<KitSoundDecoder> stream;  // streamed sources: this voice's own decoder
    std::int64_t streamPosition = 0;  // the frame the decoder reads next; -1 unknown
    std::int64_t dataEnd = INT64_MAX; // where a stream's data turned out to end, short of its length
    std::int64_t position = 0;        // next source frame
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = -1;        // -1: the end of the sound
    bool playing = false;
    bool looping = false;
    bool producedSinceLoop = true;    // a loop pass that yields nothing ends the voice
    bool sourceEnded = false;         // the source gave its last frame; the voice only drains
    int volume = 255;
    float gain = 1.0f;
    float targetGain = 1.0f;
    float rampStep = 0.0f;
    int rampLeft = 0;
    int frequency = -1;               // -1: the file's own rate
    std::unique_ptr<SRC_STATE, KitResamplerDeleter> resampler;
    int resamplerStep = 1;            // the resampler reads the source with each frame made this many
    float heldFrame[2] = {};          // the last source frame the resampler read, for the doubling
    bool holdsFrame = false;
    std::vector<float> decodeBuffer;  // source channels
    std::vector<float> stereoBuffer;  // what the resampler pulls
    std::vector<float> loopCache;     // a short streamed loop, decoded (stereo)
    std::int64_t loopCacheStart = 0;
};

// A playback rate clamped to kKitLowestSoundRate..kKitHighestSoundRate (kit/sound.h).
int kitLimitSoundRate(int hz);
// The frames of the sound as far as the voice can play it.
std::int64_t kitVoiceLength(const KitVoice& voice);
// The frame the voice's loop ends at, or its length when it does not loop there.
std::int64_t kitVoiceEnd(const KitVoice& voice);
// Moves the voice to a source frame (clamped to the sound) and forgets resampler history.
void kitVoiceSeek(KitVoice& voice, std::int64_t frame);
// Sets the volume and starts the short gain ramp toward it.
void kitVoiceSetVolume(KitVoice& voice, int volume, bool oldCurve);
// Adds `frames` output frames of the voice into `mix` (interleaved stereo); a voice that runs
// out stops playing.
void kitVoiceMixInto(KitVoice& voice, float* mix, int frames, std::vector<float>& scratch);

// Guards every sound and MIDI object against the device thread that pulls the mix.
std::mutex& kitAudioMutex();

// Renders the whole mix: every playing voice and MIDI, summed and clamped once.
void kitMixAudio(float* out, int frames);

// Movie sound tracks into the mix (sound_movie.cpp), called with the audio mutex held.
void kitMixMovieVoices(float* mix, int frames, std::vector<float>& scratch);

// MIDI rendering into the mix (kit/midi), called with the audio mutex held.
void kitMidiMixInto(float* mix, int frames);
void kitMidiShutdown();
// Drops what the MIDI loader has not begun and waits for what it is doing; called without the
// audio mutex, before kitMidiShutdown.
void kitMidiFinishLoading();
