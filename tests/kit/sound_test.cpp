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
#include "support/sound_writer.h"
#include "support/temp_folder.h"

namespace {

const std::filesystem::path kGoldenFolder = std::filesystem::path(ZOKA_TEST_SOURCE_DIR) / "kit" / "golden";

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
        {"ogg vorbis", support::writeVorbis(ramp), 22050, 11025, -1},
        // Opus encodes at 24 kHz here and always decodes at 48 kHz.
        {"ogg opus", support::writeSndfile(support::rampSound(2, 24000, 12000), SF_FORMAT_OGG | SF_FORMAT_OPUS), 48000, 24000, -1},
        {"mp3", support::writeSndfile(ramp, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III), 22050, 11025, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const int h = load(c.bytes);
        ASSERT_GT(h, 0);
        EXPECT_EQ(kitGetSoundFrequency(h), c.rate);
        EXPECT_EQ(kitGetSoundLength(h), 500);
        if (c.tolerance < 0) continue;
        auto decoder = kitOpenSoundDecoder(std::make_shared<const std::vector<std::uint8_t>>(c.bytes));
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->lengthFrames(), c.frames);
        std::vector<float> first(16 * 2);
        ASSERT_EQ(decoder->read(first.data(), 16), 16);
        for (std::size_t i = 0; i < first.size(); ++i) EXPECT_NEAR(first[i], ramp.samples[i], c.tolerance) << i;
    }
}

TEST_F(KitSound, UndecodableBytesGiveMinusOne) {
    auto wav = support::writeWav16(support::rampSound(1, 44100, 100));
    const std::vector<std::uint8_t> cases[] = {
        {},
        {'h', 'e', 'l', 'l', 'o'},
        std::vector<std::uint8_t>(wav.begin(), wav.begin() + 20),   // header cut short
        {'O', 'g', 'g', 'S', 0, 2, 0, 0},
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
    const auto ogg = support::writeVorbis(sine, {{"LOOPSTART", "4000"}, {"LOOPLENGTH", "6000"}});
    kitSetSoundLoadMode(2);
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
}

TEST_F(KitSound, DoubleFrequencyHalvesTheLength) {
    const int h = load(support::writeWav16(support::sineSound(1, 44100, 44100, 200, 0.5)));
    kitSetSoundFrequency(88200, h);
    kitPlaySound(h, kKitPlayOnce, 1);
    const auto mix = kitRenderAudio(44100);
    EXPECT_NEAR(static_cast<double>(soundingFrames(mix)), 22050.0, 64.0);
    EXPECT_EQ(kitIsSoundPlaying(h), 0);
}

TEST_F(KitSound, FrequencyOutsideItsRangeIsLimited) {
    const int h = load(support::writeWav16(support::sineSound(1, 44100, 4410, 200, 0.5)));
    kitSetSoundFrequency(1, h);          // limited to 44100 / 256
    kitPlaySound(h, kKitPlayOnce, 1);
    kitRenderAudio(4410);
    EXPECT_EQ(kitIsSoundPlaying(h), 1);  // 256 times as long
    // The file's own rate; the resampler glides to a new ratio over one rendered block.
    kitSetSoundFrequency(0, h);
    for (int block = 0; block < 4; ++block) kitRenderAudio(4410);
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
    const auto path = kGoldenFolder / "sound_mix.f32";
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
