// Sound files come from game folders and archives unchecked: sniffing and every decoder must
// refuse damaged bytes, and whatever they accept must play, loop and resample safely.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kit/sound.h"
#include "kit/sound_movie.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int mode = size > 0 && (data[size - 1] & 1) ? 2 : 0;
    kitSetSoundLoadMode(mode);
    kitSetIgnoreLoopTags(0);
    const int h = kitLoadSoundFromMemory(data, static_cast<std::int64_t>(size), 3, -1);
    if (h > 0) {
        kitSetSoundLoopPoint(size % 997, h);
        kitSetSoundLoopEnd(size % 3001, h);
        if (size % 3 == 0) kitSetSoundFrequency(static_cast<int>(size * 131 % 96000), h);
        kitPlaySound(h, kKitPlayLoop, 1);
        for (int block = 0; block < 4; ++block) kitRenderAudio(kKitFramesPerVideoFrame);
        kitGetSoundLength(h);
        kitGetSoundPosition(h);
    }
    kitDeleteAllSounds(0);
    kitClearSoundLog();
    // A movie's sound track: the sound stream among a movie file's streams.
    if (auto track = kitOpenMovieTrackDecoder(std::make_shared<const std::vector<std::uint8_t>>(data, data + size))) {
        std::vector<float> frames(512 * static_cast<std::size_t>(track->channels()));
        for (int i = 0; i < 8 && track->read(frames.data(), 512) > 0; ++i) {
        }
        track->seek(1000);
    }
    return 0;
}
