#include "gamedata/database_files.h"

#include <algorithm>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "base/fatal_error.h"
#include "base/save_stream.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "gamedata/data_file_stream.h"
#include "gamedata/database_load.h"
#include "gamedata/database_table_threads.h"
#include "kit/files.h"
#include "kit/kit_core.h"

std::uint8_t databaseFileVersion = 0xC1;

namespace {

constexpr std::uint8_t kSaveSectionTag = 0x6F;
// The smallest stored table: an item count of 0 and a record count.
constexpr std::size_t kMinTableBytes = 8;

// Files from this size on have their tables read on several threads: a large database is read
// at start and at every return to the title, and most of that time goes to building records.
constexpr std::size_t kParallelReadBytes = 1 << 20;

bool isVersionByte(std::uint8_t b) {
    return b >= 0xC0 && b <= 0xC2;
}

void showDamagedDatabase(std::string_view baseName) {
    const std::string message =
        formatText(translateText("データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。"),
                   std::string(baseName).c_str());
    kitShowMessageBox("MsgBox", message);
}

void raiseMissingDatabaseFile(const std::string& path) {
    const std::string message = formatText(
        translateText("データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください"),
        path.c_str());
    raiseFatalError({translateText("読み込みエラー"), message, 1});
}

std::optional<std::vector<std::uint8_t>> readDatabaseFile(std::string_view dataFolder, std::string_view baseName,
                                                          std::string_view extension) {
    const std::string path = std::string(dataFolder) + std::string(baseName) + std::string(extension);
    auto bytes = kitReadWholeFile(path);
    if (!bytes) raiseMissingDatabaseFile(path);
    return bytes;
}

int failDamaged(Game_Database& db, DataFileStream& stream, std::string_view baseName) {
    db.tables.clear();
    stream.release();
    showDamagedDatabase(baseName);
    return 0;
}

bool readTablesInOrder(std::vector<DbTable>& tables, std::int64_t& recordsLeft) {
    return std::all_of(tables.begin(), tables.end(), [&](DbTable& table) { return table.read(recordsLeft); });
}

// Reads the type definitions of a ".project" buffer already in the stream; keeps those read
// before any damage.
bool readTypeDefinitions(std::vector<DbTypeDef>& typeDefs, DataFileStream& stream) {
    const std::int32_t count = stream.readI32();
    // A definition holds at least its name and two list counts.
    if (!stream.ok() || count < 0 || !stream.cursor.canHold(static_cast<std::uint64_t>(count), 12)) {
        typeDefs.clear();
        return false;
    }
    typeDefs.assign(static_cast<std::size_t>(count), DbTypeDef());
    for (std::size_t i = 0; i < typeDefs.size(); ++i) {
        if (!typeDefs[i].read(stream)) {
            typeDefs.resize(i);
            return false;
        }
    }
    return true;
}

struct ProjectContents {
    std::vector<DbTypeDef> typeDefs;
    bool complete = false;
};

// Its own stream, so that it can run beside the reading of the ".dat" file. Texts are read as
// those of the ".dat" file read last (isUtf8).
ProjectContents parseProject(std::vector<std::uint8_t> bytes, int isUtf8) {
    DataFileStream stream;
    stream.isUtf8 = isUtf8;
    stream.load(std::move(bytes));
    ProjectContents contents;
    contents.complete = readTypeDefinitions(contents.typeDefs, stream);
    return contents;
}

int takeProject(Game_Database& db, ProjectContents contents, std::string_view baseName) {
    db.typeDefs = std::move(contents.typeDefs);
    if (contents.complete) return 1;
    showDamagedDatabase(baseName);
    return 0;
}

// The ".dat" reading; afterVersion runs once the version byte has been read and accepted.
int readDat(Game_Database& db, std::vector<std::uint8_t> bytes, std::string_view baseName, std::string_view path,
            const std::function<void()>& afterVersion) {
    DataFileStream& stream = dataFileStream();
    DataFileHeader header;
    databaseFileVersion = 0xC0;
    if (!openDataFileBytes(stream, std::move(bytes), DataFileKind::Database, header))
        return failDamaged(db, stream, baseName);
    const std::uint8_t version = stream.readU8();
    if (!stream.ok() || !isVersionByte(version)) {
        stream.release();
        return 0;
    }
    databaseFileVersion = version;
    if (afterVersion) afterVersion();
    const std::int32_t typeCount = stream.readI32();
    if (!stream.ok() || typeCount < 0 || !stream.cursor.canHold(static_cast<std::uint64_t>(typeCount), kMinTableBytes))
        return failDamaged(db, stream, baseName);
    db.tables.assign(static_cast<std::size_t>(typeCount), DbTable());
    std::int64_t recordsLeft = kMaxRecordsPerDatabase;
    const bool large = stream.buffer.size() >= kParallelReadBytes && db.tables.size() > 1;
    const bool read = large ? readTablesOnThreads(db.tables, stream, recordsLeft) : readTablesInOrder(db.tables, recordsLeft);
    if (!read) return failDamaged(db, stream, baseName);
    const std::uint8_t endByte = stream.readU8();
    if (!stream.ok() || !isVersionByte(endByte)) {
        stream.release();
        showDamagedDatabase(baseName);
        return 0;
    }
    const DescrambleResult verified = verifyDataFile(stream, DataFileKind::Database, header, path);
    stream.release();
    return verified == DescrambleResult::Done ? 1 : 0;
}

// Step 4 of reading a save: a saved table with fewer items than its type had when the game was
// loaded is widened to the loaded layout. The loaded kinds must agree with the saved ones on
// the items both have; otherwise the records would not hold the slots their kinds name.
bool fitsLoadedKinds(const DbTable& table, const std::vector<std::int32_t>& loadedKinds) {
    for (std::size_t i = 0; i < table.itemKinds.size(); ++i)
        if (table.itemKinds[i] / 1000 != loadedKinds[i]) return false;
    return true;
}

bool widenToLoadedItems(Game_Database& db, std::size_t typeCount) {
    const std::size_t types = std::min({typeCount, db.tables.size(), changeableDbLoadedKinds.size(),
                                        changeableDbLoadedInitialValues.size()});
    for (std::size_t i = 0; i < types; ++i) {
        const auto& loadedKinds = changeableDbLoadedKinds[i];
        if (loadedKinds.size() <= db.tables[i].itemKinds.size()) continue;
        if (!fitsLoadedKinds(db.tables[i], loadedKinds)) return false;
        db.extendTypeItems(static_cast<std::int32_t>(i), loadedKinds, static_cast<std::int32_t>(loadedKinds.size()),
                           changeableDbLoadedInitialValues[i]);
    }
    return true;
}

}  // namespace

int readDatabaseDat(Game_Database& db, std::vector<std::uint8_t> bytes, std::string_view baseName,
                    std::string_view path) {
    return readDat(db, std::move(bytes), baseName, path, {});
}

int readDatabaseProject(Game_Database& db, std::vector<std::uint8_t> bytes, std::string_view baseName) {
    return takeProject(db, parseProject(std::move(bytes), dataFileStream().isUtf8), baseName);
}

int loadDatabaseFiles(Game_Database& db, std::string_view dataFolder, std::string_view baseName) {
    auto dat = readDatabaseFile(dataFolder, baseName, ".dat");
    if (!dat) return 0;
    const std::string base = std::string(dataFolder) + std::string(baseName);
    // A missing ".project" only matters once the ".dat" file has been read.
    auto project = kitReadWholeFile(base + ".project");
    const bool projectFound = project.has_value();
    // The definitions of a large database are read beside its tables.
    std::future<ProjectContents> projectRead;
    const bool beside = projectFound && dat->size() >= kParallelReadBytes;
    const auto startProject = [&] {
        if (beside) projectRead = std::async(std::launch::async, parseProject, std::move(*project), dataFileStream().isUtf8);
    };
    const int datRead = readDat(db, std::move(*dat), baseName, base + ".dat", startProject);
    std::optional<ProjectContents> contents;
    if (projectRead.valid()) contents = projectRead.get();
    if (!datRead) return 0;
    if (!projectFound) {
        raiseMissingDatabaseFile(base + ".project");
        return 0;
    }
    if (!contents) contents = parseProject(std::move(*project), dataFileStream().isUtf8);
    return takeProject(db, std::move(*contents), baseName);
}

void Game_Database::writeSave(SaveStream& out) {
    DataFileStream& files = dataFileStream();
    files.fromSave = 1;
    out.writeU8(kSaveSectionTag);
    out.writeI32(static_cast<std::int32_t>(tables.size()));
    for (DbTable& table : tables) table.writeSave(out);
    files.fromSave = 0;
}

bool Game_Database::readSave(std::string_view dataFolder, std::int64_t recordLimit) {
    SaveStream& in = saveStream();
    DataFileStream& files = dataFileStream();
    files.fromSave = 1;
    std::uint8_t tag = 0;
    std::int32_t tableCount = 0;
    bool ok = in.readU8(tag) && in.readI32(tableCount);
    const std::int64_t left = std::max<std::int64_t>(0, std::int64_t{in.size} - in.position);
    ok = ok && tableCount >= 0 && static_cast<std::uint64_t>(tableCount) <= static_cast<std::uint64_t>(left) / kMinTableBytes;
    if (ok) {
        tables.assign(static_cast<std::size_t>(tableCount), DbTable());
        std::int64_t recordsLeft = std::min(recordLimit, kMaxRecordsPerDatabase);
        ok = std::all_of(tables.begin(), tables.end(), [&](DbTable& table) { return table.read(recordsLeft); });
    }
    files.fromSave = 0;
    if (!ok) {
        in.overflow = 1;
        tables.clear();
        return false;
    }

    auto project = readDatabaseFile(dataFolder, kChangeableDatabaseName, ".project");
    if (!project) return false;
    // The loaded database is replaced by a fresh one before a save is read into it, and a fresh
    // database resets the version byte; the ".project" is laid out by the version of its own
    // ".dat" file.
    databaseFileVersion = changeableDbLoadedVersion;
    readDatabaseProject(*this, std::move(*project), kChangeableDatabaseName);
    if (tables.empty()) return true;

    const std::size_t projectTypes = typeDefs.size();
    for (std::size_t t = tables.size(); t < projectTypes; ++t) {
        tables.emplace_back();
        typeDefs.emplace_back();
        setRecordCount(static_cast<std::int32_t>(t), 1);
    }
    if (!widenToLoadedItems(*this, projectTypes)) {
        in.overflow = 1;
        tables.clear();
        return false;
    }
    return true;
}
