/*
 * Sizes the variable store, resolves number ids to the address of their cell and connects the
 * event interpreters to the one live store. The sizes come from the common-event list and the
 * system database, so both have to be in place before a store is built or reset. A restart assigns
 * a new store into the same static object: references to the store stay valid, pointers to its
 * cells do not.
 */
#include "variables/game_variables.h"

#include <algorithm>

#include "gamedata/common_event.h"
#include "gamedata/database_load.h"
#include "system/event_interpreter.h"
#include "system/system_state.h"
#include "variables/variable_effects.h"

namespace {

// System database types 14..23 size the normal variables and the nine spare sets.
constexpr std::int32_t kFirstSetSizeType = 14;

std::size_t setSizeFromDatabase(int set) {
    if (SystemDatabase.tables.size() <= 15) return 0;
    // A missing type, or one without records, gives an empty set (recordCount answers -1).
    return static_cast<std::size_t>(std::max(SystemDatabase.recordCount(kFirstSetSizeType + set), 0));
}

template <class Vector>
bool hasIndex(const Vector& list, std::int64_t index) {
    return index >= 0 && static_cast<std::uint64_t>(index) < list.size();
}

// Both indexes are checked, so an event or slot the store does not hold gives null rather than a
// stray address.
std::int32_t* commonSelfAddress(std::vector<std::vector<std::int32_t>>& numbers, std::int32_t event, std::int32_t slot) {
    if (!hasIndex(numbers, event)) return nullptr;
    auto& entry = numbers[static_cast<std::size_t>(event)];
    return hasIndex(entry, slot) ? &entry[static_cast<std::size_t>(slot)] : nullptr;
}

}  // namespace

VariableEffects& variableEffects() {
    static VariableEffects effects;
    return effects;
}

Game_Variables::Game_Variables() : system(&liveSystemState()) {
    reset();
}

void Game_Variables::reset() {
    // Marks are dropped before the strings they may refer to are destroyed.
    forgetAllTextMarks();
    mapOverride = -1;
    mapSelfNumbers.clear();
    strings.clear();
    const std::size_t commonEvents = commonEventList().size();
    commonSelfNumbers.assign(commonEvents, std::vector<std::int32_t>(kCommonSelfNumberCount, 0));
    commonSelfStrings.assign(commonEvents, std::vector<std::string>(kCommonSelfStringCount));
    numberSets.assign(kNumberSetCount, {});
    // The record count is the exact bound: with 500 records in type 14, set 0 has cells 0 to 499.
    for (int set = 0; set < kNumberSetCount; ++set) numberSets[static_cast<std::size_t>(set)].assign(setSizeFromDatabase(set), 0);
}

void Game_Variables::addCommonEvents(std::int32_t count) {
    if (count <= 0) return;
    forgetAllTextMarks();
    const std::size_t total = commonSelfNumbers.size() + static_cast<std::size_t>(count);
    commonSelfNumbers.resize(total, std::vector<std::int32_t>(kCommonSelfNumberCount, 0));
    // The string side may already have more entries than the new total; taking the larger size
    // keeps resize from cutting them off.
    commonSelfStrings.resize(std::max(commonSelfStrings.size(), total), std::vector<std::string>(kCommonSelfStringCount));
}

// Works down from database ids to number sets to common self variables, and answers null for an id
// of any other kind. Reads and writes through the pointer bypass getVariable and setVariable, so
// mapOverride is left as it was.
std::int32_t* Game_Variables::variableAddress(VariableId id, std::int32_t runningCommonEvent, std::int32_t) {
    const VariableRange range = variableRange(id);
    if (id > 16000000) {
        const DbCell cell = dbCellOf(id);
        switch (range) {
            case VariableRange::UserDb: return UserDatabase.numberAddress(cell.type, cell.record, cell.item);
            case VariableRange::ChangeableDb: return ChangeableDatabase.numberAddress(cell.type, cell.record, cell.item);
            case VariableRange::SystemDb: return SystemDatabase.numberAddress(cell.type, cell.record, cell.item);
            default: return nullptr;
        }
    }
    if (range == VariableRange::NumberSet) {
        // The remainder is the index within the set only while kVarNumberSet is a multiple of
        // 100000: an id 300012 above it means set 3, number 12.
        const std::int32_t set = (id - kVarNumberSet) / 100000, n = id % 100000;
        if (!hasIndex(numberSets, set)) return nullptr;
        auto& values = numberSets[static_cast<std::size_t>(set)];
        return hasIndex(values, n) ? &values[static_cast<std::size_t>(n)] : nullptr;
    }
    // This also turns away ids from 15000000 up, although they name their event themselves.
    if (runningCommonEvent < 0) return nullptr;
    // Slots 5 to 9 hold strings and have no number cell.
    if (id >= 1600005 && id <= 1600009) return nullptr;
    if (id >= kVarThisCommonSelf && id <= 1600099) return commonSelfAddress(commonSelfNumbers, runningCommonEvent, id % 100);
    if (range == VariableRange::CommonSelf && !isCommonSelfStringSlot(id % 100)) {
        // 15000312 gives event 3, slot 12. The event has to exist in the current list as well as
        // in this store, whose size may differ from it.
        const std::int32_t event = (id - kVarCommonSelf) / 100;
        if (!hasIndex(commonEventList(), event)) return nullptr;
        return commonSelfAddress(commonSelfNumbers, event, id % 100);
    }
    return nullptr;
}

Game_Variables& liveVariables() {
    static Game_Variables variables;
    return variables;
}

void resetLiveVariables() {
    liveVariables() = Game_Variables();
}

void installVariableServices() {
    InterpreterServices& services = interpreterServices();
    services.store = &liveVariables();
    services.getNumber = [](VariableId id, std::int32_t mapId) {
        Game_Variables& store = liveVariables();
        // The map travels through this member, so it is set directly before the access that uses
        // it, with nothing in between.
        store.mapOverride = mapId;
        return store.getVariable(id);
    };
    services.setNumber = [](VariableId id, std::int32_t value, std::int32_t mapId) {
        Game_Variables& store = liveVariables();
        store.mapOverride = mapId;
        store.setVariable(id, value);
    };
    // The string hooks accept a map id to fit the signature but do not pass it on.
    services.getString = [](VariableId id, std::int32_t) { return liveVariables().getStringVariable(id); };
    services.setString = [](VariableId id, const std::string& text, std::int32_t) {
        liveVariables().setStringVariable(id, nullptr, text);
    };
}
