#pragma once
// What the sound manager's files share (not for other subsystems): the sound fields of the
// system-state and run-state records under the names the sound code uses, and the limits
// that keep script values from overflowing.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error_report.h"
#include "base/file_utilities.h"
#include "base/game_folders.h"
#include "gamedata/database_load.h"
#include "sound/sound_manager.h"
#include "system/game_ini.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"

inline constexpr std::int32_t kNoSoundId = 65535;   // the sound command's 16-bit "none"

inline bool validSoundKind(int kind) { return kind >= 0 && kind < kSoundKindCount; }

// The first spare row of the kind (the Part's spareSoundBase) and the offset of the next one
// to use (spareSoundNext).
inline std::int32_t& spareSoundBase(int kind) { return liveRunState().soundListCounts[static_cast<std::size_t>(kind)]; }
inline std::int32_t& spareSoundNext(int kind) { return liveRunState().soundNameSlots[static_cast<std::size_t>(kind)]; }
// The item-1 volume of the channel's sound before the master volume (bgm/bgsVolumeSetting).
inline std::int32_t& channelVolumeSetting(int kind) { return liveRunState().soundValues2[static_cast<std::size_t>(kind)]; }
// The MIDI player is paused because the BGM volume reached 0 (midiPaused).
inline std::uint8_t& midiPaused() { return liveRunState().soundFlag; }
// The volume of the last request by file name (byNameVolume).
inline std::int32_t& byNameVolume() { return liveRunState().soundValue3; }

// The master volumes (masterVolumes) of BGM, BGS and SE.
inline std::int32_t& masterVolume(int kind) {
    Game_SystemState& s = liveSystemState();
    return kind == kSoundBgm ? s.bgmVolume : kind == kSoundBgs ? s.bgsVolume : s.seVolume;
}
// The requested id (bgmId, bgsId), the current file name and the play values (bgmSettings).
inline std::int32_t& requestedId(int kind) {
    return kind == kSoundBgm ? liveSystemState().currentBgmId : liveSystemState().currentBgsId;
}
inline std::string& currentSoundName(int kind) {
    return kind == kSoundBgm ? liveSystemState().bgmFileName : liveSystemState().bgsFileName;
}
inline std::array<std::int32_t, 3>& playValues(int kind) {
    return kind == kSoundBgm ? liveSystemState().bgmPlayValues : liveSystemState().bgsPlayValues;
}

inline bool soundModeAllows(int kind) {
    const std::int32_t mode = playerSettings().soundMode;
    return kind == kSoundEffect ? mode == 1 || mode == 3 : mode == 2 || mode == 3;
}

// Row items and system variables may hold any value: products are taken in 64 bits and then
// limited to what the result can hold.
inline std::int32_t clampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}
inline std::int32_t percentOf(std::int64_t value, std::int64_t percent) { return clampToInt32(value * percent / 100); }
inline std::int32_t fadeFramesFor(std::int32_t frames) {
    return clampToInt32(std::max<std::int64_t>(std::int64_t{frames} + 1, 1));
}

// Reports through soundReportHook when set, else through the central error report.
void reportSound(const std::string& line1, const std::string& line2, const std::string& line3);
// The three-line report of a sound file that cannot be used, with the run location.
void reportSoundFileProblem(const std::string& line2);

// The data folder followed by a file name: the path sounds by file name and MIDI files are
// opened by, and the key of the name index. "/" alone (an empty "-f" folder) is the program
// folder, which is the working folder, so it adds nothing.
inline std::string soundPathOf(const std::string& fileName) {
    const std::string& folder = gameFolders().dataFolder;
    return (folder == "/" ? std::string() : folder) + fileName;
}

// Names from rows and commands stay inside the game folder.
inline bool isSafeSoundName(const std::string& name) { return isSafeFilePath(name, 1); }

inline bool isMidiPathTail(const std::string& path) {
    // ".mid" or ".MID" starting at the fifth-last or fourth-last character.
    for (std::size_t back : {5u, 4u}) {
        if (path.size() < back) continue;
        const std::string tail = path.substr(path.size() - back, 4);
        if (tail == ".mid" || tail == ".MID") return true;
    }
    return false;
}

// Reads a file opened through the kit whole (as much as it yields) and closes it.
std::vector<std::uint8_t> readOpenFile(const std::string& path, int file);
