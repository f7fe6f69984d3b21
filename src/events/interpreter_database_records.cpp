// Commands on whole records: the CSV command exchanges a run of records of a type with a CSV
// file in the game folder; the insert/remove command inserts blank records into, removes
// records from, or copies a record within a type of the changeable database.

#include <algorithm>
#include <climits>
#include <string>

#include "base/control_sequence.h"
#include "base/file_utilities.h"
#include "base/game_folders.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "events/database_csv_command.h"
#include "events/database_operands.h"
#include "gamedata/database_load.h"
#include "gamedata/database_name_maps.h"
#include "gamedata/database_records_count.h"
#include "gamedata/database_report.h"
#include "system/event_interpreter.h"
#include "text/text_codes.h"

namespace {

enum CsvDirection : std::int32_t { kCsvRead = 0, kCsvWrite = 1 };
enum RecordOperation : std::int32_t { kInsert = 0, kRemove = 1, kCopy = 2 };
// The most records a type reaches through this command's inserts and copies.
constexpr std::int32_t kMaxCommandRecords = 10000;

// The records a type holds, -1 when it does not exist or holds none.
std::int32_t heldRecords(const Game_Database& db, std::int32_t type) {
    return db.recordCount(type);
}

std::int32_t clampToInt(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// Reports each negative part; false when there was one.
bool checkTypeAndRecord(std::int32_t type, std::int32_t record) {
    if (type < 0) reportDatabaseError(translateText("DB操作：タイプ番号がマイナスです！"));
    if (record < 0) reportDatabaseError(formatText(translateText("DB操作：データ番号がマイナスです！ => データ %d"), record));
    return type >= 0 && record >= 0;
}

void removeRecords(std::int32_t type, std::int32_t position, std::int32_t count) {
    Game_Database& db = ChangeableDatabase;
    const std::int32_t held = heldRecords(db, type);
    if (type < 0 || position < 0 || held < 1 || position >= held) return;
    // Removing past the end removes to the end.
    if (std::int64_t{held} - position <= count) count = held - position;
    if (count < 1) return;
    auto& records = db.tables[static_cast<std::size_t>(type)].records;
    records.erase(records.begin() + position, records.begin() + position + count);
    // The type's record names stay where they are: only the name map follows the records.
    shiftDatabaseIndices(kChangeableSelector, type, position, -count);
}

void copyRecord(std::int32_t type, std::int32_t position, std::int32_t source) {
    Game_Database& db = ChangeableDatabase;
    source = std::max(source, 0);
    const bool possible = type >= 0 && position >= 0 && position < kMaxCommandRecords &&
                          static_cast<std::size_t>(type) < db.tables.size() && source < heldRecords(db, type);
    if (!possible) {
        reportDatabaseError(translateText("「このイベント」のID番号のイベントが見つかりません。"));
        return;
    }
    if (heldRecords(db, type) <= position && !db.setRecordCount(type, position + 1)) return;
    auto& records = db.tables[static_cast<std::size_t>(type)].records;
    if (position != source) records[static_cast<std::size_t>(position)] = records[static_cast<std::size_t>(source)];
}

void insertRecords(std::int32_t type, std::int32_t position, std::int32_t count) {
    const std::int32_t held = heldRecords(ChangeableDatabase, type);
    if (std::int64_t{kMaxCommandRecords} - held <= count) count = kMaxCommandRecords - held;
    if (insertChangeableDbRecords(type, position, count)) shiftDatabaseIndices(kChangeableSelector, type, position, count);
}

}  // namespace

void importCsvGrowing(Game_Database& db, std::int32_t type, std::int32_t first, std::int32_t count,
                      const std::function<std::int32_t(bool apply)>& import) {
    if (heldRecords(db, type) <= std::int64_t{first} + count) {
        const std::int32_t rows = import(false);
        std::int64_t needed = std::int64_t{first} + rows;
        // The type grows only as far as the other record commands make it (a first record
        // from a variable must not make a million records); the rows past it are not stored.
        if (needed > kMaxCommandRecords && needed > heldRecords(db, type)) {
            reportDatabaseError(translateText("DB操作：タイプ・データ・内容の番号が大きすぎます（タイプ99、データ9999、内容99まで）"),
                                formatText(translateText("タイプ%d データ%d 内容%d"), type, clampToInt(needed - 1), 0));
            needed = first < kMaxCommandRecords ? kMaxCommandRecords : 0;
        }
        if (heldRecords(db, type) < needed) db.setRecordCount(type, clampToInt(needed));
    }
    import(true);
}

void EventInterpreter::cmdDatabaseCsv() {
    const EventCommand* command = currentCommand();
    if (!command) return;
    const DatabaseFlags flags(argument(4));
    DatabaseOperands at{readNumber(argument(1)), readNumber(argument(2)), 0};
    Game_Database* db = databaseOfSelector(flags.selector);
    if (!db) {
        reportDatabaseError(translateText("DB操作：CSV読み書き　データベース指定がおかしいです"));
        return;
    }
    if (!resolveDatabaseNames(flags.selector, flags.word & (kTypeByName | kRecordByName), command->strings, at)) return;
    if (!checkTypeAndRecord(at.type, at.record)) return;
    std::int32_t count = readNumber(argument(5));
    if (count < 1) return;
    const std::string path = controlSequencesToText(
        expandTextCodes(command->strings.empty() ? std::string() : command->strings[0], mapEventId, mapId, commonEventId));
    if (!isSafeFilePath(path, 1)) {
        reportDatabaseError(translateText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), path);
        return;
    }
    const std::int32_t type = at.type, first = at.record;
    if (flags.direction == kCsvRead) {
        importCsvGrowing(*db, type, first, count,
                         [&](bool apply) { return db->importCsv(path, type, first, count, apply); });
    } else if (flags.direction == kCsvWrite) {
        const std::int64_t left = std::int64_t{heldRecords(*db, type)} - first;
        if (count >= left) count = clampToInt(left);
        createFolderPath(path, gameFolders().programFolder);
        if (!db->exportCsv(path, type, first, count))
            reportDatabaseError(formatText(translateText("%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"), path.c_str()));
    }
}

void EventInterpreter::cmdDatabaseInsertRemove() {
    const EventCommand* command = currentCommand();
    if (!command) return;
    const DatabaseFlags flags(argument(4));
    DatabaseOperands at{readNumber(argument(1)), readNumber(argument(2)), 0};
    if (flags.selector != kChangeableSelector) {
        reportDatabaseError(translateText("DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"));
        return;
    }
    if (!resolveDatabaseNames(kChangeableSelector, flags.word & (kTypeByName | kRecordByName), command->strings, at))
        return;
    // Negative parts are reported here; each operation then refuses them.
    checkTypeAndRecord(at.type, at.record);
    const std::int32_t value = readNumber(argument(5));
    switch (flags.direction) {
        case kInsert:
            if (value >= 1) insertRecords(at.type, at.record, value);
            break;
        case kRemove:
            if (value >= 1) removeRecords(at.type, at.record, value);
            break;
        case kCopy: copyRecord(at.type, at.record, value); break;
        default: break;
    }
}
