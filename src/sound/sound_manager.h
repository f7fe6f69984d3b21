#pragma once
// The sound manager: every kit sound handle of the game's music (BGM), ambient sound (BGS) and
// sound effects (SE), loaded by their row in the system database's sound lists (types 1, 2
// and 3) or by file name into the last ten rows of a list; the two music channels with their
// cross-fades; the queue of sound effects; the MIDI bookkeeping of the BGM. One program-wide
// instance, replaced by a fresh one at every start and return to title.
//
// Volumes are percents; a kit volume (0..255) is a percent times the volume factor (2.5, or
// 1.0 for game data of version 210 and older). A kit handle of 0 means none.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

enum SoundKind : int { kSoundBgm = 0, kSoundBgs = 1, kSoundEffect = 2, kSoundKindCount = 3 };

struct MusicChannel {
    std::int32_t outgoingHandle = 0;     // the sound fading out
    std::int32_t currentHandle = 0;      // the sound playing or fading in (0 while MIDI plays)
    std::int32_t fadeFramesLeft = -1;    // -1: idle
    std::int32_t fadeLength = -1;
    std::int32_t volume = 100;           // target percent, master volume applied
    std::int32_t tempoPercent = 100;
    std::int32_t outgoingVolume = 0;
    std::int32_t fadeInStartVolume = 0;
};

struct SoundEffectEntry {
    std::int32_t handle = 0;        // -1: a delayed stop order
    std::int32_t delayFrames = 0;   // > 0 waiting, 0 due, -1 started
    std::int32_t stopId = 0;        // 0: the SE's shared handle; else a private duplicate
};

// Path (data folder + file name) -> kit handle of sounds loaded by file name; 0 for a path
// whose load failed. Map 0 serves BGM and BGS, map 1 SE (kind / 2).
using SoundNameMap = std::map<std::string, std::int32_t>;
std::array<SoundNameMap, 2>& soundNameIndex();

// Records in the kind's list of the system database, or -1 when the type is missing or empty.
std::int32_t soundListCount(int kind);

class Game_SoundManager {
public:
    std::array<std::map<std::int32_t, std::int32_t>, kSoundKindCount> handles;  // id -> kit handle
    std::map<std::int32_t, std::int32_t> baseFrequencies;   // kit handle -> the file's rate
    std::map<std::int32_t, std::int32_t> loopStarts;        // kit handle -> samples
    std::map<std::int32_t, std::int32_t> loopEnds;
    std::array<MusicChannel, 2> channels;                   // BGM, BGS
    std::deque<SoundEffectEntry> soundEffects;
    std::vector<std::int32_t> midiStateById;                // 0 not MIDI, 1 MIDI, -1 MIDI missing
    std::uint8_t currentBgmIsMidi = 0;
    std::uint8_t outgoingBgmIsMidi = 0;
    std::int32_t loadedSeCount = 0;
    std::uint8_t midiPreloaded = 0;
    std::int32_t midiListId = 0;
    std::vector<std::int32_t> orphanedSeHandles;
    double volumeFactor = 2.5;

    Game_SoundManager();
    // Deletes every kit sound, whoever owns it.
    ~Game_SoundManager();
    Game_SoundManager(const Game_SoundManager&) = default;
    Game_SoundManager& operator=(const Game_SoundManager&) = default;

    int sizeTables();
    // Releases everything and makes both channels idle; does not stop MIDI.
    int reset();
    void releaseHandle(int kind, std::int32_t handle);
    bool releaseSound(int kind, std::int32_t id);
    bool releaseUnused(bool all);

    // Plays, switches or stops (id -1 or 65535) the kind's sound; SE requests join the queue.
    void play(int kind, std::int32_t id, std::int32_t frames, std::int32_t startPosition, std::int32_t stopId);
    // One frame of fades and of the sound-effect queue.
    void update();
    // -1 stops every entry, 0 the shared ones and every loaded SE, another value its tagged ones.
    void stopSoundEffects(std::int32_t stopId);

    bool loadFromDatabase(int kind, std::int32_t id);
    void readOggLoopTags(std::int32_t handle, const std::uint8_t* data, std::size_t size);
    void preloadMidi();

    // A request by file name: "INITIALIZE", the same sound again, or the next spare row. Returns
    // -10 (handled), -1 (refused) or the spare id to go on with.
    std::int32_t playByName(int kind, std::int32_t fadeFrames, std::int32_t item3, std::int32_t volume,
                            std::int32_t tempo, std::int32_t startPosition, std::string text);
    void loadFile(int kind, std::int32_t id, std::string fileName);

    // Writers of system variables: a channel's volume setting or master volume, and the tempo.
    void changeChannelVolume(int kind, std::int32_t percent);
    // The master volume is about to become percent: the channel moves to it at once.
    void applyMasterVolume(int kind, std::int32_t percent);
    void setTempo(int kind, std::int32_t percent);

    // What the extended variable operation reads: play position and length in ms (MIDI: from
    // the MIDI player), 0 when nothing plays.
    std::int32_t musicPositionMs(int kind) const;
    std::int32_t musicLengthMs() const;

private:
    void playMusic(int kind, std::int32_t id, std::int32_t frames, std::int32_t startPosition);
    void playBgm(std::int32_t id, std::int32_t frames, std::int32_t startPosition);
    void playBgs(std::int32_t id, std::int32_t frames, std::int32_t startPosition);
    void requestSoundEffect(std::int32_t id, std::int32_t frames, std::int32_t stopId);
    void updateBgmFade();
    void updateBgsFade();
    void stepSoundEffects();
    void setKitVolume(std::int32_t handle, std::int64_t percent) const;
};

Game_SoundManager& liveSoundManager();

// Where the sound manager's reports go; empty: the central error report. Tests watch them here.
using SoundReport = std::function<void(const std::string& line1, const std::string& line2, const std::string& line3)>;
SoundReport& soundReportHook();

// The SE of a row, when the row names a file (menus, choices).
void playSoundEffect(std::int32_t id);

// The length in ms of a sound file named from the game folder, or -1 when it cannot be loaded.
std::int32_t soundFileLengthMs(const std::string& fileName);
