/*
 * Classifies variable ids by decimal range and decides whether an id names a number or a string.
 * Fixed ranges are settled by arithmetic on the id alone. Database ids go through variableRange to
 * pick one of three global databases, whose item kinds give the answer, so that answer depends on
 * what is loaded at the time of the call.
 */
#include "gamedata/variable_id.h"

#include "gamedata/database_load.h"

namespace {

const Game_Database* databaseOf(VariableRange range) {
    switch (range) {
        case VariableRange::UserDb: return &UserDatabase;
        case VariableRange::ChangeableDb: return &ChangeableDatabase;
        case VariableRange::SystemDb: return &SystemDatabase;
        // Null tells isNumericVariableId that no database is involved, and it then answers true.
        default: return nullptr;
    }
}

// The record part is not examined: a cell past the last record is numeric when its item is.
bool isNumericDatabaseItem(const Game_Database& db, DbCell cell) {
    // An unknown type counts as not numeric, unlike ids in no range at all, which do.
    if (cell.type < 0 || static_cast<std::size_t>(cell.type) >= db.tables.size()) return false;
    const auto& kinds = db.tables[static_cast<std::size_t>(cell.type)].itemKinds;
    return static_cast<std::size_t>(cell.item) < kinds.size() && isNumberKind(kinds[static_cast<std::size_t>(cell.item)]);
}

}  // namespace

// Each test relies on the ones before it having failed, so the limits must stay in ascending
// order; the None lines are the gaps between ranges.
VariableRange variableRange(VariableId id) {
    if (id < kVarLiteralLimit) return VariableRange::Literal;
    // Ids from 1100000 to 1499999 land here too, with no range of their own.
    if (id < kVarOldCommonSelf) return VariableRange::MapSelf;
    if (id < kVarThisCommonSelf) return VariableRange::OldCommonSelf;
    if (id < 1700000) return VariableRange::ThisCommonSelf;
    if (id < kVarNumberSet) return VariableRange::None;
    if (id < kVarString) return VariableRange::NumberSet;
    if (id < 4000000) return VariableRange::String;
    if (id < kVarRandom) return VariableRange::None;
    if (id < kVarSystem) return VariableRange::Random;
    if (id < 9100000) return VariableRange::System;
    if (id < kVarPartyInfo) return VariableRange::MapEventInfo;
    if (id < kVarThisEventInfo) return VariableRange::PartyInfo;
    if (id < 9200000) return VariableRange::ThisEventInfo;
    if (id < kVarSystemString) return VariableRange::None;
    if (id < 10000000) return VariableRange::SystemString;
    if (id < kVarCommonSelf) return VariableRange::None;
    if (id < 16000000) return VariableRange::CommonSelf;
    if (id < kVarUserDb) return VariableRange::None;
    if (id < kVarChangeableDb) return VariableRange::UserDb;
    if (id < 1200000000) return VariableRange::ChangeableDb;
    if (id < kVarSystemDb) return VariableRange::None;
    if (id < 1400000000) return VariableRange::SystemDb;
    return VariableRange::None;
}

bool isNumericVariableId(VariableId id) {
    if (id <= 16000000) {
        // Must come before the next test, which would call these string slots numeric.
        if (id >= 1600005 && id <= 1600009) return false;
        if (id < kVarString) return true;
        if (id < 4000000) return false;
        // For example, 15000307 has slot 7, a string, so the result is false.
        if (id >= kVarCommonSelf && id < 16000000) return !isCommonSelfStringSlot(id % 100);
        // Covers map event, party member and running event fields alike: digit 9 is the graphic
        // name, the only string.
        if (id >= kVarMapEventInfo && id < 9200000) return id % 10 != 9;
        if (id >= kVarSystemString && id < 10000000) return false;
        return true;
    }
    const VariableRange range = variableRange(id);
    const Game_Database* db = databaseOf(range);
    // For example, 1102030405 reads item 5 of type 2 in the changeable database.
    return db ? isNumericDatabaseItem(*db, dbCellOf(id)) : true;
}
