#pragma once
// The game's three databases. A database is a list of types; each type has a table of records
// whose cells are numbers or strings (DbTable, DbRecord) and a definition with the names of the
// type, its records and its items (DbTypeDef). The values come from a ".dat" file, the names
// from the ".project" file of the same base name; the changeable database's tables are also
// written into and read back from saves.
//
// An item's kind says where its value lives: 1000-1999 a number at numbers[kind - 1000],
// 2000-2999 a string at strings[kind - 2000], anything else no value. Every table read from a
// file or a save is checked so that each kind names a slot its records hold; the operations
// below keep it that way, so the queries can index without further tests.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/closed_text_marks.h"

class DataFileStream;
class SaveStream;

inline constexpr std::int32_t kFirstNumberKind = 1000;
inline constexpr std::int32_t kFirstStringKind = 2000;
inline constexpr std::int32_t kLastStringKind = 2999;
inline bool isNumberKind(std::int32_t kind) { return kind >= 1000 && kind < 2000; }
inline bool isStringKind(std::int32_t kind) { return kind >= 2000 && kind < 3000; }

// Caps that keep damaged files, saves and scripts from making us allocate without bound.
// A record whose type has no items takes no bytes in a file, so the bytes left cannot bound
// such records; these can.
inline constexpr std::int32_t kMaxRecordsPerType = 1'000'000;
inline constexpr std::int64_t kMaxRecordsPerDatabase = 2'000'000;
inline constexpr std::int32_t kMaxItemSettingBytes = 100;

struct DbRecord {
    std::vector<std::int32_t> numbers;
    std::vector<std::string> strings{std::string()};
    std::vector<std::u16string> stringsWide;
    // A record copied or moved over this one, or this one gone, changes its texts.
    TextMarksGuard textMarks{};

    // Reads numberCount numbers, then stringCount strings, from the data-file stream, or from
    // the save stream while dataFileStream().fromSave is set. False when the data runs out.
    bool read(std::int32_t numberCount, std::int32_t stringCount);
    // Pads a short record (zeros, empty strings) first, as a saved record must hold them all.
    void writeSave(SaveStream& out, std::int32_t numberCount, std::int32_t stringCount);
};

struct DbTable {
    std::vector<std::int32_t> itemKinds{kFirstStringKind};
    std::vector<DbRecord> records{DbRecord()};
    std::int32_t layoutTag = -2;  // the negative tag the table was last read with; saving sets -2
    // How record display names are found: 0 the record's name, 1 its first string, 2 the name in
    // the nearest preceding type not in mode 2, 10000/20000/30000 + x type x of the system /
    // user / changeable database.
    std::int32_t nameMode = 0;

    std::int32_t numberCount() const;
    std::int32_t stringCount() const;

    // Reads the stored table form from the data-file stream, or the save stream while fromSave
    // is set. Refuses (false) counts that run past the data, kinds naming slots the records
    // would not hold and record counts beyond the caps; recordsLeft is the database's budget,
    // lowered by the records read. A refused table is left as the default table.
    bool read(std::int64_t& recordsLeft);
    // The same from a given data-file stream: large files are read on several threads, each
    // with its own stream over the file's bytes.
    bool readFrom(DataFileStream& in, std::int64_t& recordsLeft);
    // Checks a stored table exactly as read() does and moves past it, keeping nothing.
    static bool skipStored(DataFileStream& in, std::int64_t& recordsLeft);
    void writeSave(SaveStream& out);
};

struct DbTypeDef {
    std::string name;
    std::string memo;
    std::u16string nameWide, memoWide;
    std::vector<std::string> recordNames{std::string()};
    std::vector<std::u16string> recordNamesWide;
    std::vector<std::string> itemNames{std::string()};
    std::vector<std::u16string> itemNamesWide;
    std::array<std::uint8_t, kMaxItemSettingBytes> itemSettingBytes{};
    std::vector<std::string> itemNotes{std::string()};
    std::vector<std::u16string> itemNotesWide;
    std::vector<std::vector<std::string>> itemOptionTexts{std::vector<std::string>()};
    std::vector<std::vector<std::u16string>> itemOptionTextsWide;
    std::vector<std::vector<std::int32_t>> itemOptionNumbers{std::vector<std::int32_t>()};
    std::vector<std::int32_t> itemInitialValues{0};

    // Reads one stored definition from the data-file stream (a ".project" file). False when a
    // count is negative, larger than the item count or 100 where those bound it, or runs past
    // the file. When databaseFileVersion is 0xC0 a definition ends after its memo.
    bool read();
    bool read(DataFileStream& in);
};

class Game_Database {
public:
    std::int32_t kind = 1;  // 0 user, 1 changeable, 2 system: names the database in messages
    Game_Database* systemDb = nullptr;
    Game_Database* userDb = nullptr;
    Game_Database* changeableDb = nullptr;
    std::vector<DbTable> tables;
    std::vector<DbTypeDef> typeDefs;

    // Also clears dataFileStream().fromSave and sets databaseFileVersion to 0xC1.
    Game_Database();
    Game_Database(const Game_Database&) = default;
    Game_Database(Game_Database&&) noexcept = default;
    Game_Database& operator=(const Game_Database&) = default;
    Game_Database& operator=(Game_Database&&) noexcept = default;

    // The save section (database_files.cpp): tag 0x6F, the table count, each table.
    void writeSave(SaveStream& out);
    // Reads the section from the save stream, then the type definitions from dataFolder +
    // "BasicData/CDataBase.project", and fits the saved tables to the types loaded at start.
    // False, with saveStream().overflow set, when the section is cut short or damaged, or holds
    // more than recordLimit records in all. A type saved without items costs no bytes a record
    // and is widened to the items loaded at start, a block or two for each record, so only the
    // limit bounds that work: the fuzz target sets one in proportion to its input.
    bool readSave(std::string_view dataFolder, std::int64_t recordLimit = kMaxRecordsPerDatabase);

    // Record-count changes (database_records_count.cpp). Types keep at most kMaxRecordsPerType
    // records; a count beyond it or below 0 changes nothing and answers false.
    bool setRecordCount(std::int32_t t, std::int32_t n);
    void extendTypeItems(std::int32_t t, std::span<const std::int32_t> itemClasses, std::int32_t count,
                         std::span<const std::int32_t> initialValues);
    // Gives record r of type t its blank values: empty strings, numeric items at their initial
    // values, other number slots 0. A type that does not exist leaves the record as it is.
    void blankRecord(std::int32_t t, DbRecord& record) const;

    // CSV exchange (database_csv.cpp).
    std::int32_t importCsv(std::string_view path, std::int32_t t, std::int32_t first, std::int32_t rowCount,
                           bool apply);
    bool exportCsv(std::string_view path, std::int32_t t, std::int32_t first, std::int32_t count) const;
    void buildCsv(std::string& out, std::int32_t t, std::int32_t first, std::int32_t count) const;
    std::int32_t parseCsv(std::string_view text, std::int32_t t, std::int32_t first, std::int32_t rowCount,
                          bool apply);

    // Queries (database_queries.cpp).
    std::int32_t recordCount(std::int32_t t) const;
    std::int32_t itemCount(std::int32_t t) const;
    std::int32_t* numberAddress(std::int32_t t, std::int32_t d, std::int32_t i, std::int32_t unused = 0);
    std::int32_t getNumber(std::int32_t t, std::int32_t d, std::int32_t i) const;
    const std::string& getString(std::int32_t t, std::int32_t d, std::int32_t i, std::string* copy = nullptr) const;
    bool setString(std::int32_t t, std::int32_t d, std::int32_t i, std::string_view text);
    // The text of a cell where the record keeps it, for reading or adding to it in place;
    // nullptr, without a report, for a cell that does not exist or holds no text.
    std::string* textCell(std::int32_t t, std::int32_t d, std::int32_t i);
    const std::string* textCell(std::int32_t t, std::int32_t d, std::int32_t i) const;
    std::string_view typeName(std::int32_t t) const;
    std::string_view recordName(std::int32_t t, std::int32_t d, std::int32_t depth = 0) const;
    std::string_view itemName(std::int32_t t, std::int32_t i) const;

    // The database's name in messages: "ユーザDB", "可変DB", "システムDB" (translated) or "Error DB".
    std::string_view displayName() const;

private:
    // getNumber of a cell whose type, record or item does not exist: reported, with a stand-in.
    std::int32_t getMissingNumber(std::int32_t t, std::int32_t d, std::int32_t i) const;
};

// Scripts read cells many times a frame; the read of a cell that exists stays inline.
inline std::int32_t Game_Database::getNumber(std::int32_t t, std::int32_t d, std::int32_t i) const {
    if (static_cast<std::uint32_t>(t) < tables.size()) {
        const DbTable& table = tables[static_cast<std::size_t>(t)];
        if (static_cast<std::uint32_t>(d) < table.records.size() && static_cast<std::uint32_t>(i) < table.itemKinds.size()) {
            const std::int32_t kind = table.itemKinds[static_cast<std::size_t>(i)];
            if (!isNumberKind(kind)) return 0;
            return table.records[static_cast<std::size_t>(d)].numbers[static_cast<std::size_t>(kind - kFirstNumberKind)];
        }
    }
    return getMissingNumber(t, d, i);
}
