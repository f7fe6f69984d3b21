#pragma once
// The sound manager for background music, background sound and sound effects. What stands
// here so far is what the restart block, the frame loop and shutdown call: the channels keep
// the ids they were asked to play; the playback itself comes with the sound subsystem.

#include <array>
#include <cstdint>
#include <vector>

enum SoundKind : int { kSoundBgm = 0, kSoundBgs = 1, kSoundEffect = 2, kSoundKindCount = 3 };

class Game_SoundManager {
public:
    // Per kind: the id that plays (-1 none) and the per-id table sized by sizeTables.
    std::array<std::int32_t, kSoundKindCount> currentIds = {-1, -1, -1};
    std::array<std::vector<std::int32_t>, kSoundKindCount> handlesById;
    std::int32_t updates = 0;

    // Plays the system-database sound id of the kind; -1 (or 0xFFFF) stops the kind's sound.
    void play(int kind, std::int32_t id, std::int32_t fadeFrames, std::int32_t delayOrStart, std::int32_t stopId);
    // One frame of fades and delayed sound effects.
    void update();
    // Stops everything and sizes the tables to the sound lists again.
    void reset();
    // The per-id tables: the system database's sound list sizes plus 20.
    void sizeTables();
};

Game_SoundManager& liveSoundManager();
