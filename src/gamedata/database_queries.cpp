/*
 * Answers reads and writes addressed by type, record and item number, and works out the names
 * shown for them. Cell access first passes findMissingPart, then uses the item's kind to choose
 * between a record's numbers and strings and to find the slot there. getMissingNumber and
 * getString report a missing part and set databaseReadError, while the address functions and
 * setString fail silently. recordName stands apart: it follows each type's name mode, possibly
 * through other types and databases.
 */
#include "gamedata/database_queries.h"

#include <string>
#include <utility>

#include "base/text_format.h"
#include "catalogue/translate.h"
#include "gamedata/database_report.h"

// Raised to 1 by reportMissingPart; nothing in these functions sets it back to 0.
std::int32_t databaseReadError = 0;

namespace {

// getString returns a reference, so the error text needs storage that outlives the call.
const std::string kErrorString = kDatabaseErrorText;

template <class Vector>
bool hasIndex(const Vector& list, std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < list.size();
}

std::string_view noData() {
    return translateText("×NoData");
}

// Which of the three tests of a cell read failed; the reports are shared by numbers and strings.
enum class MissingPart { None, Type, Record, Item };

// The order matters, as each test relies on the one before: the table may be indexed only once the
// type is known to exist. When both record and item are out of range, the record is the part
// named.
MissingPart findMissingPart(const Game_Database& db, std::int32_t t, std::int32_t d, std::int32_t i) {
    if (!hasIndex(db.tables, t)) return MissingPart::Type;
    const DbTable& table = db.tables[static_cast<std::size_t>(t)];
    if (!hasIndex(table.records, d)) return MissingPart::Record;
    if (!hasIndex(table.itemKinds, i)) return MissingPart::Item;
    return MissingPart::None;
}

void reportMissingPart(const Game_Database& db, MissingPart missing, std::int32_t t, std::int32_t d, std::int32_t i) {
    const std::string name(db.displayName());
    switch (missing) {
        // Leaves before the flag is set, so callers may pass the result of a successful test.
        case MissingPart::None: return;
        case MissingPart::Type:
            reportDatabaseError(formatText(translateText("【%s】エラー：存在しないタイプ番号 %d を読みに行っています"),
                                           name.c_str(), t));
            break;
        case MissingPart::Record:
            reportDatabaseError(formatText(
                translateText("【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています"), name.c_str(), t, d));
            break;
        case MissingPart::Item:
            reportDatabaseError(translateText("エラー：存在しない内容番号を読みに行っています"),
                                formatText(translateText("【%s】タイプ %d データ番号%d 項目%d(Max%d種)"), name.c_str(), t,
                                           d, i, db.itemCount(t)));
            break;
    }
    databaseReadError = 1;
}

// Reads the mode from tables, while names are in typeDefs; the two lists can differ in length, so
// each is tested separately.
std::int32_t nameModeOf(const Game_Database& db, std::int32_t t) {
    return hasIndex(db.tables, t) ? db.tables[static_cast<std::size_t>(t)].nameMode : 0;
}

bool hasRecordName(const Game_Database& db, std::int32_t t, std::int32_t d) {
    return hasIndex(db.typeDefs, t) && hasIndex(db.typeDefs[static_cast<std::size_t>(t)].recordNames, d);
}

}  // namespace

std::string_view Game_Database::displayName() const {
    switch (kind) {
        case 0: return translateText("ユーザDB");
        case 1: return translateText("可変DB");
        case 2: return translateText("システムDB");
        default: return "Error DB";
    }
}

std::int32_t Game_Database::recordCount(std::int32_t t) const {
    if (!hasIndex(tables, t)) return -1;
    const std::size_t count = tables[static_cast<std::size_t>(t)].records.size();
    // An existing type with no records gives -1, the same as a type that does not exist.
    return count == 0 ? -1 : static_cast<std::int32_t>(count);
}

std::int32_t Game_Database::itemCount(std::int32_t t) const {
    return hasIndex(tables, t) ? static_cast<std::int32_t>(tables[static_cast<std::size_t>(t)].itemKinds.size()) : 0;
}

std::int32_t* Game_Database::numberAddress(std::int32_t t, std::int32_t d, std::int32_t i, std::int32_t) {
    if (findMissingPart(*this, t, d, i) != MissingPart::None) return nullptr;
    DbTable& table = tables[static_cast<std::size_t>(t)];
    const std::int32_t kind = table.itemKinds[static_cast<std::size_t>(i)];
    if (!isNumberKind(kind)) return nullptr;
    // The slot comes from the kind, not the item number: in a type laid out number, string,
    // number, item 2 can use number slot 1. It is not range-checked here, so every record must
    // hold all the slots its table's kinds name.
    return &table.records[static_cast<std::size_t>(d)].numbers[static_cast<std::size_t>(kind - kFirstNumberKind)];
}

std::int32_t Game_Database::getMissingNumber(std::int32_t t, std::int32_t d, std::int32_t i) const {
    const MissingPart missing = findMissingPart(*this, t, d, i);
    reportMissingPart(*this, missing, t, d, i);
    // Only a missing record gets the initial value. A missing type or item gives 0, and so does a
    // cell that exists, without a report.
    if (missing != MissingPart::Record || !hasIndex(typeDefs, t)) return 0;
    // A record past the end reads as a new record would start.
    const auto& initialValues = typeDefs[static_cast<std::size_t>(t)].itemInitialValues;
    return hasIndex(initialValues, i) ? initialValues[static_cast<std::size_t>(i)] : 0;
}

const std::string& Game_Database::getString(std::int32_t t, std::int32_t d, std::int32_t i, std::string* copy) const {
    const MissingPart missing = findMissingPart(*this, t, d, i);
    if (missing != MissingPart::None) {
        reportMissingPart(*this, missing, t, d, i);
        return kErrorString;
    }
    const DbTable& table = tables[static_cast<std::size_t>(t)];
    const std::int32_t kind = table.itemKinds[static_cast<std::size_t>(i)];
    // Asking for the text of a number item gives the error text without a report or the error
    // flag.
    if (!isStringKind(kind)) return kErrorString;
    const std::string& text = table.records[static_cast<std::size_t>(d)].strings[static_cast<std::size_t>(kind - kFirstStringKind)];
    // Filled only on success; on the error paths the caller's string keeps its old content.
    if (copy) *copy = text;
    return text;
}

bool Game_Database::setString(std::int32_t t, std::int32_t d, std::int32_t i, std::string_view text) {
    // Null for a missing cell and for a number item alike; either way nothing is written or
    // reported.
    std::string* cell = textCell(t, d, i);
    if (!cell) return false;
    *cell = text;
    forgetTextMark(*cell);
    return true;
}

const std::string* Game_Database::textCell(std::int32_t t, std::int32_t d, std::int32_t i) const {
    if (findMissingPart(*this, t, d, i) != MissingPart::None) return nullptr;
    const DbTable& table = tables[static_cast<std::size_t>(t)];
    const std::int32_t kind = table.itemKinds[static_cast<std::size_t>(i)];
    if (!isStringKind(kind)) return nullptr;
    return &table.records[static_cast<std::size_t>(d)].strings[static_cast<std::size_t>(kind - kFirstStringKind)];
}

std::string* Game_Database::textCell(std::int32_t t, std::int32_t d, std::int32_t i) {
    // as_const selects the const overload; without it this function would call itself endlessly.
    return const_cast<std::string*>(std::as_const(*this).textCell(t, d, i));
}

std::string_view Game_Database::typeName(std::int32_t t) const {
    return hasIndex(typeDefs, t) ? std::string_view(typeDefs[static_cast<std::size_t>(t)].name) : noData();
}

std::string_view Game_Database::itemName(std::int32_t t, std::int32_t i) const {
    if (!hasIndex(typeDefs, t)) return noData();
    const auto& names = typeDefs[static_cast<std::size_t>(t)].itemNames;
    return hasIndex(names, i) ? std::string_view(names[static_cast<std::size_t>(i)]) : noData();
}

std::string_view Game_Database::recordName(std::int32_t t, std::int32_t d, std::int32_t depth) const {
    // Linked types can form a ring across databases, so every hop raises depth and a ring ends
    // here with the loop text.
    if (depth > kMaxRecordNameDepth) return translateText("×LoopError");
    if (!hasRecordName(*this, t, d)) return noData();
    const std::int32_t mode = nameModeOf(*this, t);
    if (mode == 0) return typeDefs[static_cast<std::size_t>(t)].recordNames[static_cast<std::size_t>(d)];
    // A mode other than 0 was read from tables, which proves that t is a valid index there.
    if (mode == 1) {
        // Record names and records are kept equal in number; should they differ, the name of a
        // record that does not exist is empty.
        const DbTable& table = tables[static_cast<std::size_t>(t)];
        if (!hasIndex(table.records, d)) return {};
        const auto& strings = table.records[static_cast<std::size_t>(d)].strings;
        // The name is the record's first string slot, whichever item that slot belongs to.
        return strings.empty() ? std::string_view() : std::string_view(strings.front());
    }
    if (mode == 2) {
        // Borrows from the nearest lower type with another mode: if types 3 and 4 have mode 2 and
        // type 2 has mode 0, type 4 shows the names of type 2.
        std::int32_t u = t - 1;
        while (u >= 0 && nameModeOf(*this, u) == 2) --u;
        if (u < 0 || !hasRecordName(*this, u, d)) return noData();
        return recordName(u, d, depth + 1);
    }
    if (mode < 10000 || mode >= 40000) return {};
    // The ten-thousands digit picks the database and the rest the type: 20005 means type 5 of the
    // user database.
    const Game_Database* linked = mode < 20000 ? systemDb : mode < 30000 ? userDb : changeableDb;
    if (!linked) return {};
    const std::int32_t x = mode % 10000;
    // A target with this same mode points at itself, as user type 5 with mode 20005 would, so it
    // is answered at once instead of running to the depth limit.
    if (!hasRecordName(*linked, x, d) || nameModeOf(*linked, x) == mode) return noData();
    return linked->recordName(x, d, depth + 1);
}
