// Loading sounds by their row in the system database, the Ogg loop tags, and handing the
// BGM list's MIDI files to the MIDI player before the first sound plays.

#include <cstdio>
#include <vector>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "catalogue/translate.h"
#include "kit/files.h"
#include "kit/sound.h"
#include "sound/midi_player.h"
#include "sound/sound_internal.h"
#include "sound/sound_manager.h"

namespace {

constexpr std::size_t kLoopTagScanBytes = 1000;

std::string format(const char* pattern, auto... values) {
    char text[1024];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

bool containsMidiName(const std::string& name) {
    return name.find(".mid") != std::string::npos || name.find(".MID") != std::string::npos;
}

// Reads digits after a tag: value x 10 + digit, stopping at INT32_MAX instead of overflowing.
std::int32_t tagNumber(const std::uint8_t* data, std::size_t size, std::size_t at) {
    std::int64_t value = 0;
    for (; at < size && data[at] >= '0' && data[at] <= '9'; ++at) value = std::min<std::int64_t>(INT32_MAX, value * 10 + (data[at] - '0'));
    return static_cast<std::int32_t>(value);
}

bool tagAt(const std::uint8_t* data, std::size_t size, std::size_t at, std::string_view tag) {
    return size - at >= tag.size() && std::equal(tag.begin(), tag.end(), data + at);
}

}  // namespace

// Reads the open file whole and closes it.
std::vector<std::uint8_t> readOpenFile(const std::string& path, int file) {
    const std::int64_t size = std::max<std::int64_t>(0, kitGetFileSize(path));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    const std::int64_t got = kitReadFile(bytes.data(), size, file);
    bytes.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(got, 0, size)));
    kitCloseFile(file);
    return bytes;
}

void reportSoundFileProblem(const std::string& line2) {
    reportSound(translateText("音声ファイル読み込みエラー"), line2, describeRunLocation());
}

SoundReport& soundReportHook() {
    static SoundReport hook;
    return hook;
}

void reportSound(const std::string& line1, const std::string& line2, const std::string& line3) {
    if (const SoundReport& hook = soundReportHook()) hook(line1, line2, line3);
    else reportError(line1, line2, line3);
}

bool Game_SoundManager::loadFromDatabase(int kind, std::int32_t id) {
    if (id == -1 || !validSoundKind(kind) || !soundModeAllows(kind)) return true;
    if (kind == kSoundBgm && id >= 0 && static_cast<std::size_t>(id) < midiStateById.size() &&
        midiStateById[static_cast<std::size_t>(id)] == 1)
        return false;
    if (id >= spareSoundBase(kind)) return true;
    kitSetIgnoreLoopTags(kind == kSoundEffect ? 1 : 0);
    kitSetSoundLoadMode(kind == kSoundEffect ? 0 : 2);
    if (handles[static_cast<std::size_t>(kind)][id] != 0) return true;

    const std::string name = SystemDatabase.getString(kind + 1, id, 0);
    const std::string path = gameFolders().dataFolderPath + name;
    // A name that would leave the game folder counts as missing.
    const int file = isSafeSoundName(name) ? kitOpenFile(path) : 0;
    if (file == 0) {
        if (name.empty())
            reportSoundFileProblem(format(translateText("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。"), kind + 1, id));
        else
            reportSoundFileProblem(format(translateText("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が見つかりません"), kind + 1, id, path.c_str()));
        return false;
    }
    const std::vector<std::uint8_t> bytes = readOpenFile(path, file);
    if (kind != kSoundBgm && containsMidiName(name)) {
        reportSound(translateText(kind == kSoundBgs ? "音声ファイル読み込みエラー  BGSにMIDIが設定されています"
                                                    : "音声ファイル読み込みエラー　SEにMIDIが設定されています"),
                    name, describeRunLocation());
        return false;
    }
    const int handle = kitLoadSoundFromMemory(bytes.data(), static_cast<std::int64_t>(bytes.size()), 3, -1);
    if (handle == -1) return false;
    handles[static_cast<std::size_t>(kind)][id] = handle;
    baseFrequencies[handle] = kitGetSoundFrequency(handle);
    if (kind == kSoundEffect) {
        // No cap on loaded sound effects: they stay until a release operation, as the
        // table of use stamps that would pick one to release is never filled.
        ++loadedSeCount;
    } else {
        readOggLoopTags(handle, bytes.data(), bytes.size());
    }
    return true;
}

// A byte scan of the first 1000 bytes, not an Ogg parse: the tags of Ogg files sit in the
// comment header near the start.
void Game_SoundManager::readOggLoopTags(std::int32_t handle, const std::uint8_t* data, std::size_t size) {
    std::int32_t start = 0, length = 0;
    for (std::size_t at = 0; at < std::min(size, kLoopTagScanBytes); ++at) {
        if (data[at] != 'L') continue;
        if (tagAt(data, size, at, "LOOPSTART=")) start = tagNumber(data, size, at + 10);
        if (tagAt(data, size, at, "LOOPLENGTH=")) length = tagNumber(data, size, at + 11);
    }
    if (start != 0) loopStarts[handle] = start;
    if (length != 0) loopEnds[handle] = clampToInt32(std::int64_t{start} + length);
}

void Game_SoundManager::preloadMidi() {
    if (midiStateById.empty()) sizeTables();
    for (std::int32_t id = 0; id < spareSoundBase(kSoundBgm); ++id) {
        const std::string name = SystemDatabase.getString(kSoundBgm + 1, id, 0);
        const std::string path = soundPathOf(name);
        if (!isMidiPathTail(path)) continue;
        const int file = isSafeSoundName(name) ? kitOpenFile(path) : 0;
        std::int32_t state = 1;
        if (file == 0) {
            reportSound(translateText("MIDI読み込みエラー"),
                        format(translateText("[初期化]MIDIファイル Type%d-%d:%s が見つかりません\n"), 1, id, name.c_str()), "");
            state = -1;
        } else if (midiLibrary().enabled == 1) {
            const std::vector<std::uint8_t> bytes = readOpenFile(path, file);
            midiAddList(bytes.data(), static_cast<std::int64_t>(bytes.size()), id + 1);
        } else {
            kitCloseFile(file);
        }
        if (static_cast<std::size_t>(id) < midiStateById.size()) midiStateById[static_cast<std::size_t>(id)] = state;
    }
    midiPreloaded = 1;
}
