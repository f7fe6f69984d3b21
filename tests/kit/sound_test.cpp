// The kit's sounds against the recording device: decoders, loops, resampling, volumes,
// duplicates and a golden mixed buffer.
//
// The golden buffer is tests/kit/golden/sound_mix.f32 (raw little-endian floats, interleaved
// stereo). ZOKA_UPDATE_GOLDEN=1 writes it when it is missing; a reviewer listens to the
// rendered WAV written beside it (golden-failures/sound_mix.wav) before committing it.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit/files.h"
#include "kit/kit_core.h"
#include "kit/platform.h"
#include "kit/sound.h"
#include "kit/sound_decode.h"
#include "support/golden_frames.h"
#include "support/sound_writer.h"
#include "support/temp_folder.h"

namespace {


class KitSound : public ::testing::Test {
protected:
    void SetUp() override {
        kitDeleteAllSounds(0);
        kitSetSoundLoadMode(0);
        kitSetIgnoreLoopTags(0);
        kitUseOldVolumeCurve(0);
    }
    void TearDown() override { kitDeleteAllSounds(0); }

    static int load(const std::vector<std::uint8_t>& bytes) {
        return kitLoadSoundFromMemory(bytes.data(), static_cast<std::int64_t>(bytes.size()), 3, -1);
    }
};

float left(const std::vector<float>& mix, std::size_t frame) { return mix[frame * 2]; }

// The frames after which the mix stays silent.
std::size_t soundingFrames(const std::vector<float>& mix) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < mix.size() / 2; ++i)
        if (mix[i * 2] != 0.0f || mix[i * 2 + 1] != 0.0f) last = i + 1;
    return last;
}

// A few kilobytes that are no MP3 frames, among them 0xFF bytes and one lone frame header.
std::vector<std::uint8_t> mpegJunk() {
    std::vector<std::uint8_t> junk(3000);
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
    const std::uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
    std::copy(std::begin(header), std::end(header), junk.begin() + 1000);
    return junk;
}

std::vector<std::uint8_t> afterMpegJunk(const std::vector<std::uint8_t>& mp3) {
    auto bytes = mpegJunk();
    bytes.insert(bytes.end(), mp3.begin(), mp3.end());
    return bytes;
}

// Every frame a decoder gives from the start, interleaved.
std::vector<float> decodeAll(const std::vector<std::uint8_t>& bytes, int& channels) {
    auto decoder = kitOpenSoundDecoder(std::make_shared<const std::vector<std::uint8_t>>(bytes));
    if (!decoder) return {};
    channels = decoder->channels();
    std::vector<float> all, chunk(4096 * static_cast<std::size_t>(channels));
    for (long got; (got = decoder->read(chunk.data(), 4096)) > 0;) all.insert(all.end(), chunk.begin(), chunk.begin() + got * channels);
    return all;
}

TEST_F(KitSound, EachFormatGivesItsLengthRateAndSamples) {
    const auto ramp = support::rampSound(2, 22050, 11025);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int rate;
        std::int64_t frames;
        double tolerance;  // on the first samples; lossy formats are checked by length and rate
    };
    const Case cases[] = {
        {"wav 8-bit", support::writeSndfile(ramp, SF_FORMAT_WAV | SF_FORMAT_PCM_U8), 22050, 11025, 1.0 / 64},
        {"wav 16-bit", support::writeSndfile(ramp, SF_FORMAT_WAV | SF_FORMAT_PCM_16), 22050, 11025, 1e-4},
        {"wav 24-bit", support::writeSndfile(ramp, SF_FORMAT_WAV | SF_FORMAT_PCM_24), 22050, 11025, 1e-4},
        {"wav float", support::writeSndfile(ramp, SF_FORMAT_WAV | SF_FORMAT_FLOAT), 22050, 11025, 1e-4},
        {"aiff 16-bit", support::writeSndfile(ramp, SF_FORMAT_AIFF | SF_FORMAT_PCM_16), 22050, 11025, 1e-4},
        {"flac", support::writeSndfile(ramp, SF_FORMAT_FLAC | SF_FORMAT_PCM_16), 22050, 11025, 1e-4},
        {"ogg flac", support::writeOggFlac(ramp), 22050, 11025, 1e-4},
        {"ogg vorbis", support::writeVorbis(ramp), 22050, 11025, -1},
        // Opus encodes at 24 kHz here and always decodes at 48 kHz.
        {"ogg opus", support::writeSndfile(support::rampSound(2, 24000, 12000), SF_FORMAT_OGG | SF_FORMAT_OPUS), 48000, 24000, -1},
        {"mp3", support::writeSndfile(ramp, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III), 22050, 11025, -1},
        {"mp3 after junk", afterMpegJunk(support::writeSndfile(ramp, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III)), 22050, 11025, -1},
        // GSM 6.10 codes blocks of 320 frames: the last block's padding is not part of the sound.
        {"gsm 6.10 wav", support::writeSndfile(support::rampSound(1, 8000, 4000), SF_FORMAT_WAV | SF_FORMAT_GSM610), 8000, 4000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const int h = load(c.bytes);
        ASSERT_GT(h, 0);
        EXPECT_EQ(kitGetSoundFrequency(h), c.rate);
        EXPECT_EQ(kitGetSoundLength(h), 500);
        auto decoder = kitOpenSoundDecoder(std::make_shared<const std::vector<std::uint8_t>>(c.bytes));
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->lengthFrames(), c.frames);
        int channels = 0;
        const auto all = decodeAll(c.bytes, channels);
        EXPECT_EQ(static_cast<std::int64_t>(all.size()) / channels, c.frames);
        if (c.tolerance < 0) continue;
        for (std::size_t i = 0; i < 16 * 2; ++i) EXPECT_NEAR(all[i], ramp.samples[i], c.tolerance) << i;
    }
}

TEST_F(KitSound, UndecodableBytesGiveMinusOne) {
    auto wav = support::writeWav16(support::rampSound(1, 44100, 100));
    const std::vector<std::uint8_t> cases[] = {
        {},
        {'h', 'e', 'l', 'l', 'o'},
        std::vector<std::uint8_t>(wav.begin(), wav.begin() + 20),   // header cut short
        {'O', 'g', 'g', 'S', 0, 2, 0, 0},
        mpegJunk(),
    };
    for (const auto& bytes : cases) EXPECT_EQ(load(bytes), -1);
    EXPECT_EQ(kitSoundCount(), 0);
}

// Loops jump at the exact sample, decoded and streamed, with the loop start given in frames
// or in milliseconds.
TEST_F(KitSound, LoopsLandOnTheExactSample) {
    const auto ramp = support::rampSound(1, 44100, 10000);
    const auto wav = support::writeWav16(ramp);
    struct Case {
        const char* name;
        int loadMode;
        bool startInMs;
    };
    for (const Case c : {Case{"decoded", 0, false}, Case{"streamed", 2, false}, Case{"decoded, ms", 0, true},
                         Case{"streamed, ms", 2, true}}) {
        SCOPED_TRACE(c.name);
        kitSetSoundLoadMode(c.loadMode);
        const int h = load(wav);
        // 441 frames is 10 ms at 44.1 kHz.
        if (c.startInMs) kitSetSoundLoopPointMs(10, h);
        else kitSetSoundLoopPoint(441, h);
        kitSetSoundLoopEnd(3000, h);
        kitSetSoundVolume(250, h);
        ASSERT_EQ(kitPlaySound(h, kKitPlayLoop, 1), 0);
        const auto mix = kitRenderAudio(8000);
        const float sample = 32767.0f / 32768.0f;  // the 16-bit round trip
        EXPECT_NEAR(left(mix, 2999), ramp.samples[2999] * sample, 1e-4);
        EXPECT_NEAR(left(mix, 3000), ramp.samples[441] * sample, 1e-4);
        EXPECT_NEAR(left(mix, 3000 + 2559), ramp.samples[441] * sample, 1e-4);  // the second pass
        EXPECT_EQ(kitIsSoundPlaying(h), 1);
        kitDeleteSound(h);
    }
}

// A tone with a sawtooth over it: lossy coders cannot settle on it in a few frames.
support::SoundSamples music(int channels, int rate, std::int64_t frames) {
    auto sound = support::sineSound(channels, rate, frames, 440, 0.3);
    const auto ramp = support::rampSound(channels, rate, frames);
    for (std::size_t i = 0; i < sound.samples.size(); ++i) sound.samples[i] += 0.3f * ramp.samples[i];
    return sound;
}

// A streamed loop rendered through the mixer at the file's own pace (played at the mix rate,
// so nothing is resampled) repeats a straight decode exactly: [0, end), then [start, end) over
// and over. Each format with a loop long enough to seek at each pass and one short enough to
// be kept in memory.
TEST_F(KitSound, StreamedLoopsRepeatAStraightDecode) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int64_t longStart, longEnd, shortStart, shortEnd;
    };
    const Case cases[] = {
        {"ogg vorbis", support::writeVorbis(music(2, 44100, 88200)), 30000, 70000, 40000, 45000},
        {"ogg opus", support::writeSndfile(music(2, 48000, 96000), SF_FORMAT_OGG | SF_FORMAT_OPUS), 30000, 70000, 40000, 45000},
        {"mp3 after junk", afterMpegJunk(support::writeSndfile(music(2, 44100, 88200), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III)),
         30000, 70000, 40000, 45000},
        {"ogg flac", support::writeOggFlac(music(2, 22050, 44100)), 10000, 40000, 20000, 25000},
        {"gsm 6.10 wav", support::writeSndfile(music(1, 8000, 24001), SF_FORMAT_WAV | SF_FORMAT_GSM610), 3000, 24001, 5000, 6000},
    };
    kitSetSoundLoadMode(2);
    for (const Case& c : cases) {
        int channels = 0;
        const auto straight = decodeAll(c.bytes, channels);
        ASSERT_FALSE(straight.empty()) << c.name;
        for (const auto& [start, end] : {std::pair{c.longStart, c.longEnd}, std::pair{c.shortStart, c.shortEnd}}) {
            SCOPED_TRACE(std::string(c.name) + " looping " + std::to_string(start) + ".." + std::to_string(end));
            const int h = load(c.bytes);
            ASSERT_GT(h, 0);
            kitSetSoundFrequency(kKitMixRate, h);
            kitSetSoundLoopPoint(start, h);
            kitSetSoundLoopEnd(end, h);
            kitPlaySound(h, kKitPlayLoop, 1);
            const auto mix = kitRenderAudio(static_cast<int>(end + 2 * (end - start) + 100));
            std::size_t differing = 0, first = 0;
            for (std::size_t i = 0; i < mix.size() / 2; ++i) {
                const std::int64_t from = static_cast<std::int64_t>(i) < end ? static_cast<std::int64_t>(i) : start + (static_cast<std::int64_t>(i) - end) % (end - start);
                const float* expected = straight.data() + from * channels;
                // Sounds decoded into memory keep 16 bits.
                if (std::abs(mix[i * 2] - expected[0]) > 1e-4f || std::abs(mix[i * 2 + 1] - expected[channels - 1]) > 1e-4f)
                    first = differing++ ? first : i;
            }
            EXPECT_EQ(differing, 0u) << "first at frame " << first;
            kitDeleteSound(h);
        }
    }
}

// Loops that cannot play as given, from a game's settings or a damaged file, never stall the
// mix: every block renders, and the voice plays on where its data allows.
TEST_F(KitSound, ImpossibleLoopsDoNotStallTheMix) {
    const auto junkAfterHeader = kitReadWholeFile(
        (std::filesystem::path(ZOKA_TEST_SOURCE_DIR) / "fuzz" / "seeds" / "sound_decoders" / "junk_after_header.mp3").string());
    ASSERT_TRUE(junkAfterHeader);
    const auto opus = support::writeSndfile(music(2, 48000, 96000), SF_FORMAT_OGG | SF_FORMAT_OPUS);
    auto cutFlac = support::writeSndfile(music(2, 22050, 44100), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    cutFlac.resize(cutFlac.size() / 2);  // its header still states the whole length
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int64_t loopStart, loopEnd;
        bool playsOn;
    };
    const Case cases[] = {
        // An 8 kHz MPEG header over junk: its decoder's seeks give nothing, then frames again.
        {"junk after a header, loop start after loop end", *junkAfterHeader, 26, 6, false},
        {"one-frame loop, resampled", opus, 1000, 1001, true},
        {"loop start after loop end, resampled", opus, 50000, 100, true},
        {"loop past the end of the data", cutFlac, 100, 40000, true},
        {"loop start past the end of the data", cutFlac, 30000, 40000, true},
    };
    kitSetSoundLoadMode(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int h = load(c.bytes);
        ASSERT_GT(h, 0);
        kitSetSoundLoopPoint(c.loopStart, h);
        kitSetSoundLoopEnd(c.loopEnd, h);
        kitPlaySound(h, kKitPlayLoop, 1);
        for (int block = 0; block < 180; ++block) kitRenderAudio(kKitFramesPerVideoFrame);
        if (c.playsOn) {
            EXPECT_EQ(kitIsSoundPlaying(h), 1);
        }
        kitDeleteSound(h);
    }
    // A one-frame loop at the mix rate holds that frame.
    const auto wav = support::writeWav16(support::rampSound(1, 44100, 4000));
    const int h = load(wav);
    kitSetSoundLoopPoint(1000, h);
    kitSetSoundLoopEnd(1001, h);
    kitPlaySound(h, kKitPlayLoop, 1);
    const auto mix = kitRenderAudio(3000);
    for (int k : {1001, 1500, 2999}) EXPECT_EQ(left(mix, k), left(mix, 1000)) << k;
}

TEST_F(KitSound, AbsurdLoopPointsFallBackToTheWholeSound) {
    const auto ramp = support::rampSound(1, 44100, 1000);
    const int h = load(support::writeWav16(ramp));
    kitSetSoundLoopPoint(5000, h);  // past the end: ignored
    kitSetSoundLoopEnd(10, h);      // before the start: the end
    kitPlaySound(h, kKitPlayLoop, 1);
    const auto mix = kitRenderAudio(1500);
    EXPECT_NEAR(left(mix, 1000), left(mix, 0), 1e-6);
    EXPECT_NEAR(left(mix, 1010), left(mix, 10), 1e-6);
}

TEST_F(KitSound, OggLoopTagsAreHonouredUnlessIgnored) {
    const auto sine = support::sineSound(1, 44100, 20000, 440, 0.5);
    const std::vector<std::pair<std::string, std::string>> tags = {{"LOOPSTART", "4000"}, {"LOOPLENGTH", "6000"}};
    for (const auto& [name, ogg] : {std::pair{"vorbis", support::writeVorbis(sine, tags)}, std::pair{"flac", support::writeOggFlac(sine, tags)}}) {
        SCOPED_TRACE(name);
        kitSetSoundLoadMode(2);
        kitSetIgnoreLoopTags(0);
        const int tagged = load(ogg);
        kitSetIgnoreLoopTags(1);
        const int plain = load(ogg);
        kitPlaySound(tagged, kKitPlayLoop, 1);
        const auto mix = kitRenderAudio(12000);
        // The loop end at 10000 jumps back to 4000: frame 10000 + k sounds like frame 4000 + k.
        for (int k : {0, 1, 100, 999}) EXPECT_NEAR(left(mix, 10000 + k), left(mix, 4000 + k), 2e-3) << k;
        kitStopSound(tagged);
        kitPlaySound(plain, kKitPlayLoop, 1);
        const auto untagged = kitRenderAudio(12000);
        EXPECT_GT(std::abs(untagged[10050 * 2] - untagged[4050 * 2]), 1e-3);
        kitDeleteAllSounds(0);
    }
}

TEST_F(KitSound, DoubleFrequencyHalvesTheLength) {
    const int h = load(support::writeWav16(support::sineSound(1, 44100, 44100, 200, 0.5)));
    kitSetSoundFrequency(88200, h);
    kitPlaySound(h, kKitPlayOnce, 1);
    const auto mix = kitRenderAudio(44100);
    EXPECT_NEAR(static_cast<double>(soundingFrames(mix)), 22050.0, 64.0);
    EXPECT_EQ(kitIsSoundPlaying(h), 0);
}

// Sign changes of the left channel over frames [from, to): twice the pitch in Hz over 1 s.
int zeroCrossings(const std::vector<float>& mix, std::size_t from, std::size_t to) {
    int count = 0;
    for (std::size_t i = from + 1; i < to; ++i) count += (left(mix, i - 1) < 0) != (left(mix, i) < 0) ? 1 : 0;
    return count;
}

// A frequency beyond either end plays at that end: the pitch of a looping sine tells the rate.
TEST_F(KitSound, FrequencyIsClampedToItsRange) {
    struct Case {
        int fileRate;
        double sineHz;
        int frequency;
        double heardHz;   // sineHz x the clamped rate / fileRate
    };
    const Case cases[] = {
        {44100, 100, 200000, 100.0 * 200000 / 44100},
        {44100, 100, 10000000, 100.0 * 200000 / 44100},
        {44100, 100, INT32_MAX, 100.0 * 200000 / 44100},
        {8000, 1000, 100, 12.5},
        {8000, 1000, 99, 12.5},
        {8000, 1000, 1, 12.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        const int h = load(support::writeWav16(support::sineSound(1, c.fileRate, c.fileRate, c.sineHz, 0.5)));
        kitSetSoundFrequency(c.frequency, h);
        kitPlaySound(h, kKitPlayLoop, 1);
        const auto mix = kitRenderAudio(2 * kKitMixRate);
        // The second second, past the resampler's start.
        EXPECT_NEAR(zeroCrossings(mix, kKitMixRate, 2 * kKitMixRate) / 2.0, c.heardHz, 2.0);
        kitDeleteSound(h);
    }
}

// A playing voice follows its frequency down below the resampler's own range (where its source
// is doubled first) and back up. Rendered by video frames, as a player does: the resampler
// glides to a new ratio over the block it renders next.
TEST_F(KitSound, AVoiceFollowsItsFrequencyIntoTheLowestRatesAndBack) {
    const auto render = [](int seconds) {
        std::vector<float> mix;
        for (int block = 0; block < seconds * 60; ++block) {
            const auto part = kitRenderAudio(kKitFramesPerVideoFrame);
            mix.insert(mix.end(), part.begin(), part.end());
        }
        return mix;
    };
    const int h = load(support::writeWav16(support::sineSound(1, 8000, 8000, 1000, 0.5)));
    kitSetSoundFrequency(400, h);   // 50 Hz heard
    kitPlaySound(h, kKitPlayLoop, 1);
    const auto first = render(1);
    kitSetSoundFrequency(100, h);   // 12.5 Hz
    const auto lowest = render(2);
    kitSetSoundFrequency(400, h);
    const auto back = render(1);
    EXPECT_NEAR(zeroCrossings(first, kKitMixRate / 4, kKitMixRate) / 1.5, 50.0, 2.0);
    EXPECT_NEAR(zeroCrossings(lowest, kKitMixRate, 2 * kKitMixRate) / 2.0, 12.5, 1.0);
    EXPECT_NEAR(zeroCrossings(back, kKitMixRate / 4, kKitMixRate) / 1.5, 50.0, 2.0);
    EXPECT_EQ(kitIsSoundPlaying(h), 1);
}

// Played once, a sound asked to play far too fast lasts as long as it does at 200,000 Hz; back
// at the file's own rate it plays out at its own length.
TEST_F(KitSound, AClampedFrequencySetsTheLengthPlayed) {
    const int h = load(support::writeWav16(support::sineSound(1, 44100, 44100, 200, 0.5)));
    kitSetSoundFrequency(INT32_MAX, h);
    kitPlaySound(h, kKitPlayOnce, 1);
    EXPECT_NEAR(static_cast<double>(soundingFrames(kitRenderAudio(44100))), 44100.0 * 44100 / kKitHighestSoundRate, 64.0);
    EXPECT_EQ(kitIsSoundPlaying(h), 0);
    kitSetSoundFrequency(1, h);
    kitPlaySound(h, kKitPlayOnce, 1);
    kitRenderAudio(4410);
    EXPECT_EQ(kitIsSoundPlaying(h), 1);
    // The file's own rate; the resampler glides to a new ratio over one rendered block.
    kitSetSoundFrequency(0, h);
    for (int block = 0; block < 12; ++block) kitRenderAudio(4410);
    EXPECT_EQ(kitIsSoundPlaying(h), 0);
}

TEST(KitVolumeLaw, FullScaleIsUnityUnderBothCurves) {
    struct Case {
        int volume;
        bool oldCurve;
        float gain;
    };
    const Case cases[] = {
        {250, false, 1.0f}, {255, false, 1.0f}, {125, false, 0.25f}, {25, false, 0.01f}, {0, false, 0.0f},
        {100, true, 1.0f},  {200, true, 1.0f},  {50, true, 0.25f},   {-5, true, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(kitVolumeGain(c.volume, c.oldCurve), c.gain) << c.volume << " " << c.oldCurve;
    EXPECT_FLOAT_EQ(kitPercentGain(100), 1.0f);
    EXPECT_FLOAT_EQ(kitPercentGain(50), 0.25f);
    EXPECT_FLOAT_EQ(kitPercentGain(-3), 0.0f);
}

TEST_F(KitSound, VolumeChangesGlideOverSixtyFourSamples) {
    const int h = load(support::writeWav16(support::SoundSamples{1, 44100, std::vector<float>(4000, 0.5f)}));
    kitSetSoundVolume(250, h);
    kitPlaySound(h, kKitPlayOnce, 1);
    const float full = left(kitRenderAudio(100), 99);
    kitSetSoundVolume(125, h);
    const auto mix = kitRenderAudio(100);
    EXPECT_LT(left(mix, 0), full);
    EXPECT_GT(left(mix, 0), full * 0.25f);
    EXPECT_NEAR(left(mix, 64), full * 0.25f, 1e-6);
}

TEST_F(KitSound, DuplicatesShareDataAndPlayOnTheirOwn) {
    const int h = load(support::writeWav16(support::rampSound(1, 44100, 4000)));
    const int copy = kitDuplicateSound(h, 1);
    ASSERT_GT(copy, 0);
    EXPECT_NE(copy, h);
    EXPECT_EQ(kitDuplicateSound(987654, 1), -1);
    kitDeleteSound(h);
    EXPECT_EQ(kitPlaySound(copy, kKitPlayOnce, 1), 0);
    EXPECT_GT(soundingFrames(kitRenderAudio(500)), 0u);
    EXPECT_EQ(kitIsSoundPlaying(h), -1);
}

TEST_F(KitSound, DeleteAllLeavesNoHandleAndHandlesAreNeverReused) {
    const auto wav = support::writeWav16(support::rampSound(1, 44100, 100));
    const int a = load(wav);
    const int b = kitDuplicateSound(a, 1);
    EXPECT_EQ(kitSoundCount(), 2);
    kitDeleteAllSounds(0);
    EXPECT_EQ(kitSoundCount(), 0);
    EXPECT_EQ(kitIsSoundPlaying(a), -1);
    EXPECT_EQ(kitIsSoundPlaying(b), -1);
    EXPECT_EQ(kitStopSound(b), -1);
    const int c = load(wav);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
}

TEST_F(KitSound, StopKeepsThePosition) {
    const int h = load(support::writeWav16(support::rampSound(1, 44100, 44100)));
    kitPlaySound(h, kKitPlayOnce, 1);
    kitRenderAudio(4410);
    kitStopSound(h);
    EXPECT_EQ(kitGetSoundPosition(h), 100);
    kitPlaySound(h, kKitPlayOnce, 0);
    kitRenderAudio(4410);
    EXPECT_EQ(kitGetSoundPosition(h), 200);
    kitSetSoundPosition(5000, h);
    EXPECT_EQ(kitGetSoundPosition(h), 1000);  // limited to the length
}

TEST_F(KitSound, StartsBeyondTheVoiceCapAreRefused) {
    const int h = load(support::writeWav16(support::rampSound(1, 44100, 1000)));
    std::vector<int> copies;
    for (int i = 0; i < kKitMaxVoices; ++i) {
        copies.push_back(kitDuplicateSound(h, 1));
        ASSERT_EQ(kitPlaySound(copies.back(), kKitPlayLoop, 1), 0);
    }
    EXPECT_EQ(kitPlaySound(h, kKitPlayOnce, 1), -1);
    EXPECT_EQ(kitIsSoundPlaying(h), 0);
    kitStopSound(copies.front());
    EXPECT_EQ(kitPlaySound(h, kKitPlayOnce, 1), 0);
}

TEST_F(KitSound, EveryCallIsLoggedWithItsResult) {
    kitClearSoundLog();
    kitSetSoundVolume(100, 424242);
    const auto log = kitSoundLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], std::to_string(kitPresentedFrameCount()) + " kitSetSoundVolume(100, 424242) = -1");
}

TEST_F(KitSound, LoadMusicStreamsAFileFromTheFileLayer) {
    support::TempFolder folder;
    const auto path = folder.path / "music.wav";
    ASSERT_TRUE(writeFileAtomically(path.string(), support::writeWav16(support::rampSound(2, 32000, 64000))));
    const int h = kitLoadMusic(path.string());
    ASSERT_GT(h, 0);
    EXPECT_EQ(kitGetSoundLength(h), 2000);
    EXPECT_EQ(kitLoadMusic((path.string() + ".missing")), -1);
}

// Three voices: a decoded one fading out, a streamed Vorbis loop fading in, and a resampled
// one at 150 % frequency, rendered in video-frame blocks with a volume step between blocks.
std::vector<float> goldenScene() {
    kitSetSoundLoadMode(0);
    const auto wav = support::writeWav16(support::sineSound(2, 44100, 30000, 330, 0.4));
    const int fading = kitLoadSoundFromMemory(wav.data(), static_cast<std::int64_t>(wav.size()), 3, -1);
    kitSetSoundLoadMode(2);
    const auto ogg = support::writeVorbis(support::sineSound(1, 22050, 8000, 523.25, 0.3), {{"LOOPSTART", "1000"}, {"LOOPLENGTH", "5000"}});
    const int looping = kitLoadSoundFromMemory(ogg.data(), static_cast<std::int64_t>(ogg.size()), 3, -1);
    kitSetSoundLoadMode(0);
    const auto low = support::writeWav16(support::rampSound(1, 32000, 20000));
    const int resampled = kitLoadSoundFromMemory(low.data(), static_cast<std::int64_t>(low.size()), 3, -1);
    kitSetSoundFrequency(48000, resampled);
    kitSetSoundVolume(90, resampled);
    kitSetSoundVolume(0, looping);
    kitPlaySound(fading, kKitPlayLoop, 1);
    kitPlaySound(looping, kKitPlayLoop, 1);
    kitPlaySound(resampled, kKitPlayOnce, 1);
    std::vector<float> all;
    for (int block = 0; block < 30; ++block) {
        kitSetSoundVolume(250 - block * 8, fading);
        kitSetSoundVolume(block * 8, looping);
        const auto mix = kitRenderAudio(kKitFramesPerVideoFrame);
        all.insert(all.end(), mix.begin(), mix.end());
    }
    return all;
}

TEST_F(KitSound, GoldenMixedBuffer) {
    const auto mix = goldenScene();
    const auto path = support::goldenFolder("kit") / "sound_mix.f32";
    const auto bytes = kitReadWholeFile(path.string());
    if (!bytes) {
        ASSERT_TRUE(std::getenv("ZOKA_UPDATE_GOLDEN")) << "no golden " << path;
        const auto* raw = reinterpret_cast<const std::uint8_t*>(mix.data());
        ASSERT_TRUE(writeFileAtomically(path.string(), std::span(raw, mix.size() * sizeof(float))));
        std::filesystem::create_directories("golden-failures");
        const auto wav = support::writeWav16(support::SoundSamples{2, 44100, mix});
        std::ofstream("golden-failures/sound_mix.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        return;
    }
    ASSERT_EQ(bytes->size(), mix.size() * sizeof(float));
    std::vector<float> expected(mix.size());
    std::memcpy(expected.data(), bytes->data(), bytes->size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < mix.size(); ++i) differing += std::abs(mix[i] - expected[i]) > 1e-6f ? 1 : 0;
    EXPECT_EQ(differing, 0u);
}

}  // namespace
