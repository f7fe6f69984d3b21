/*
 * Changes how many records and items a type has while keeping each item kind pointed at a slot
 * that the records hold. Blanking a record is the common step: growing a type, inserting records
 * and clearing one all use blankRecord. Record names live in the type definitions, a separate list
 * that may be shorter than the tables, so it is tested on its own and resized alongside. The
 * Game_Database methods drop all text marks before they touch any texts, because the strings are
 * about to move or change.
 */
#include "gamedata/database_records_count.h"

#include <algorithm>

#include "base/text_format.h"
#include "catalogue/translate.h"
#include "gamedata/database_load.h"
#include "gamedata/database_report.h"

namespace {

bool typeExists(const Game_Database& db, std::int32_t t) {
    return t >= 0 && static_cast<std::size_t>(t) < db.tables.size();
}

// Records built blank in place, without the default record's one empty string.
DbRecord emptyRecord() {
    return DbRecord{{}, {}, {}};
}

}  // namespace

void Game_Database::blankRecord(std::int32_t t, DbRecord& record) const {
    if (!typeExists(*this, t)) return;
    forgetAllTextMarks();
    const DbTable& table = tables[static_cast<std::size_t>(t)];
    // A type without a definition is still blanked, with zeros for its numbers.
    const std::vector<std::int32_t>* initialValues =
        static_cast<std::size_t>(t) < typeDefs.size() ? &typeDefs[static_cast<std::size_t>(t)].itemInitialValues : nullptr;
    record.numbers.assign(static_cast<std::size_t>(table.numberCount()), 0);
    record.strings.assign(static_cast<std::size_t>(table.stringCount()), std::string());
    for (std::size_t i = 0; i < table.itemKinds.size(); ++i) {
        const std::int32_t kind = table.itemKinds[i];
        if (!isNumberKind(kind)) continue;
        // Initial values are indexed by item, numbers by slot. Kinds 1000, 2000, 1001 with initial
        // values 5, 7, 9 give the numbers 5 and 9; the 7 belongs to a string item and is skipped.
        // Items past the end of the list get 0.
        const bool hasValue = initialValues && i < initialValues->size();
        record.numbers[static_cast<std::size_t>(kind - kFirstNumberKind)] = hasValue ? (*initialValues)[i] : 0;
    }
}

bool Game_Database::setRecordCount(std::int32_t t, std::int32_t n) {
    if (!typeExists(*this, t)) {
        reportDatabaseError(
            formatText(translateText("このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい"), t));
        return false;
    }
    if (n < 0 || n > kMaxRecordsPerType) return false;
    // Records made, removed and widened move the texts of the type.
    forgetAllTextMarks();
    DbTable& table = tables[static_cast<std::size_t>(t)];
    std::vector<std::string>* names = static_cast<std::size_t>(t) < typeDefs.size() ? &typeDefs[static_cast<std::size_t>(t)].recordNames : nullptr;
    const std::size_t oldCount = table.records.size();
    const auto newCount = static_cast<std::size_t>(n);
    // Shrinking, or asking for the present count, sets the name list to exactly n entries. Growing
    // adds only the difference: three records with two names, grown to five, end with four names.
    if (newCount <= oldCount) {
        table.records.resize(newCount);
        if (names) names->resize(newCount);
    } else {
        // Reserving first means the existing records are moved at most once.
        table.records.reserve(newCount);
        while (table.records.size() < newCount) table.records.push_back(emptyRecord());
        if (names) names->resize(names->size() + (newCount - oldCount));
    }
    const auto numberSlots = static_cast<std::size_t>(table.numberCount());
    const auto stringSlots = static_cast<std::size_t>(table.stringCount());
    // New records get their initial values. Old ones keep their contents and are only fitted to
    // the slot counts, which the queries index without checking.
    for (std::size_t r = 0; r < newCount; ++r) {
        DbRecord& record = table.records[r];
        if (r >= oldCount) {
            blankRecord(t, record);
            continue;
        }
        record.numbers.resize(numberSlots, 0);
        record.strings.resize(stringSlots);
    }
    return true;
}

// Besides adding items, a smaller count drops them from the end. The initialValues go only into
// the new slots of existing records; the definition's own initial values are padded with 0.
void Game_Database::extendTypeItems(std::int32_t t, std::span<const std::int32_t> itemClasses, std::int32_t count,
                                    std::span<const std::int32_t> initialValues) {
    if (!typeExists(*this, t) || count < 0) return;
    forgetAllTextMarks();
    // Keeps every itemClasses[i] below inside the span.
    count = std::min(count, static_cast<std::int32_t>(itemClasses.size()));
    DbTable& table = tables[static_cast<std::size_t>(t)];
    const auto newCount = static_cast<std::size_t>(count);
    const std::size_t oldCount = std::min(table.itemKinds.size(), newCount);
    if (static_cast<std::size_t>(t) < typeDefs.size()) {
        DbTypeDef& def = typeDefs[static_cast<std::size_t>(t)];
        def.itemNames.resize(newCount);
        def.itemNotes.resize(newCount);
        def.itemOptionTexts.resize(newCount);
        def.itemOptionNumbers.resize(newCount);
        def.itemInitialValues.resize(newCount, 0);
    }
    // Each class counts its own slots: numbers 1000, 1001, ..., strings 2000, 2001, ...; other
    // classes give kinds that name no slot.
    table.itemKinds.resize(newCount);
    std::int32_t nextNumber = kFirstNumberKind;
    std::int32_t nextString = kFirstStringKind;
    for (std::size_t i = 0; i < newCount; ++i) {
        const std::int32_t itemClass = itemClasses[i];
        // Classes 1, 2, 1 give kinds 1000, 2000, 1001. Class 0 gives 0 and class 3 gives 3000,
        // both outside the ranges that name a slot.
        table.itemKinds[i] = itemClass == 1 ? nextNumber++ : itemClass == 2 ? nextString++ : itemClass * 1000;
    }
    // Counted only after the kinds have been rewritten, since the counts are taken from them.
    const auto numberSlots = static_cast<std::size_t>(table.numberCount());
    const auto stringSlots = static_cast<std::size_t>(table.stringCount());
    for (DbRecord& record : table.records) {
        record.numbers.reserve(numberSlots);
        record.strings.reserve(stringSlots);
        // Appending is enough because slots are numbered in item order, so new items take the
        // highest ones. Going from classes 1, 2 to 1, 2, 1 with initial values 5, 0, 9 leaves the
        // old number alone and adds 9 behind it.
        for (std::size_t i = oldCount; i < newCount; ++i) {
            if (itemClasses[i] == 1) record.numbers.push_back(i < initialValues.size() ? initialValues[i] : 0);
            if (itemClasses[i] == 2) record.strings.emplace_back();
        }
        // Only a caller whose classes disagree with the old items needs this; it keeps every
        // kind inside the slots the records hold.
        record.numbers.resize(numberSlots, 0);
        record.strings.resize(stringSlots);
    }
}

void clearChangeableDbRecord(std::int32_t t, std::int32_t r) {
    Game_Database& db = ChangeableDatabase;
    const auto reportNegativeRecord = [r] {
        if (r < 0) reportDatabaseError(formatText(translateText("DB初期化:初期化しようとしたデータ番号 %d はマイナスです"), r));
    };
    if (t >= 0 && static_cast<std::size_t>(t) >= db.tables.size()) {
        reportDatabaseError(formatText(translateText("DB初期化:初期化しようとしたタイプ番号%dがありません"), t));
        reportNegativeRecord();
        return;
    }
    // A negative type or a record past the end is passed over without a message; only a negative
    // record number is reported. The tests on t come first, so recordCount is asked only about a
    // type that exists.
    if (t < 0 || r < 0 || r >= db.recordCount(t)) {
        reportNegativeRecord();
        return;
    }
    db.blankRecord(t, db.tables[static_cast<std::size_t>(t)].records[static_cast<std::size_t>(r)]);
}

bool insertChangeableDbRecords(std::int32_t t, std::int32_t p, std::int32_t n) {
    Game_Database& db = ChangeableDatabase;
    if (t < 0 || p < 0 || n < 0 || !typeExists(db, t)) return false;
    DbTable& table = db.tables[static_cast<std::size_t>(t)];
    // Widened to 64 bits so that the sum below cannot overflow.
    const auto count = static_cast<std::int64_t>(table.records.size());
    // The position counts too: inserting far past the end first grows the type to it.
    if (std::max<std::int64_t>(count, p) + n > kMaxInsertedTypeRecords) return false;
    // Makes begin() + p a valid position. With three records, p = 5 and n = 2, the type first
    // grows to five blank-filled records and then to seven. The table reference stays good, as
    // only its records change.
    if (count == 0 || p >= count) db.setRecordCount(t, p);

    std::vector<DbRecord> inserted(static_cast<std::size_t>(n));
    // Blanking replaces the single empty string of a default record with the slots this type
    // needs, before the records join the table.
    for (DbRecord& record : inserted) db.blankRecord(t, record);
    table.records.insert(table.records.begin() + p, std::make_move_iterator(inserted.begin()),
                         std::make_move_iterator(inserted.end()));
    if (static_cast<std::size_t>(t) < db.typeDefs.size()) {
        auto& names = db.typeDefs[static_cast<std::size_t>(t)].recordNames;
        // The name list may be shorter than the records. With ten records, four names and p = 6,
        // the new names go in at 4, the end of the list, instead of beyond it.
        const std::size_t at = std::min(names.size(), static_cast<std::size_t>(p));
        names.insert(names.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::size_t>(n), std::string());
    }
    return true;
}
