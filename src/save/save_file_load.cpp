// Loading a save file. The whole file is first read into a scratch snapshot: its markers, title
// block, sections, trailing bytes and checksum are all checked before anything else changes.
// A file that passes becomes the name's snapshot and, for an applied load, is read a second
// time over the same bytes into the running game; one that fails leaves the running game as
// it was.

#include <sys/stat.h>

#include <algorithm>

#include "base/error_report.h"
#include "base/save_stream.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "gamedata/data_file_stream.h"
#include "gamedata/game_settings.h"
#include "kit/files.h"
#include "map/game_map.h"
#include "save/save_manager.h"
#include "system/replay_log.h"
#include "system/run_state.h"

namespace {

constexpr std::uint8_t kUtf8Flag = 0x55;
// The map id of a save made before any map was entered.
constexpr std::int32_t kNoMapId = -1;
// The stream's size and position are int32: a file this long cannot be a save.
constexpr std::int64_t kLargestSaveFile = 0x7FFFFFFF;

enum class FileKind { Missing, Regular, TooLarge };

// Folders, pipes and devices are no save files: they count as missing, and reading one could
// block the game.
FileKind saveFileKind(const std::string& fullName, std::string& resolved) {
    const auto path = kitResolvePath(fullName);
    struct stat info {};
    if (!path || ::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return FileKind::Missing;
    resolved = *path;
    return info.st_size > kLargestSaveFile ? FileKind::TooLarge : FileKind::Regular;
}

struct DecodeResult {
    SaveLoadOutcome outcome = SaveLoadOutcome::Loaded;
    std::int32_t sectionStart = 0;
};

std::array<std::uint8_t, 3> seedsOf(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() <= 9) return {};
    return {bytes[0], bytes[3], bytes[9]};
}

void reportDamaged(bool wrongMarker, const std::string& fullName) {
    reportSaveError(translateText("セーブデータが破損しています、.brokenファイルに置き換えました"),
                wrongMarker ? std::string() : fullName, "");
}

}  // namespace

bool Game_SaveManager::checkSaveHeader() {
    SaveStream& stream = saveStream();
    std::string title;
    std::int16_t version = 0;
    if (!stream.readString16(title) || !stream.readI16(version)) return false;
    stream.version = version;
    const bool foreign = title != gameSettings().gameTitle();
    if (!foreign && version <= kSaveVersion) return true;

    std::string renamed = renameDamagedFile(loadingName, ".anotherGame");
    if (renamed.empty()) renamed = loadingName + ".anotherGame";
    const std::string line2 =
        foreign ? formatText(translateText("異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します"),
                             title.c_str())
                : translateText("新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n読み込めないためセーブファイル名を変更します。");
    reportSaveError(translateText("【セーブエラー】"), line2,
                formatText(translateText("ファイル 「%s」 を削除して下さい"), renamed.c_str()));
    return false;
}

// Reads the stream's file into the scratch snapshot and judges it.
static DecodeResult decodeSaveFile(Game_SaveManager& manager, Game_SaveSnapshot& scratch, const std::string& fullName) {
    SaveStream& stream = saveStream();
    const std::array<std::uint8_t, 3> seeds = seedsOf(stream.buffer);
    std::uint8_t checksum = stream.buffer.size() > 2 ? stream.buffer[2] : 0;
    std::uint8_t unused = 0;
    descrambleDataFile(stream.buffer, kSaveBodyStart, stream.buffer.size(), 3, seeds, 0, unused, fullName);
    stream.isUtf8 = stream.buffer.size() > 6 && stream.buffer[6] == kUtf8Flag ? 1 : 0;
    stream.position = std::min<std::int32_t>(kSaveBodyStart, stream.size);

    DecodeResult result;
    std::uint8_t marker = 0;
    if (!stream.readU8(marker)) return {SaveLoadOutcome::CutShort};
    if (marker != kSaveMarker) return {SaveLoadOutcome::WrongMarker};
    if (!manager.checkSaveHeader()) return {stream.overflow ? SaveLoadOutcome::CutShort : SaveLoadOutcome::Foreign};
    result.sectionStart = stream.position;
    if (!scratch.readSections(false) || stream.overflow || stream.size - stream.position > kSaveTrailingLimit)
        return {SaveLoadOutcome::Damaged};
    if (!stream.readU8(marker)) return {SaveLoadOutcome::CutShort};
    if (marker != kSaveMarker) return {SaveLoadOutcome::WrongMarker};
    if (seeds != std::array<std::uint8_t, 3>{} &&
        descrambleDataFile(stream.buffer, kSaveBodyStart, static_cast<std::size_t>(stream.position), 0, seeds, 1,
                           checksum, fullName) == DescrambleResult::ChecksumFailed)
        return {SaveLoadOutcome::ChecksumFailed};
    return result;
}

SaveLoadOutcome Game_SaveManager::loadFile(const std::string& fullName, std::int32_t slot, bool apply, bool replay) {
    BusyScope busy(*this);
    loadingName = fullName;
    std::string resolved;
    const FileKind kind = saveFileKind(fullName, resolved);
    if (kind == FileKind::Missing) {
        setMissing(fullName);
        return SaveLoadOutcome::Missing;
    }
    missing.erase(fullName);
    auto bytes = kind == FileKind::Regular ? kitReadWholeFile(resolved) : std::nullopt;
    if (kind == FileKind::Regular && !bytes) {
        setMissing(fullName);
        return SaveLoadOutcome::Missing;
    }
    return loadBytes(fullName, std::move(bytes), slot, apply, replay);
}

SaveLoadOutcome Game_SaveManager::loadSaveFileBytes(const std::string& fullName, std::vector<std::uint8_t> bytes) {
    BusyScope busy(*this);
    loadingName = fullName;
    return loadBytes(fullName, std::move(bytes), 0, false, false);
}

// No bytes: a file too large to be a save.
SaveLoadOutcome Game_SaveManager::loadBytes(const std::string& fullName, std::optional<std::vector<std::uint8_t>> bytes,
                                            std::int32_t slot, bool apply, bool replay) {
    SaveStream& stream = saveStream();
    stream.overflow = 0;
    Game_SaveSnapshot scratch;
    DecodeResult result{SaveLoadOutcome::Damaged};
    if (bytes) {
        stream.beginRead(std::move(*bytes));
        result = decodeSaveFile(*this, scratch, fullName);
    }
    // An applied load sets up the map the save stands on. A save whose map cannot be set up
    // would replace the running game and then end it: an id that names no map (only -1 means
    // none: damage the checksum did not catch), a map the list does not name, or one whose file
    // the data folder lacks, cannot be read or is damaged (a partly updated game, a save from a
    // newer one). It is refused as damaged before anything changes, and the game goes on. The
    // map read for the check is the one setup takes, so the file is read once. Only an applied
    // load sets the map up; the other loads read its values as they are.
    std::optional<PreparedMap> savedMap;
    if (result.outcome == SaveLoadOutcome::Loaded && apply && scratch.map.mapId != kNoMapId) {
        savedMap = prepareMap(scratch.map.mapId);
        if (!savedMap) result.outcome = SaveLoadOutcome::Damaged;
    }

    switch (result.outcome) {
        case SaveLoadOutcome::CutShort:
            snapshotFor(fullName) = std::move(scratch);
            break;
        case SaveLoadOutcome::WrongMarker:
        case SaveLoadOutcome::Damaged:
            snapshotFor(fullName) = Game_SaveSnapshot();
            renameDamagedFile(fullName);
            reportDamaged(result.outcome == SaveLoadOutcome::WrongMarker, fullName);
            break;
        case SaveLoadOutcome::Foreign:
            snapshotFor(fullName) = Game_SaveSnapshot();
            break;
        case SaveLoadOutcome::Loaded: {
            scratch.system.fileSynced = 1;
            const bool hasTables = !scratch.database.tables.empty();
            Game_SaveSnapshot& snapshot = snapshotFor(fullName);
            snapshot = std::move(scratch);
            loaded[fullName] = true;
            if (replay) {
                liveRunState().scene = SceneReturnToTitle;
                ReplaySession& session = replaySession();
                session.playing = true;
                session.ended = false;
                session.log = snapshot.replayLog;
            } else if (apply && !hasTables) {
                reportSaveError(translateText("可変DB情報が保存されていないセーブデータを読み込みました、ロード処理中断"),
                            describeRunLocation(), "");
                result.outcome = SaveLoadOutcome::NoChangeableDatabase;
            } else if (apply) {
                stream.position = result.sectionStart;
                stream.overflow = 0;
                snapshot.readSections(true, savedMap ? &*savedMap : nullptr);
                liveSystemState().lastSaveSlot = slot;
                clear();
            }
            break;
        }
        default:
            break;
    }
    stream.release();
    return result.outcome;
}

SaveLoadOutcome Game_SaveManager::loadSaveFileOutcome(std::int32_t slot, bool apply, bool replay, std::string_view name) {
    const std::string fullName = fullSaveFileName(slot, name);
    if (!apply && !replay) {
        if (auto it = loaded.find(fullName); it != loaded.end() && it->second) {
            touch(fullName);
            return SaveLoadOutcome::AlreadyLoaded;
        }
        if (auto it = missing.find(fullName); it != missing.end() && it->second) return SaveLoadOutcome::KnownMissing;
    }
    if (busy()) return SaveLoadOutcome::Busy;
    // Reads of a slot already see its pending change, so the file must hold it before it is
    // loaded into the game or replayed.
    if ((apply || replay) && dirty.count(fullName) != 0 && dirty[fullName] == 1) writeSaveFile(fullName);
    const SaveLoadOutcome outcome = loadFile(fullName, slot, apply, replay);
    dropCleanSnapshots();
    return outcome;
}

bool Game_SaveManager::loadSaveFile(std::int32_t slot, bool apply, bool replay, std::string_view name) {
    const SaveLoadOutcome outcome = loadSaveFileOutcome(slot, apply, replay, name);
    return outcome == SaveLoadOutcome::Loaded || outcome == SaveLoadOutcome::AlreadyLoaded;
}
