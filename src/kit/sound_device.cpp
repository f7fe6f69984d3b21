// Where the mix goes: a real device under the windowed backend, or the recording device that
// renders 1/60 s at each presented frame. The recording can be written out as a WAV file and
// the call log as text (ZOKA_HEADLESS_SOUND_WAV, ZOKA_HEADLESS_SOUND_LOG).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/kit_core.h"
#include "kit/platform.h"
#include "kit/sdl/sdl_audio.h"
#include "kit/sound.h"
#include "kit/sound_voice.h"

namespace {

constexpr int kDeviceBufferFrames = 512;

// State shared by the open, per-frame and close functions below. `recorded` holds interleaved
// 16-bit stereo and grows until close; `block` is scratch kept between frames so that its storage
// is reused.
struct Device {
    bool real = false;
    bool recording = false;
    std::vector<std::int16_t> recorded;
    std::vector<float> block;
};

Device& device() {
    static Device d;
    return d;
}

// An unset variable and one set to nothing both come back empty, so either leaves the feature off.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Low byte first whatever the host's byte order: 0x0102 in 2 bytes goes out as 02 01.
void putLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::vector<std::uint8_t> wavFile(const std::vector<std::int16_t>& samples) {
    // Capped so that 36 + dataBytes still fits the 32-bit RIFF size field. The cap is a multiple
    // of 4, so an overlong recording is cut between stereo frames.
    const auto dataBytes = static_cast<std::uint32_t>(std::min<std::size_t>(samples.size() * 2, 0xFFFFFFF0u - 36));
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 44 of header less 8 is 36.
    putLe(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(out, 16, 4);
    putLe(out, 1, 2);                      // PCM
    putLe(out, 2, 2);                      // stereo
    putLe(out, kKitMixRate, 4);
    putLe(out, kKitMixRate * 4, 4);        // bytes per second
    putLe(out, 4, 2);                      // bytes per frame
    putLe(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putLe(out, dataBytes, 4);
    for (std::size_t i = 0; i < dataBytes / 2; ++i) putLe(out, static_cast<std::uint16_t>(samples[i]), 2);
    return out;
}

}  // namespace

// When the device does not open, `real` stays false and the presented frames drive the mix
// instead.
void kitOpenAudio() {
    Device& d = device();
    d.recording = !env("ZOKA_HEADLESS_SOUND_WAV").empty();
    if (std::strcmp(kitBackendName(), "sdl") == 0)
        d.real = kitSdlOpenAudio(kitMixAudio, kKitMixRate, kDeviceBufferFrames);
}

bool kitHasAudioDevice() { return device().real; }

// With a real device the mix is pulled through the callback given at opening, and pulling it here
// too would advance the sounds twice. Without one it is mixed even when nothing is recorded, so
// that sounds still progress.
void kitAudioFramePresented() {
    Device& d = device();
    if (d.real) return;
    d.block.resize(kKitFramesPerVideoFrame * 2);
    kitMixAudio(d.block.data(), kKitFramesPerVideoFrame);
    if (!d.recording) return;
    // Full scale 1.0 becomes 32767 and -1.0 becomes -32767.
    for (float x : d.block) d.recorded.push_back(static_cast<std::int16_t>(std::lrint(x * 32767.0f)));
}

// Takes the next frames from the same mix, so playback moves on by that much; zero or a negative
// count gives an empty result.
std::vector<float> kitRenderAudio(int frames) {
    std::vector<float> out(static_cast<std::size_t>(std::max(0, frames)) * 2);
    if (frames > 0) kitMixAudio(out.data(), frames);
    return out;
}

void kitCloseAudio() {
    Device& d = device();
    if (d.real) kitSdlCloseAudio();
    d.real = false;
    const std::string wavPath = fromStartFolder(env("ZOKA_HEADLESS_SOUND_WAV"));
    if (!wavPath.empty() && !writeFileAtomically(wavPath, wavFile(d.recorded)))
        std::fprintf(stderr, "could not write the sound recording %s\n", wavPath.c_str());
    // Emptied whether or not the write succeeded, so a later opening starts a new recording.
    d.recorded.clear();
    const std::string logPath = fromStartFolder(env("ZOKA_HEADLESS_SOUND_LOG"));
    if (!logPath.empty()) {
        std::string text;
        for (const std::string& line : kitSoundLog()) text += line + "\n";
        if (!writeFileAtomically(logPath, text)) std::fprintf(stderr, "could not write the sound log %s\n", logPath.c_str());
    }
    kitMidiFinishLoading();
    std::lock_guard lock(kitAudioMutex());
    kitMidiShutdown();
}
