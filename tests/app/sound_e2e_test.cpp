// The sample game played headless with its sound log and recording: the start map's BGM
// starts with the map's 5-frame fade and loops back at its tagged sample; later the sound event
// plays the SE and switches to the MIDI BGM by its file name. Its movie's sound is mixed in.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gamedata/event_command.h"
#include "support/command_list_builder.h"
#include "support/headless_player.h"
#include "support/movie_writer.h"
#include "support/mp4_boxes.h"
#include "support/sample_game.h"
#include "support/sample_game_events.h"
#include "support/sample_game_sound.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using support::readText;

// The samples of a 16-bit stereo WAV the recording device wrote (after its 44-byte header).
std::vector<std::int16_t> wavSamples(const fs::path& path) {
    const std::string bytes = readText(path);
    std::vector<std::int16_t> samples;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
    return samples;
}

using support::linesOf;

// Plays the sample game headless for the frames, with its sound log "sound.log" and recording
// "mix.wav" in the folder; returns whether the player exited cleanly. change, when given,
// edits the game's Data folder first. The MIDI song starts once its instruments are read, on a
// thread of its own: a few frames after the sound event plays it, the game waits for that, so
// that the song's start falls on the same block in every run.
::testing::AssertionResult playSampleGame(const support::TempFolder& folder, int frames,
                                          const std::function<void(const fs::path&)>& change = {}) {
    support::writeSampleGame(folder.path / "Data");
    if (change) change(folder.path / "Data");
    std::error_code error;
    const fs::path player = folder.path / "zoka-player";
    fs::create_hard_link(ZOKA_PLAYER_PATH, player, error);
    if (error) fs::copy_file(ZOKA_PLAYER_PATH, player);
    const std::string dir = folder.path.string();
    std::ofstream(folder.path / "input.txt") << support::kSampleSoundEventWait + 5 << " wait-midi\n";
    const int status = std::system(("cd " + dir + " && ZOKA_KIT_BACKEND=headless ZOKA_HEADLESS_INPUT=input.txt ZOKA_MAX_FRAMES=" + std::to_string(frames) +
                                    " ZOKA_HEADLESS_SOUND_LOG=" + dir + "/sound.log ZOKA_HEADLESS_SOUND_WAV=" + dir +
                                    "/mix.wav ASAN_OPTIONS=detect_leaks=0 " + player.string() + " 2>" + dir + "/stderr.txt")
                                       .c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << readText(folder.path / "stderr.txt");
}

TEST(SoundEndToEnd, TheStartMapPlaysItsLoopingBgm) {
    support::TempFolder folder;
    constexpr int kFrames = 240;   // 4 s: the 2 s BGM and most of its second pass
    static_assert(kFrames < support::kSampleSoundEventWait, "the sound event's switch would cut the BGM");
    ASSERT_TRUE(playSampleGame(folder, kFrames));

    // The BGM's start and its fade in the log: "<frame> kitPlaySound(h, 3, 1) = 0".
    int startFrame = -1;
    std::string handle;
    std::vector<std::pair<int, int>> fade;   // (frame, volume) of the BGM's handle
    for (const std::string& line : linesOf(readText(folder.path / "sound.log"))) {
        const int frame = std::atoi(line.c_str());
        if (startFrame < 0 && line.find(" kitPlaySound(") != std::string::npos && line.find(", 3, 1) = 0") != std::string::npos) {
            startFrame = frame;
            const std::size_t open = line.find('(') + 1;
            handle = line.substr(open, line.find(',') - open);
        }
        if (!handle.empty() && line.find(" kitSetSoundVolume(") != std::string::npos &&
            line.find(", " + handle + ")") != std::string::npos)
            fade.push_back({frame, std::atoi(line.c_str() + line.find('(') + 1)});
    }
    ASSERT_GE(startFrame, 0) << readText(folder.path / "sound.log");
    // Set to 0 at the start, then six updates climb to full volume: 0, 40, 82, 125, 165, 207, 250.
    ASSERT_GE(fade.size(), 7u);
    EXPECT_EQ(fade.front(), std::make_pair(startFrame, 0));
    EXPECT_EQ(fade[6].second, 250);
    EXPECT_LT(fade[3].second, 250);
    EXPECT_GT(fade[3].second, 0);

    const std::vector<std::int16_t> mix = wavSamples(folder.path / "mix.wav");
    ASSERT_EQ(mix.size(), static_cast<std::size_t>(kFrames) * 735 * 2);
    const std::size_t first = static_cast<std::size_t>(startFrame) * 735;
    // The block of the start frame plays at the fade's first volume, 0; every later one sounds.
    for (std::size_t block = first / 735 + 1; block < kFrames; ++block) {
        int loudest = 0;
        for (std::size_t i = block * 735; i < (block + 1) * 735; ++i) loudest = std::max(loudest, std::abs(mix[i * 2]));
        EXPECT_GT(loudest, 100) << "silent block " << block;
    }
    // Past its end the BGM goes on from the tagged sample: the second pass repeats the first.
    const std::size_t loopAt = first + support::kSampleBgmFrames;
    std::size_t differing = 0;
    for (std::size_t k = 0; k < 22050; ++k) {
        const int again = mix[(loopAt + k) * 2];
        const int original = mix[(first + support::kSampleBgmLoopStart + k) * 2];
        differing += std::abs(again - original) > 80 ? 1 : 0;
    }
    EXPECT_LT(differing, 50u);
}

TEST(SoundEndToEnd, TheSoundEventPlaysTheSeAndSwitchesToTheMidiBgmByName) {
    support::TempFolder folder;
    ASSERT_TRUE(playSampleGame(folder, support::kSampleSoundEventWait + 40));
    const std::string log = readText(folder.path / "sound.log");

    // The SE: the chime is played once (not looping) after the wait.
    int seFrame = -1, midiFrame = -1;
    for (const std::string& line : linesOf(log)) {
        const int frame = std::atoi(line.c_str());
        if (seFrame < 0 && line.find(" kitPlaySound(") != std::string::npos && line.find(", 1, 1) = 0") != std::string::npos &&
            frame >= support::kSampleSoundEventWait)
            seFrame = frame;
        if (midiFrame < 0 && line.find(" kitMidiPlay(") != std::string::npos) {
            midiFrame = frame;
            EXPECT_NE(line.find(" = 0"), std::string::npos) << line;
        }
    }
    ASSERT_GE(seFrame, support::kSampleSoundEventWait) << log;
    ASSERT_GE(midiFrame, 0) << log;
    // Both in the same frame of the event; the Ogg BGM makes way for the MIDI one.
    EXPECT_EQ(midiFrame, seFrame);
    EXPECT_NE(log.find(" kitStopSound("), std::string::npos) << log;
    // Once the Ogg BGM has faded out (10 frames), what sounds is the synthesizer's tune.
    const std::vector<std::int16_t> mix = wavSamples(folder.path / "mix.wav");
    int loudest = 0;
    for (std::size_t i = static_cast<std::size_t>(midiFrame + 15) * 735; i * 2 < mix.size(); ++i)
        loudest = std::max(loudest, std::abs(static_cast<int>(mix[i * 2])));
    EXPECT_GT(loudest, 100);
}

// What a player hears of a game that mixes sampled and MIDI music: the Ogg BGM, and after the
// switch the MIDI BGM (four bars of General MIDI music), within 3 dB of each other.
TEST(SoundEndToEnd, TheMidiBgmPlaysAtTheLevelOfTheOggBgm) {
    support::TempFolder folder;
    constexpr int kMidiFrames = 600;   // 10 s
    ASSERT_TRUE(playSampleGame(folder, support::kSampleSoundEventWait + 15 + kMidiFrames));
    int oggFrame = -1, midiFrame = -1;
    for (const std::string& line : linesOf(readText(folder.path / "sound.log"))) {
        if (oggFrame < 0 && line.find(" kitPlaySound(") != std::string::npos && line.find(", 3, 1) = 0") != std::string::npos)
            oggFrame = std::atoi(line.c_str());
        if (midiFrame < 0 && line.find(" kitMidiPlay(") != std::string::npos) midiFrame = std::atoi(line.c_str());
    }
    ASSERT_GE(oggFrame, 0);
    ASSERT_GT(midiFrame, oggFrame + 10);
    const std::vector<std::int16_t> mix = wavSamples(folder.path / "mix.wav");
    const auto rms = [&](int fromFrame, int toFrame) {
        double sum = 0;
        const std::size_t from = static_cast<std::size_t>(fromFrame) * 735 * 2, to = static_cast<std::size_t>(toFrame) * 735 * 2;
        for (std::size_t i = from; i < std::min(to, mix.size()); ++i) sum += static_cast<double>(mix[i]) * mix[i];
        return std::sqrt(sum / static_cast<double>(to - from));
    };
    // Each after its fade in, the Ogg BGM until the switch (two passes of its loop), the MIDI
    // BGM for 10 s once the Ogg BGM has faded out.
    const double ogg = rms(oggFrame + 10, midiFrame);
    const double midi = rms(midiFrame + 15, midiFrame + 15 + kMidiFrames);
    EXPECT_GT(ogg, 1000.0);
    EXPECT_NEAR(20 * std::log10(midi / ogg), 0.0, 3.0) << "Ogg RMS " << ogg << ", MIDI RMS " << midi;
}

// A game may ask for any tempo percent: the BGM (44.1 kHz Ogg on a 1 s loop) at 1,000,000 %
// plays at the kit's highest rate, 200,000 Hz, where it is still heard; the frames go on as
// before, each with its block of sound.
TEST(SoundEndToEnd, AHugeTempoPlaysAtTheHighestRateAndFramesGoOn) {
    constexpr std::int32_t kBgmTempo = 9000096;
    constexpr int kAskAt = 40, kFrames = 200;
    support::TempFolder folder;
    const auto askForHugeRates = [&](const fs::path& data) {
        support::CommandListBuilder list;
        list.add(EventCommandCode::Wait, {kAskAt});
        list.add(EventCommandCode::VariableOperation, {kBgmTempo, 1000000, 0, 0x4 | 0x8});
        list.add(EventCommandCode::Wait, {100000});
        ASSERT_TRUE(support::editSampleMap(data, [&](MapData& map) {
            const auto id = static_cast<std::int32_t>(map.events.size());
            map.events.push_back(support::parallelMapEvent(id, "Tempo", 1, 1, list.build()));
        }));
    };
    ASSERT_TRUE(playSampleGame(folder, kFrames, askForHugeRates));

    const std::string log = readText(folder.path / "sound.log");
    int askedAt = -1;
    for (const std::string& line : linesOf(log))
        if (line.find(" kitSetSoundFrequency(441000000, ") != std::string::npos) askedAt = std::atoi(line.c_str());
    ASSERT_GE(askedAt, kAskAt - 1) << log;

    // Every frame rendered its block, and what sounds after the change is as loud as before it
    // (at hundreds of times the mix rate it would be pitched out of hearing).
    const std::vector<std::int16_t> mix = wavSamples(folder.path / "mix.wav");
    ASSERT_GE(mix.size(), static_cast<std::size_t>(kFrames) * 735 * 2);
    const auto rms = [&](int fromFrame, int toFrame) {
        double sum = 0;
        for (std::size_t i = static_cast<std::size_t>(fromFrame) * 735 * 2; i < static_cast<std::size_t>(toFrame) * 735 * 2; ++i)
            sum += static_cast<double>(mix[i]) * mix[i];
        return std::sqrt(sum / ((toFrame - fromFrame) * 735.0 * 2));
    };
    const double before = rms(askedAt - 25, askedAt), after = rms(askedAt + 5, kFrames);
    EXPECT_GT(before, 1000.0);
    EXPECT_NEAR(20 * std::log10(after / before), 0.0, 6.0) << "before " << before << ", after " << after;
}

}  // namespace

// The sample game with its movie, shown from the first frame, an MP4 file with stereo AAC sound:
// what the player mixes of it is what FFmpeg's own reader gives. The same file with iTunes'
// statement of its encoder's delay (the same as its edit's, which FFmpeg's reader then takes) has the movie module leave its sound
// to that reader, and the recordings are alike to the sample; without the sound track the
// recording differs, so the movie is heard.
TEST(SoundEndToEnd, AnMp4MoviesAacSoundIsMixedAsFfmpegsReaderGivesIt) {
    constexpr int kFrames = 150;
    static_assert(kFrames < support::kSampleSoundEventWait, "the sound event would change the mix");
    const auto movieFrame = [](int i) { return KitSurface(64, 48, 0xFF000000u | static_cast<std::uint32_t>(i * 9) << 8); };
    support::FfmpegMovieOptions options;
    options.toneHz = 660;
    options.soundCodec = "aac";
    options.soundChannels = 2;
    options.soundRate = 48000;
    // Its edit starting after 2112 samples, as Apple's encoder primes: two samples to discard
    // and 64 samples of the third to skip.
    const auto sounding = support::withMp4BoxPayload(
        support::writeFfmpegMovie("mp4", "libx264", 64, 48, 50, 25, movieFrame, options), {"moov", "trak#1", "edts", "elst"},
        support::mp4Words({0, 1, 2000, 2112, 0x10000}));
    support::Mp4Metadata delay;
    delay.custom = {{"iTunSMPB", " 00000000 00000840 00000000 0000000000017700"}};
    const auto readByFfmpeg = support::withMp4Metadata(sounding, delay);
    options.toneHz = 0;
    const auto silent = support::writeFfmpegMovie("mp4", "libx264", 64, 48, 50, 25, movieFrame, options);
    ASSERT_FALSE(sounding.empty());
    ASSERT_FALSE(readByFfmpeg.empty());
    ASSERT_FALSE(silent.empty());
    const auto mixWith = [&](const std::vector<std::uint8_t>& movie) {
        support::TempFolder folder;
        EXPECT_TRUE(playSampleGame(folder, kFrames, [&](const fs::path& data) {
            std::ofstream(data / "Picture/clouds_loop.mpg", std::ios::binary)
                .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
        }));
        return wavSamples(folder.path / "mix.wav");
    };
    const std::vector<std::int16_t> fromTables = mixWith(sounding);
    ASSERT_EQ(fromTables.size(), static_cast<std::size_t>(kFrames) * 735 * 2);
    EXPECT_TRUE(fromTables == mixWith(readByFfmpeg));
    EXPECT_FALSE(fromTables == mixWith(silent));
}
