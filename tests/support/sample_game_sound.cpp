#include "support/sample_game_sound.h"

#include <cmath>

#include "support/command_list_builder.h"
#include "support/sound_writer.h"

namespace support {

namespace {

// A chord that changes every quarter second, so a loop back is heard (and seen in a recording).
SoundSamples bgmSamples() {
    SoundSamples s{2, 44100, std::vector<float>(static_cast<std::size_t>(kSampleBgmFrames) * 2)};
    const double notes[] = {261.63, 293.66, 329.63, 349.23, 392.0, 440.0, 493.88, 523.25};
    for (int i = 0; i < kSampleBgmFrames; ++i) {
        const double hz = notes[(i / 11025) % 8];
        const double t = static_cast<double>(i) / 44100;
        const float v = static_cast<float>(0.25 * std::sin(2 * 3.14159265358979 * hz * t) + 0.1 * std::sin(2 * 3.14159265358979 * hz * 1.5 * t));
        s.samples[static_cast<std::size_t>(i) * 2] = v;
        s.samples[static_cast<std::size_t>(i) * 2 + 1] = v;
    }
    return s;
}

// A sound list: items file name, volume, tempo or frequency, item 3.
SampleType soundList(const std::string& name, const std::vector<std::string>& files) {
    SampleType type = sampleType(name, {2000, 1000, 1001, 1002}, static_cast<std::int32_t>(files.size()));
    for (std::size_t r = 0; r < files.size(); ++r) {
        type.table.records[r].strings = {files[r]};
        type.table.records[r].numbers = {0, 0, 0};
    }
    return type;
}

// A sound command's flags: the operation, the kind (0 BGM, 1 BGS, 2 SE), the row and where the
// id comes from (0 the row, 2 a file name).
std::int32_t soundFlags(std::int32_t operation, std::int32_t kind, std::int32_t row, std::int32_t source) {
    return operation | kind << 4 | row << 8 | source << 24;
}

}  // namespace

void addSampleSound(std::vector<ArchiveInputFile>& files, std::vector<SampleType>& systemTypes) {
    files.push_back({"BGM/theme.ogg", writeVorbis(bgmSamples(), {{"LOOPSTART", std::to_string(kSampleBgmLoopStart)}})});
    files.push_back({"BGM/tune.mid", writeMidi(typicalGmSong())});
    files.push_back({"BGS/wind.wav", writeWav16(sineSound(1, 22050, 22050, 180, 0.1))});
    files.push_back({"SE/chime.wav", writeWav16(sineSound(1, 22050, 4410, 880, 0.3))});

    // The map list: item 0 the map file, item 1 its BGM (-1 none), item 2 its BGS.
    SampleType maps = sampleType("Maps", {2000, 1000, 1001}, 1);
    maps.table.records[0].strings = {systemTypes[0].table.records[0].strings[0]};
    maps.table.records[0].numbers = {0, -1};
    systemTypes[0] = maps;
    systemTypes[1] = soundList("BGM", {"BGM/theme.ogg", "BGM/tune.mid"});
    systemTypes[2] = soundList("BGS", {"BGS/wind.wav"});
    systemTypes[3] = soundList("SE", {"SE/chime.wav"});
}

CommonEventData sampleSoundCommonEvent(int index) {
    using Code = EventCommandCode;
    CommonEventData event;
    event.id = index;
    event.name = "Sound";
    event.trigger = 0x22;   // Parallel while the variable equals the value
    event.conditionVariable = kSampleSoundEventDoneVariable;
    event.conditionValue = 0;
    CommandListBuilder list;
    list.add(Code::Wait, {kSampleSoundEventWait});
    list.add(Code::Sound, {soundFlags(0, 2, 0, 0), 0});
    list.add(Code::Sound, {soundFlags(0, 0, 0, 2), 10}, {"BGM/tune.mid"});
    list.add(Code::VariableOperation, {kSampleSoundEventDoneVariable, 1, 0, 0x4 | 0x8});
    event.commands = list.build();
    return event;
}

}  // namespace support
