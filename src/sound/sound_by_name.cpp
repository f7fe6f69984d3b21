// Sounds named by file: a request is written into the next of the last ten rows of its
// list (the spare rows) and loaded for that row's id, so the id-based operations play it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/game_folders.h"
#include "catalogue/translate.h"
#include "kit/files.h"
#include "kit/sound.h"
#include "sound/midi_player.h"
#include "sound/sound_internal.h"
#include "sound/sound_manager.h"

namespace {

constexpr std::int32_t kHandled = -10;
constexpr std::int32_t kRefused = -1;
constexpr std::int32_t kSpareRows = 10;

std::string format(const char* pattern, const std::string& value) {
    char text[1024];
    std::snprintf(text, sizeof text, pattern, value.c_str());
    return text;
}

// The numbers of a request's lines 2 to 4 are read as atoi reads them.
std::int32_t lineNumber(const std::string& line) { return static_cast<std::int32_t>(std::strtol(line.c_str(), nullptr, 10)); }

struct RequestLines {
    std::string fileName;
    std::optional<std::string> volume, tempo, item3;
};

// Line 2 runs to the second line feed, line 3 to the third, and line 4 is all that follows.
RequestLines splitRequest(const std::string& text) {
    RequestLines lines;
    std::size_t at = text.find('\n');
    lines.fileName = text.substr(0, at);
    std::optional<std::string>* rest[] = {&lines.volume, &lines.tempo};
    for (auto* line : rest) {
        if (at == std::string::npos) return lines;
        const std::size_t next = text.find('\n', at + 1);
        *line = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        at = next;
    }
    if (at != std::string::npos) lines.item3 = text.substr(at + 1);
    return lines;
}

void setRowNumber(int kind, std::int32_t id, std::int32_t item, std::int32_t value) {
    if (std::int32_t* cell = SystemDatabase.numberAddress(kind + 1, id, item)) *cell = value;
}

bool looksLikeImage(const std::string& path) {
    for (const char* ext : {".png", ".PNG", ".jpg", ".JPG"})
        if (path.find(ext) != std::string::npos) return true;
    return false;
}

}  // namespace

std::int32_t Game_SoundManager::playByName(int kind, std::int32_t fadeFrames, std::int32_t item3, std::int32_t volume,
                                           std::int32_t tempo, std::int32_t startPosition, std::string text) {
    if (text == "INITIALIZE") {
        play(kSoundBgm, -1, 0, 0, -1);
        play(kSoundBgs, -1, 0, 0, -1);
        // The reset makes the MIDI channel idle before its one-frame fade could stop the
        // player, so the piece is stopped here rather than left sounding.
        midiStop();
        reset();
        return kHandled;
    }
    // Only the three lists have spare rows; other kinds go on with no sound.
    if (!validSoundKind(kind)) return kRefused;
    byNameVolume() = volume;
    const std::int32_t base = spareSoundBase(kind);
    // A list the system database lacks has no spare rows (its base lies below 0).
    if (base < 0) return kRefused;
    const std::int32_t spare = base + spareSoundNext(kind);
    if (soundListCount(kind) <= spare) SystemDatabase.setRecordCount(kind + 1, spare + 1);

    std::erase(text, '\r');
    if (text.empty()) return kRefused;
    const std::size_t firstBreak = text.find('\n');
    if (firstBreak == 0 || firstBreak == 1) return kRefused;
    const RequestLines lines = splitRequest(text);
    if (lines.volume) volume = lineNumber(*lines.volume);
    if (lines.tempo) tempo = lineNumber(*lines.tempo);
    if (lines.item3) item3 = lineNumber(*lines.item3);
    byNameVolume() = volume;

    const std::string& fileName = lines.fileName;
    const std::string path = soundPathOf(fileName);
    auto& names = soundNameIndex();
    if (startPosition != 0) {
        for (SoundNameMap& map : names) {
            const auto found = map.find(path);
            if (found == map.end()) continue;
            kitDeleteSound(found->second);
            map.erase(found);
        }
    }
    loadFile(kind, spare, fileName);
    const std::int32_t handle = names[static_cast<std::size_t>(kind / 2)][path];  // creates the 0 entry

    bool same = false;
    if (kind == kSoundBgm && currentBgmIsMidi) same = fileName == liveSystemState().bgmFileName;
    else if (kind != kSoundEffect) same = handle != 0 && handle == channels[static_cast<std::size_t>(kind)].currentHandle;
    if (same) {
        MusicChannel& ch = channels[static_cast<std::size_t>(kind)];
        ch.fadeLength = ch.fadeFramesLeft = fadeFramesFor(fadeFrames);
        ch.outgoingVolume = ch.fadeInStartVolume = ch.volume;
        ch.volume = percentOf(volume, masterVolume(kind));
        ch.tempoPercent = tempo;
        if (kind == kSoundBgm && currentBgmIsMidi) {
            midiSetMasterTempo(static_cast<float>(tempo * 0.01));
            if (startPosition != 0) {
                midiStop();
                midiPlay(midiListId, startPosition, 0);
            }
        } else {
            const auto base = baseFrequencies.find(ch.currentHandle);
            kitSetSoundFrequency(percentOf(base == baseFrequencies.end() ? 0 : base->second, tempo), ch.currentHandle);
        }
        playValues(kind)[0] = volume;
        playValues(kind)[1] = tempo;
        return kHandled;
    }

    auto& kindHandles = handles[static_cast<std::size_t>(kind)];
    if (kind == kSoundEffect) {
        const std::int32_t old = kindHandles[spare];
        // A sound effect still playing from this row is stopped by the next general stop.
        if (kitIsSoundPlaying(old) != 0 && std::find(orphanedSeHandles.begin(), orphanedSeHandles.end(), old) == orphanedSeHandles.end())
            orphanedSeHandles.push_back(old);
    }
    kindHandles[spare] = handle;
    SystemDatabase.setString(kind + 1, spare, 0, fileName);
    setRowNumber(kind, spare, 1, volume);
    setRowNumber(kind, spare, 2, tempo);
    if (kind != kSoundEffect) setRowNumber(kind, spare, 3, item3);
    const std::int32_t previous = base + (spareSoundNext(kind) + kSpareRows - 1) % kSpareRows;
    if (previous < soundListCount(kind)) SystemDatabase.setString(kind + 1, previous, 0, "");
    spareSoundNext(kind) = (spareSoundNext(kind) + 1) % kSpareRows;
    return spare;
}

void Game_SoundManager::loadFile(int kind, std::int32_t id, std::string fileName) {
    if (!validSoundKind(kind)) return;
    const std::string path = soundPathOf(fileName);
    const bool midi = kind != kSoundEffect && isMidiPathTail(path);
    if (kind == kSoundBgm && id >= 0) {
        if (static_cast<std::size_t>(id) >= midiStateById.size()) midiStateById.resize(static_cast<std::size_t>(id) + 1, 0);
        midiStateById[static_cast<std::size_t>(id)] = midi ? 1 : 0;
    }
    SoundNameMap& names = soundNameIndex()[static_cast<std::size_t>(kind / 2)];
    const bool midiBgm = kind == kSoundBgm && midi;
    if (!midi && names.count(path)) return;
    if (looksLikeImage(path))
        reportSound(translateText("音声ファイル読み込みエラー　強制終了の可能性があります"),
                    format(translateText("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」は画像ファイルの可能性があります"), path), describeRunLocation());
    // A name that would leave the game folder counts as missing.
    const int file = isSafeSoundName(fileName) ? kitOpenFile(path) : 0;
    if (file == 0) {
        if (!path.empty())
            reportSound(translateText("音声ファイル読み込みエラー"), format(translateText("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n"), path), "");
        return;
    }
    const std::vector<std::uint8_t> bytes = readOpenFile(path, file);
    kitSetIgnoreLoopTags(kind == kSoundEffect ? 1 : 0);
    kitSetSoundLoadMode(kind == kSoundEffect ? 0 : 2);
    if (midiBgm) {
        midiAddList(bytes.data(), static_cast<std::int64_t>(bytes.size()), id + 1);
        return;
    }
    if (kind == kSoundBgm) midiDeleteListItem(id + 1);
    const int h = kitLoadSoundFromMemory(bytes.data(), static_cast<std::int64_t>(bytes.size()), 3, -1);
    if (h == -1) return;
    names[path] = h;
    baseFrequencies[h] = kitGetSoundFrequency(h);
    if (kind == kSoundBgm) readOggLoopTags(h, bytes.data(), bytes.size());
}
