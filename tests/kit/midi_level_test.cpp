// How loud MIDI music plays: General MIDI music at full volume against the level games master
// their sampled music to, and the limiter that keeps loud music from clipping.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "kit/midi.h"
#include "kit/midi/midi_level.h"
#include "kit/sound.h"
#include "support/sound_writer.h"

namespace {

double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float x : samples) sum += static_cast<double>(x) * x;
    return std::sqrt(sum / std::max<std::size_t>(1, samples.size()));
}
double dbfs(double value) { return 20 * std::log10(value); }
float peak(const std::vector<float>& samples) {
    float most = 0;
    for (float x : samples) most = std::max(most, std::fabs(x));
    return most;
}

// The song through the default soundfont at master volume 100 %, from its start.
std::vector<float> renderSong(const support::MidiSong& song, double seconds, int level = 0) {
    EXPECT_EQ(kitMidiStart(), 0) << "no soundfont installed";
    kitMidiStop(0);
    kitRenderAudio(2 * kKitMixRate);   // earlier notes and their reverberation die away
    kitMidiSetMasterVolume(level);
    const auto smf = support::writeMidi(song);
    kitMidiAddListFromMemory(smf.data(), static_cast<std::int64_t>(smf.size()), 1, 1);
    EXPECT_EQ(kitMidiPlay(1, 1, 0, 0, 0), 0);
    kitMidiWaitUntilLoaded();
    auto mix = kitRenderAudio(static_cast<int>(seconds * kKitMixRate));
    kitMidiStop(0);
    return mix;
}

// Every channel at full velocity: chords of six notes on fifteen instruments and the drums.
support::MidiSong denseSong() {
    support::MidiSong song;
    for (int channel = 0; channel < 16; ++channel) {
        if (channel != 9) song.programs.push_back({0, channel, channel * 8});
        for (int beat = 0; beat < 8; ++beat)
            for (int key : {36, 48, 55, 60, 64, 67}) song.notes.push_back({beat * 240, 230, channel, key + (channel == 9 ? 0 : 12), 127});
    }
    return song;
}

TEST(KitMidiLevel, GeneralMidiMusicPlaysAtTheLevelOfMasteredMusic) {
    const auto mix = renderSong(support::typicalGmSong(), 8);
    // Mastered game music sits at -14 to -18 dB RMS; a full arrangement at everyday velocities
    // lands inside that, with room to the limiter.
    EXPECT_GT(dbfs(rms(mix)), -19.0);
    EXPECT_LT(dbfs(rms(mix)), -13.0);
    EXPECT_LE(peak(mix), 1.0f);
    EXPECT_GT(peak(mix), 0.25f);
    kitCloseAudio();
}

TEST(KitMidiLevel, DenseMusicIsLimitedToFullScaleNotClipped) {
    const auto mix = renderSong(denseSong(), 2);
    EXPECT_LE(peak(mix), 1.0f);
    // A clipped signal sits at full scale for runs of samples; a limited one touches it at its
    // peaks only.
    int flatTops = 0;
    for (std::size_t i = 4; i < mix.size(); i += 2) {
        const auto full = [&](std::size_t at) { return std::fabs(mix[at]) == 1.0f; };
        flatTops += full(i) && full(i - 2) && full(i - 4) ? 1 : 0;
    }
    EXPECT_EQ(flatTops, 0);
    EXPECT_GT(dbfs(rms(mix)), -12.0) << "the limiter holds the music down only at its peaks";
    kitCloseAudio();
}

// Master volume steps below the limiter's range scale the music by the kit's volume law, as
// for sampled sound.
TEST(KitMidiLevel, VolumeStepsKeepTheirRatio) {
    const auto full = renderSong(support::typicalGmSong(), 3, 0);
    const auto lower = renderSong(support::typicalGmSong(), 3, -64);
    const double expected = kitPercentGain(-64 / 1.27 + 110) / kitPercentGain(110);
    EXPECT_NEAR(rms(lower) / rms(full), expected, expected * 0.01);
    kitCloseAudio();
}

std::vector<float> block(int frames, float amplitude, double hz = 441) {
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) out[static_cast<std::size_t>(i)] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / 44100));
    return out;
}

TEST(MidiLimiter, PassesMusicWithinFullScaleUntouched) {
    MidiLimiter limiter;
    for (int n = 0; n < 3; ++n) {
        auto left = block(735, 0.99f), right = block(735, -0.5f);
        const auto leftIn = left, rightIn = right;
        limitMidiBlock(limiter, left.data(), right.data(), 735, 44100);
        EXPECT_EQ(left, leftIn);
        EXPECT_EQ(right, rightIn);
    }
}

TEST(MidiLimiter, BringsPeaksToFullScaleAheadOfThemAndRecovers) {
    MidiLimiter limiter;
    // 0.5, then from frame 400 of the block a level four times full scale.
    std::vector<float> left(735, 0.5f), right(735, 0.5f);
    std::fill(left.begin() + 400, left.end(), 4.0f);
    limitMidiBlock(limiter, left.data(), right.data(), 735, 44100);
    EXPECT_LE(peak(left), 1.0f);
    EXPECT_FLOAT_EQ(left[400], 1.0f);
    // The gain (right / 0.5) is down to 1/4 2 ms before the burst, and reaches it falling
    // evenly over the 2 ms before that.
    const int attack = 88;
    EXPECT_EQ(right[400 - 2 * attack], 0.5f);
    for (int i = 400 - 2 * attack; i <= 400; ++i) {
        const float step = (right[static_cast<std::size_t>(i) - 1] - right[static_cast<std::size_t>(i)]) / 0.5f;
        EXPECT_GE(step, 0.0f);
        EXPECT_LE(step, 1.0f / attack + 1e-4f);
    }
    EXPECT_FLOAT_EQ(right[400 - attack + 1], 0.125f);
    // Quiet music afterwards brings the gain back to 1 within two seconds, and the music
    // through as it is.
    for (int n = 0; n < 120; ++n) {
        auto l = block(735, 0.5f), r = block(735, 0.5f);
        limitMidiBlock(limiter, l.data(), r.data(), 735, 44100);
    }
    EXPECT_EQ(limiter.gain, 1.0);
    auto l = block(735, 0.5f), r = block(735, 0.5f);
    const auto lIn = l;
    limitMidiBlock(limiter, l.data(), r.data(), 735, 44100);
    EXPECT_EQ(l, lIn);
}

}  // namespace
