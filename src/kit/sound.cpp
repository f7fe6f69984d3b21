// The kit's sound operations: the handle table of voices, the load options, the mix and the
// call log. The device side (SDL, or rendering by presented frames) is in sound_device.cpp.

#include "kit/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

#include "kit/files.h"
#include "kit/handle_table.h"
#include "kit/kit_core.h"
#include "kit/sound_voice.h"

namespace {

// All of this is guarded by kitAudioMutex. The table owns each voice through a unique_ptr, so a
// KitVoice keeps its address when the table grows.
struct KitSoundState {
    HandleTable<std::unique_ptr<KitVoice>> voices;
    // Only the value 2 has an effect: it asks for streaming, and other values decode whole.
    int loadMode = 0;
    bool ignoreLoopTags = false;
    bool oldCurve = false;
    std::deque<std::string> log;
    std::vector<float> scratch;
};

// The log keeps the latest calls only, so a long run does not grow without bound.
constexpr std::size_t kMaxLogLines = 200000;

// Takes no lock itself: its callers already hold kitAudioMutex, and one thread cannot lock a
// std::mutex twice.
KitSoundState& soundState() {
    static KitSoundState s;
    return s;
}

// The pointer is good only while the mutex stays held, since a delete from another thread destroys
// the voice.
KitVoice* voiceOf(int handle) {
    auto* slot = soundState().voices.get(handle);
    return slot ? slot->get() : nullptr;
}

// Counted afresh from the flags, so code that clears playing has no counter to keep in step.
int playingCount() {
    int n = 0;
    soundState().voices.forEach([&](int, std::unique_ptr<KitVoice>& v) { n += v->playing ? 1 : 0; });
    return n;
}

std::string args(std::initializer_list<long long> values) {
    std::string text;
    for (long long v : values) {
        if (!text.empty()) text += ", ";
        text += std::to_string(v);
    }
    return text;
}

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

// Hands the result back so that an operation can log and return in one expression. The caller
// holds the mutex, because the log is shared.
long long logged(const char* name, const std::string& arguments, long long result) {
    kitLogSoundCall(std::string(name) + "(" + arguments + ")", result);
    return result;
}

// Touches no shared state, so it can run without the mutex. A streamed source keeps the compressed
// bytes and no samples; a decoded one keeps 16-bit samples and drops the bytes.
std::shared_ptr<KitSoundSource> decodeSource(const KitSoundBytes& bytes, bool stream) {
    auto decoder = kitOpenSoundDecoder(bytes);
    if (!decoder) return nullptr;
    auto source = std::make_shared<KitSoundSource>();
    source->bytes = bytes;
    source->channels = decoder->channels();
    source->rate = decoder->rate();
    source->lengthFrames = decoder->lengthFrames();
    source->tagLoopStart = decoder->loopStartTag();
    source->tagLoopLength = decoder->loopLengthTag();
    // A stream that cannot seek could never loop: it is decoded whole like a sound effect
    // unless it is too long for that.
    if ((stream && decoder->seekable()) || source->lengthFrames > kKitMaxDecodedFrames) {
        // The decoder opened above has served only to read the header. addVoice opens another for
        // each voice, so duplicates keep separate positions.
        source->streamed = true;
        return source;
    }
    // Decode whole; a damaged tail ends the sound where the damage starts.
    std::vector<float> chunk(static_cast<std::size_t>(4096 * source->channels));
    std::int64_t frames = 0;
    if (source->lengthFrames > 0) source->pcm.reserve(static_cast<std::size_t>(source->lengthFrames * source->channels));
    // The bound matters when the header gives no length (-1), which passes the test above. It is
    // checked between reads, so the total can exceed it by up to 4095 frames.
    while (frames < kKitMaxDecodedFrames) {
        const long got = decoder->read(chunk.data(), 4096);
        if (got <= 0) break;
        for (long i = 0; i < got * source->channels; ++i) {
            // Clamped before scaling, as 1.2 would become 39320 and not fit in 16 bits.
            const float x = std::clamp(chunk[static_cast<std::size_t>(i)], -1.0f, 1.0f);
            source->pcm.push_back(static_cast<std::int16_t>(std::lrint(x * 32767.0f)));
        }
        frames += got;
    }
    // The counted frames replace the header's figure, which may be unknown or larger than what the
    // data held.
    source->lengthFrames = frames;
    source->bytes.reset();
    return source;
}

// Expects the mutex held and a source that is not null.
int addVoice(std::shared_ptr<const KitSoundSource> source, bool applyTags) {
    auto voice = std::make_unique<KitVoice>();
    voice->source = std::move(source);
    if (voice->source->streamed) {
        voice->stream = kitOpenSoundDecoder(voice->source->bytes);
        if (!voice->stream) return -1;
    }
    // A tag value of 0 counts as absent. LOOPSTART 1000 with LOOPLENGTH 5000 loops from frame 1000
    // to frame 6000.
    if (applyTags && voice->source->tagLoopStart > 0) voice->loopStart = voice->source->tagLoopStart;
    if (applyTags && voice->source->tagLoopLength > 0)
        voice->loopEnd = voice->source->tagLoopStart + voice->source->tagLoopLength;
    // 255 lies above full scale on both curves, so a new voice starts at gain 1. Equal gain and
    // target leave nothing to ramp over.
    voice->targetGain = voice->gain = kitVolumeGain(255, soundState().oldCurve);
    return soundState().voices.add(std::move(voice));
}

// 1500 ms at 44,100 Hz gives 66,150 frames; a fraction of a frame is dropped.
std::int64_t msToFrames(std::int64_t ms, int rate) { return ms * rate / 1000; }
// Saturates at the int range: a stream that does not know its length reports the largest time.
int framesToMs(std::int64_t frames, int rate) {
    if (rate <= 0) return 0;
    // The largest count that can be multiplied by 1000 in 64 bits. Clamping to it first keeps the
    // product from overflowing; the outer clamp then fits the quotient into an int.
    constexpr std::int64_t kMostFrames = std::numeric_limits<std::int64_t>::max() / 1000;
    return static_cast<int>(std::clamp<std::int64_t>(std::clamp(frames, -kMostFrames, kMostFrames) * 1000 / rate,
                                                     INT32_MIN, INT32_MAX));
}

}  // namespace

// Not recursive: a function that holds it must not call another that locks it, such as the public
// operations below.
std::mutex& kitAudioMutex() {
    static std::mutex mutex;
    return mutex;
}

// Volume 125 gives 0.25 on the new curve, and 50 gives 0.25 on the old one, where everything from
// 100 up is already 1.
float kitVolumeGain(int volume, bool oldCurve) {
    const double full = oldCurve ? 100.0 : 250.0;
    const double ratio = std::clamp(volume, 0, 255) / full;
    return static_cast<float>(std::min(1.0, ratio * ratio));
}

float kitPercentGain(double percent) {
    // Written as a negation so that NaN also ends up silent; a plain percent <= 0 would let it
    // through.
    if (!(percent > 0)) return 0.0f;
    const double ratio = percent / 100.0;
    return static_cast<float>(std::min(1.0, ratio * ratio));
}

int kitSetSoundLoadMode(int mode) {
    std::lock_guard lock(kitAudioMutex());
    // Read by kitLoadSoundFromMemory alone, at its next call; kitLoadMusic asks for streaming
    // whatever the mode.
    soundState().loadMode = mode;
    return static_cast<int>(logged("kitSetSoundLoadMode", args({mode}), 0));
}

int kitSetIgnoreLoopTags(int ignore) {
    std::lock_guard lock(kitAudioMutex());
    soundState().ignoreLoopTags = ignore != 0;
    return static_cast<int>(logged("kitSetIgnoreLoopTags", args({ignore}), 0));
}

int kitUseOldVolumeCurve(int old) {
    std::lock_guard lock(kitAudioMutex());
    KitSoundState& s = soundState();
    s.oldCurve = old != 0;
    // A voice stores the gain computed under the curve of that moment, so each one is worked out
    // again from its volume number.
    s.voices.forEach([&](int, std::unique_ptr<KitVoice>& v) { kitVoiceSetVolume(*v, v->volume, s.oldCurve); });
    return static_cast<int>(logged("kitUseOldVolumeCurve", args({old}), 0));
}

int kitLoadSoundFromMemory(const void* data, std::int64_t size, int bufferCount, int unused) {
    int handle = -1;
    if (data && size > 0) {
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(static_cast<const std::uint8_t*>(data),
                                                                       static_cast<const std::uint8_t*>(data) + size);
        bool stream, tags;
        {
            // The options are copied under a short lock, so a change made during the decoding
            // applies to later loads only.
            std::lock_guard lock(kitAudioMutex());
            stream = soundState().loadMode == 2;
            tags = !soundState().ignoreLoopTags;
        }
        // Decoding a long sound takes a while; the mix goes on meanwhile.
        auto source = decodeSource(bytes, stream);
        // This lock ends with the enclosing block, before the one below takes the same mutex
        // again; held any longer, it would deadlock.
        std::lock_guard lock(kitAudioMutex());
        if (source) handle = addVoice(std::move(source), tags);
    }
    std::lock_guard lock(kitAudioMutex());
    return static_cast<int>(logged("kitLoadSoundFromMemory", args({size, bufferCount, unused}), handle));
}

int kitLoadMusic(std::string_view path) {
    int handle = -1;
    // A file that cannot be read skips the decoding and is still logged, with -1.
    if (auto file = kitReadWholeFile(path)) {
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*file));
        auto source = decodeSource(bytes, true);
        std::lock_guard lock(kitAudioMutex());
        if (source) handle = addVoice(std::move(source), !soundState().ignoreLoopTags);
    }
    std::lock_guard lock(kitAudioMutex());
    return static_cast<int>(logged("kitLoadMusic", quoted(path), handle));
}

int kitDuplicateSound(int handle, int bufferCount) {
    std::lock_guard lock(kitAudioMutex());
    int result = -1;
    if (KitVoice* v = voiceOf(handle)) {
        auto source = v->source;
        // Tags are not applied because the loop points come from the original voice, which may
        // have been changed since it was loaded. Volume, frequency and position are not carried
        // over.
        result = addVoice(std::move(source), false);
        if (KitVoice* copy = voiceOf(result)) {
            copy->loopStart = v->loopStart;
            copy->loopEnd = v->loopEnd;
        }
    }
    return static_cast<int>(logged("kitDuplicateSound", args({handle, bufferCount}), result));
}

int kitDeleteSound(int handle) {
    std::lock_guard lock(kitAudioMutex());
    // Removing the voice gives up its share of the source; the samples live on while a duplicate
    // still holds them.
    return static_cast<int>(logged("kitDeleteSound", args({handle}), soundState().voices.remove(handle) ? 0 : -1));
}

int kitDeleteAllSounds(int unused) {
    std::lock_guard lock(kitAudioMutex());
    soundState().voices.clear();
    return static_cast<int>(logged("kitDeleteAllSounds", args({unused}), 0));
}

int kitPlaySound(int handle, int playType, int fromStart) {
    std::lock_guard lock(kitAudioMutex());
    int result = -1;
    KitVoice* v = voiceOf(handle);
    // A voice that already sounds passes even at the limit, since playing it again adds none to
    // the count.
    if (v && (v->playing || playingCount() < kKitMaxVoices)) {
        const bool atEnd = v->position >= kitVoiceLength(*v);
        // A voice stopped midway without fromStart is not sought at all and goes on where it was;
        // one that has reached its end starts over.
        if (fromStart || atEnd || v->playing) kitVoiceSeek(*v, fromStart || atEnd ? 0 : v->position);
        v->looping = playType == kKitPlayLoop;
        v->playing = true;
        // Drops an unfinished volume ramp, so the sound begins at its set level.
        v->gain = v->targetGain;
        v->rampLeft = 0;
        result = 0;
    }
    return static_cast<int>(logged("kitPlaySound", args({handle, playType, fromStart}), result));
}

int kitStopSound(int handle) {
    std::lock_guard lock(kitAudioMutex());
    KitVoice* v = voiceOf(handle);
    // Stopping a voice that is already stopped also returns 0; only an unknown handle fails.
    if (v) v->playing = false;
    return static_cast<int>(logged("kitStopSound", args({handle}), v ? 0 : -1));
}

int kitIsSoundPlaying(int handle) {
    std::lock_guard lock(kitAudioMutex());
    const KitVoice* v = voiceOf(handle);
    return static_cast<int>(logged("kitIsSoundPlaying", args({handle}), v ? (v->playing ? 1 : 0) : -1));
}

int kitSetSoundVolume(int volume, int handle) {
    std::lock_guard lock(kitAudioMutex());
    KitVoice* v = voiceOf(handle);
    if (v) kitVoiceSetVolume(*v, volume, soundState().oldCurve);
    return static_cast<int>(logged("kitSetSoundVolume", args({volume, handle}), v ? 0 : -1));
}

int kitSetSoundFrequency(int frequency, int handle) {
    std::lock_guard lock(kitAudioMutex());
    KitVoice* v = voiceOf(handle);
    // Zero and negative requests are all stored as -1, the mark for the file's own rate.
    if (v) v->frequency = frequency > 0 ? kitLimitSoundRate(frequency) : -1;
    return static_cast<int>(logged("kitSetSoundFrequency", args({frequency, handle}), v ? 0 : -1));
}

int kitGetSoundFrequency(int handle) {
    std::lock_guard lock(kitAudioMutex());
    const KitVoice* v = voiceOf(handle);
    return static_cast<int>(logged("kitGetSoundFrequency", args({handle}), v ? v->source->rate : -1));
}

int kitSetSoundPosition(int milliseconds, int handle) {
    std::lock_guard lock(kitAudioMutex());
    KitVoice* v = voiceOf(handle);
    // Converted at the file's rate, not the playing rate: 500 ms into a 22,050 Hz file is frame
    // 11,025 at any speed.
    if (v) kitVoiceSeek(*v, msToFrames(std::max(0, milliseconds), v->source->rate));
    return static_cast<int>(logged("kitSetSoundPosition", args({milliseconds, handle}), v ? 0 : -1));
}

int kitGetSoundPosition(int handle) {
    std::lock_guard lock(kitAudioMutex());
    const KitVoice* v = voiceOf(handle);
    return static_cast<int>(logged("kitGetSoundPosition", args({handle}), v ? framesToMs(v->position, v->source->rate) : -1));
}

int kitGetSoundLength(int handle) {
    std::lock_guard lock(kitAudioMutex());
    const KitVoice* v = voiceOf(handle);
    // A negative, unknown length reads as 0, which keeps -1 for an unknown handle.
    const int length = v ? framesToMs(std::max<std::int64_t>(0, v->source->lengthFrames), v->source->rate) : -1;
    return static_cast<int>(logged("kitGetSoundLength", args({handle}), length));
}

int kitSetSoundLoopPoint(std::int64_t frames, int handle) {
    std::lock_guard lock(kitAudioMutex());
    KitVoice* v = voiceOf(handle);
    // Not compared with the length of the sound here; only negative values are corrected.
    if (v) v->loopStart = std::max<std::int64_t>(0, frames);
    return static_cast<int>(logged("kitSetSoundLoopPoint", args({frames, handle}), v ? 0 : -1));
}

int kitSetSoundLoopPointMs(int milliseconds, int handle) {
    std::lock_guard lock(kitAudioMutex());
    KitVoice* v = voiceOf(handle);
    if (v) v->loopStart = msToFrames(std::max(0, milliseconds), v->source->rate);
    return static_cast<int>(logged("kitSetSoundLoopPointMs", args({milliseconds, handle}), v ? 0 : -1));
}

int kitSetSoundLoopEnd(std::int64_t frames, int handle) {
    std::lock_guard lock(kitAudioMutex());
    KitVoice* v = voiceOf(handle);
    // Zero or less removes a loop end that was set before.
    if (v) v->loopEnd = frames > 0 ? frames : -1;
    return static_cast<int>(logged("kitSetSoundLoopEnd", args({frames, handle}), v ? 0 : -1));
}

int kitSoundCount() {
    std::lock_guard lock(kitAudioMutex());
    return soundState().voices.count();
}

// The one place where voices meet: their sum, then a single clamp of the result.
void kitMixAudio(float* out, int frames) {
    std::lock_guard lock(kitAudioMutex());
    KitSoundState& s = soundState();
    // Cleared first, because the voices below add to what is already there.
    std::fill(out, out + static_cast<std::ptrdiff_t>(frames) * 2, 0.0f);
    s.voices.forEach([&](int, std::unique_ptr<KitVoice>& v) {
        if (v->playing) kitVoiceMixInto(*v, out, frames, s.scratch);
    });
    kitMixMovieVoices(out, frames, s.scratch);
    kitMidiMixInto(out, frames);
    // Clamping once at the end keeps sums intact: 0.8 + 0.7 - 0.6 leaves 0.9, whereas a clamp
    // after the second voice would have left 0.4.
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(frames) * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

std::vector<std::string> kitSoundLog() {
    std::lock_guard lock(kitAudioMutex());
    // Returns a copy made under the lock, so the caller can go through it while more calls are
    // logged.
    return {soundState().log.begin(), soundState().log.end()};
}

void kitClearSoundLog() {
    std::lock_guard lock(kitAudioMutex());
    soundState().log.clear();
}

// Called with the audio mutex held.
void kitLogSoundCall(const std::string& call, long long result) {
    auto& log = soundState().log;
    if (log.size() >= kMaxLogLines) log.pop_front();
    // A line reads like "12 kitStopSound(3) = 0", where 12 is the count of presented frames.
    log.push_back(std::to_string(kitPresentedFrameCount()) + " " + call + " = " + std::to_string(result));
}
