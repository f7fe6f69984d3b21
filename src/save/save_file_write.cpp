// Writing a save file. Layout, every value little-endian and unaligned:
//
//   0  seed 1        1  filler     2  checksum    3  seed 2     4-5  filler
//   6  0x55 (texts are UTF-8)      7  filler      8  0          9  seed 3    10-19  filler
//   20 marker 25, the title block (int16 count, the title and its NUL, int16 version 139),
//      the map, system-state, variables and player sections, an int16 picture count and the
//      pictures, the changeable database (tag 111, int32 table count, the tables), the replay
//      flag 0, and the end marker 25.
//
// Everything from offset 20 on is scrambled with the three seeds; the checksum is the sum
// modulo 256 of those bytes before scrambling. Three zero seeds leave the file plain.

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "base/error_report.h"
#include "base/file_utilities.h"
#include "base/game_folders.h"
#include "base/save_stream.h"
#include "catalogue/translate.h"
#include "gamedata/data_file_stream.h"
#include "gamedata/database_load.h"
#include "gamedata/game_settings.h"
#include "kit/platform.h"
#include "save/save_manager.h"
#include "system/startup_state.h"

namespace {

// The writer sizes its buffer from the measuring pass and keeps this much to spare.
constexpr std::size_t kBufferSpare = 100;
// The free space the volume must offer: the file's length less this (the rule has always been
// "minus", and saves that fit it must keep being written).
constexpr std::int64_t kFreeSpaceAllowance = 200;
constexpr std::uint8_t kChangeableDatabaseTag = 111;
constexpr std::uint8_t kWriteUtf8Flag = 0x55;

std::uint32_t systemClockSeconds() {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

// What the volume offers to this user, asked of the file's folder (created by now).
std::int64_t statvfsAvailableBytes(const std::string& fullName) {
    const std::size_t slash = fullName.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : fullName.substr(0, slash + 1);
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return -1;
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

// A save holds at most kMaxSavedPictures pictures; a list past it is cut, and test play says so
// once, since the pictures past the bound are lost from the save.
std::int16_t savedPictureCount(const Game_PictureList& list) {
    static bool reported = false;
    const auto count = static_cast<std::int64_t>(list.pictures.size());
    if (count > kMaxSavedPictures && startupState().testPlay && !reported) {
        reported = true;
        // The test-play prefix is not a catalogue text: it stands as it is in every language.
        reportSaveError("[ﾃｽﾄ時専用ｴﾗｰ]", "Save: more than 32767 pictures; only the first 32767 are saved",
                        describeRunLocation());
    }
    return static_cast<std::int16_t>(std::min<std::int64_t>(count, kMaxSavedPictures));
}

void writeSections(SaveStream& stream, Game_SaveSnapshot& snapshot) {
    snapshot.map.writeSave(stream, snapshot.system.sysVar127 != 0);
    snapshot.system.writeSave(stream);
    snapshot.variables.writeSave(stream);
    snapshot.player.writeSave(stream);
    const std::int16_t pictures = savedPictureCount(snapshot.pictures);
    stream.writeI16(pictures);
    for (std::int16_t i = 0; i < pictures; ++i) snapshot.pictures.pictures[static_cast<std::size_t>(i)].writeSave(stream);
    // Game_Database::writeSave stores the tag, the table count and the tables, with the
    // database serializers switched to the save stream around them.
    snapshot.database.writeSave(stream);
    writeReplayBlock(stream);
}

// One pass: the marker at offset 20, the title block, the sections and the end marker.
void writePass(SaveStream& stream, Game_SaveSnapshot& snapshot, bool measuring, std::size_t capacity) {
    stream.beginWrite(measuring, capacity);
    if (!measuring) stream.buffer[kSaveBodyStart] = kSaveMarker;
    stream.lastWidth = 1;
    stream.position = kSaveBodyStart + 1;
    writeSaveHeader(stream);
    writeSections(stream, snapshot);
    snapshot.system.fileSynced = 1;
    stream.writeU8(kSaveMarker);
}

std::array<std::uint8_t, 3> drawSeeds() {
    std::array<std::uint8_t, 3> seeds{};
    for (int round = 0; round < 2; ++round) {
        for (std::uint8_t& seed : seeds) seed = static_cast<std::uint8_t>((crtRand() >> 4) & 0xFF);
        if (seeds != std::array<std::uint8_t, 3>{}) break;
    }
    return seeds;
}

void reportWriteFailure(bool diskFull, const std::string& fullName) {
    if (diskFull)
        reportSaveError(translateText("セーブ処理エラー：ハードディスク容量が足りませんでした"),
                    translateText("不要なデータを削除して、ファイル容量を増やしてください"), "");
    else
        reportSaveError(translateText("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
                    fullName, "");
}

}  // namespace

SaveSystemHooks& saveSystemHooks() {
    static SaveSystemHooks hooks{systemClockSeconds, statvfsAvailableBytes, reportError};
    return hooks;
}

void reportSaveError(std::string line1, std::string line2, std::string line3) {
    if (const auto& report = saveSystemHooks().report) report(std::move(line1), std::move(line2), std::move(line3));
}

bool writeSaveHeader(SaveStream& stream) {
    stream.writeString16(gameSettings().gameTitle());
    stream.version = kSaveVersion;
    stream.writeI16(kSaveVersion);
    stream.lastWidth = 2;
    return true;
}

void scrambleSaveFile(std::vector<std::uint8_t>& bytes, const std::array<std::uint8_t, 3>& seeds) {
    std::uint8_t checksum = 0;
    descrambleDataFile(bytes, kSaveBodyStart, bytes.size(), 3, seeds, -1, checksum, "");
    // The filler continues the generator where the scrambling left it.
    for (int i = 0; i < kSaveBodyStart; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((crtRand() >> 8) & 0xFF);
    bytes[0] = seeds[0];
    bytes[3] = seeds[1];
    bytes[9] = seeds[2];
    bytes[2] = checksum;
    bytes[8] = 0;
    bytes[6] = kWriteUtf8Flag;
}

std::size_t measureSaveFile(Game_SaveSnapshot& snapshot) {
    SaveStream stream;
    writePass(stream, snapshot, true, 0);
    return static_cast<std::size_t>(stream.position);
}

std::vector<std::uint8_t> encodeSaveFile(Game_SaveSnapshot& snapshot, std::uint32_t clockSeconds) {
    SaveStream stream;
    writePass(stream, snapshot, true, 0);
    const auto measured = static_cast<std::size_t>(stream.position);
    writePass(stream, snapshot, false, measured + kBufferSpare);
    std::vector<std::uint8_t> bytes = std::move(stream.buffer);
    bytes.resize(static_cast<std::size_t>(stream.position));
    crtSrand(clockSeconds);
    scrambleSaveFile(bytes, drawSeeds());
    saveStream().version = kSaveVersion;
    return bytes;
}

bool Game_SaveManager::writeSaveFile(const std::string& fullName) {
    BusyScope busy(*this);
    Game_SaveSnapshot& snapshot = snapshotFor(fullName);
    const std::vector<std::uint8_t> bytes = encodeSaveFile(snapshot, saveSystemHooks().clockSeconds());

    const std::string& programFolder = gameFolders().programFolder;
    createFolderPath(replaceAll(fullName, programFolder, ""), programFolder);
    const std::int64_t available = saveSystemHooks().availableBytes(fullName);
    if (available >= 0 && available < static_cast<std::int64_t>(bytes.size()) - kFreeSpaceAllowance) {
        reportWriteFailure(true, fullName);
        return false;
    }
    int failure = 0;
    if (!writeFileAtomically(fullName, bytes, &failure)) {
        reportWriteFailure(failure == ENOSPC || failure == EDQUOT, fullName);
        return false;
    }
    loaded[fullName] = true;
    missing.erase(fullName);
    clearDirty(fullName);
    return true;
}
