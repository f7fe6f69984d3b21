// The kit's mixer and decoders: 32 looping voices, streaming a long Ogg Vorbis file against a
// bare libvorbisfile loop in alternating rounds, starting a cached sound effect, and the dearest single voice: one
// looping at the highest frequency a game can ask for, with each decoder.

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alternating_rounds.h"
#include "goal.h"
#include "kit/sound.h"
#include "support/sound_writer.h"

namespace {

constexpr int kVoices = 32;

double mixUsPerBlock = 0, mixFastUsPerBlock = 0, seStartUs = 0;
double fastestVoiceWorstUs = 0;
std::string fastestVoiceWorstName;

std::vector<int> loopingVoices(int frequencyPercent) {
    kitDeleteAllSounds(0);
    kitSetSoundLoadMode(0);
    const auto wav = support::writeWav16(support::sineSound(2, 44100, 44100 * 3, 440, 0.2));
    std::vector<int> voices;
    for (int i = 0; i < kVoices; ++i) {
        const int h = i == 0 ? kitLoadSoundFromMemory(wav.data(), static_cast<std::int64_t>(wav.size()), 3, -1)
                             : kitDuplicateSound(voices.front(), 1);
        kitSetSoundVolume(100 + i * 4, h);
        if (frequencyPercent != 100) kitSetSoundFrequency(44100 * frequencyPercent / 100, h);
        kitPlaySound(h, kKitPlayLoop, 1);
        voices.push_back(h);
    }
    return voices;
}

// One video frame of mix (1/60 s of sound) per iteration.
void BM_Mix32Voices(benchmark::State& state) {
    loopingVoices(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kitRenderAudio(kKitFramesPerVideoFrame));
    kitDeleteAllSounds(0);
}
BENCHMARK(BM_Mix32Voices)->Arg(100)->Arg(110)->Unit(benchmark::kMicrosecond);

const std::vector<std::uint8_t>& threeMinuteOgg() {
    static const std::vector<std::uint8_t> bytes =
        support::writeVorbis(support::sineSound(2, 44100, 44100 * 180, 330, 0.3), {}, 0.3f);
    return bytes;
}

struct Memory {
    const std::vector<std::uint8_t>* bytes;
    std::size_t pos = 0;
};
std::size_t memRead(void* out, std::size_t size, std::size_t count, void* user) {
    auto& m = *static_cast<Memory*>(user);
    const std::size_t n = std::min(size * count, m.bytes->size() - m.pos);
    std::memcpy(out, m.bytes->data() + m.pos, n);
    m.pos += n;
    return size ? n / size : 0;
}

// The file streamed through a kit voice, against the same bytes through a bare ov_read_float
// loop (the reference the kit is held to), in alternating rounds (alternating_rounds.h): a unit
// is a tenth of a second of sound on each side, the kit's a 4410-frame block of the mix (the mix
// runs at the file's rate). Each side goes on through the file from round to round and opens it
// again at its end, so the file's opening is counted as often as a whole-file loop counts it.
AlternatingRounds oggStreamRounds;
constexpr int kStreamFramesPerUnit = kKitMixRate / 10;

struct KitStream {
    int voice = -1;
    void unit() {
        if (voice < 0 || kitIsSoundPlaying(voice) != 1) {
            if (voice >= 0) kitDeleteSound(voice);
            const auto& ogg = threeMinuteOgg();
            voice = kitLoadSoundFromMemory(ogg.data(), static_cast<std::int64_t>(ogg.size()), 3, -1);
            kitPlaySound(voice, kKitPlayOnce, 1);
        }
        benchmark::DoNotOptimize(kitRenderAudio(kStreamFramesPerUnit));
    }
    ~KitStream() {
        if (voice >= 0) kitDeleteSound(voice);
    }
};

struct BareStream {
    Memory memory{&threeMinuteOgg()};
    OggVorbis_File file{};
    bool open = false;
    long owed = 0;   // frames still to decode, carried over from unit to unit
    void unit() {
        owed += kStreamFramesPerUnit;
        while (owed > 0) {
            if (!open) {
                memory.pos = 0;
                ov_open_callbacks(&memory, &file, nullptr, 0, ov_callbacks{memRead, nullptr, nullptr, nullptr});
                open = true;
            }
            float** pcm = nullptr;
            int section = 0;
            const long frames = ov_read_float(&file, &pcm, 4096, &section);
            benchmark::DoNotOptimize(pcm);
            if (frames > 0) {
                owed -= frames;
            } else {
                ov_clear(&file);
                open = false;
            }
        }
    }
    ~BareStream() {
        if (open) ov_clear(&file);
    }
};

void BM_OggStream_KitAndBare(benchmark::State& state) {
    kitSetSoundLoadMode(2);
    {
        KitStream kit;
        BareStream bare;
        timeAlternatingRounds(state, wholeUnits([&] { kit.unit(); }), wholeUnits([&] { bare.unit(); }),
                              oggStreamRounds, "kit", "bare");
    }
    kitSetSoundLoadMode(0);
}
BENCHMARK(BM_OggStream_KitAndBare)->UseManualTime()->Iterations(25)->Unit(benchmark::kMillisecond);

// Duplicate, volume, frequency and play on a loaded 10 s effect, up to its first samples in
// the next block.
void BM_CachedSeStart(benchmark::State& state) {
    kitDeleteAllSounds(0);
    kitSetSoundLoadMode(0);
    const auto wav = support::writeWav16(support::sineSound(1, 22050, 22050 * 10, 660, 0.3));
    const int se = kitLoadSoundFromMemory(wav.data(), static_cast<std::int64_t>(wav.size()), 3, -1);
    for (auto _ : state) {
        const int h = kitDuplicateSound(se, 1);
        kitSetSoundVolume(200, h);
        kitSetSoundFrequency(24000, h);
        kitPlaySound(h, kKitPlayOnce, 1);
        benchmark::DoNotOptimize(kitRenderAudio(64));
        state.PauseTiming();
        kitDeleteSound(h);
        kitClearSoundLog();
        state.ResumeTiming();
    }
    kitDeleteAllSounds(0);
}
BENCHMARK(BM_CachedSeStart)->Unit(benchmark::kMicrosecond);

// The formats of the fastest-voice runs; Opus always decodes at 48 kHz.
enum FastFormat : int { kFastWav, kFastVorbis, kFastFlac, kFastOpus, kFastMp3 };

std::vector<std::uint8_t> fastVoiceFile(int format, int rate) {
    // Two seconds of a chord, so that the voice passes its loop point every few blocks.
    support::SoundSamples sound = support::sineSound(2, rate, rate * 2, 330, 0.3);
    const support::SoundSamples fifth = support::sineSound(2, rate, rate * 2, 495, 0.2);
    for (std::size_t i = 0; i < sound.samples.size(); ++i) sound.samples[i] += fifth.samples[i];
    switch (format) {
        case kFastWav: return support::writeWav16(sound);
        case kFastVorbis: return support::writeVorbis(sound);
        case kFastFlac: return support::writeOggFlac(sound);
        case kFastOpus: return support::writeSndfile(sound, SF_FORMAT_OGG | SF_FORMAT_OPUS);
        default: return support::writeSndfile(sound, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    }
}

// One voice looping at the highest frequency the kit plays (200,000 Hz), decoded whole (mode 0)
// or streamed (mode 2), one video frame's block of the mix per iteration: what the frame loop
// of a headless run, or the device's callback, pays for it.
void BM_FastestVoice(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0)), rate = static_cast<int>(state.range(1));
    const auto bytes = fastVoiceFile(format, rate);
    if (bytes.empty()) {
        state.SkipWithError("this libsndfile cannot write the format");
        return;
    }
    kitDeleteAllSounds(0);
    kitSetSoundLoadMode(static_cast<int>(state.range(2)));
    const int h = kitLoadSoundFromMemory(bytes.data(), static_cast<std::int64_t>(bytes.size()), 3, -1);
    kitSetSoundFrequency(200000, h);
    kitPlaySound(h, kKitPlayLoop, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kitRenderAudio(kKitFramesPerVideoFrame));
        state.PauseTiming();
        kitClearSoundLog();
        state.ResumeTiming();
    }
    if (kitIsSoundPlaying(h) != 1) state.SkipWithError("the voice stopped");
    kitDeleteAllSounds(0);
    kitSetSoundLoadMode(0);
}
BENCHMARK(BM_FastestVoice)
    ->ArgNames({"format", "rate", "mode"})
    ->ArgsProduct({{kFastWav, kFastVorbis, kFastFlac, kFastMp3}, {48000, 8000}, {0, 2}})
    ->ArgsProduct({{kFastOpus}, {48000}, {0, 2}})
    ->Unit(benchmark::kMicrosecond);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            // Processor time rather than wall time: the machine is shared, and a goal about one
            // core's share should not depend on what else runs.
            const double us = run.GetAdjustedCPUTime() * (run.time_unit == benchmark::kMillisecond ? 1000.0 : 1.0);
            if (name == "BM_Mix32Voices/100") mixUsPerBlock = us;
            if (name == "BM_Mix32Voices/110") mixFastUsPerBlock = us;
            if (name == "BM_CachedSeStart") seStartUs = us;
            if (name.rfind("BM_FastestVoice", 0) == 0 && !run.error_occurred && us > fastestVoiceWorstUs) {
                fastestVoiceWorstUs = us;
                fastestVoiceWorstName = name;
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A block is 1/60 s of sound: its time x 60 is the time per second of sound.
    const double share = mixUsPerBlock * 60 / 1e6 * 100;
    printGoal("mix 32 voices", share, "% of one core", "<", 2);
    std::printf("info: mix 32 voices at 110 %% frequency = %.3g %% of one core\n", mixFastUsPerBlock * 60 / 1e6 * 100);
    // The kit's speed against the bare loop's: the median of the rounds' bare / kit times.
    if (!oggStreamRounds.first.empty()) {
        std::printf("info: ogg stream decode: %zu rounds, kit %.3g ms, bare %.3g ms a second of sound; ratio "
                    "quartiles %.3g-%.3g\n",
                    oggStreamRounds.first.size(), oggStreamRounds.firstSeconds() * 1e4,
                    oggStreamRounds.secondSeconds() * 1e4, 1 / oggStreamRounds.upperRatio(),
                    1 / oggStreamRounds.lowerRatio());
        printGoal("ogg stream decode", 1 / oggStreamRounds.ratio(), "x libvorbis", ">=", 0.9);
    }
    printGoal("cached SE start", seStartUs, "us", "<", 1000);
    // A 1/60 s block is 16.7 ms; the dearest voice may take only a small part of it.
    std::printf("info: the dearest voice at 200000 Hz is %s\n", fastestVoiceWorstName.c_str());
    printGoal("voice at 200000 Hz, worst format", fastestVoiceWorstUs, "us per 1/60 s block", "<", 1000);
    benchmark::Shutdown();
    return 0;
}
