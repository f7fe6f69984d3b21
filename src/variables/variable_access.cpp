// Reading and writing the variable store by VariableId, range by range. Refused accesses are
// reported and leave the store unchanged; none of them stops the running event.

#include <algorithm>
#include <limits>
#include <utility>

#include "base/error_report.h"
#include "base/text_bound.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "gamedata/database_load.h"
#include "gamedata/database_queries.h"
#include "kit/pixel_memory.h"
#include "system/game_random.h"
#include "system/run_state.h"
#include "system/system_state.h"
#include "variables/game_variables.h"
#include "variables/variable_effects.h"

namespace {

// Self variables of maps past this id are not kept: the map id comes from a script (through
// the override), and growing the store to it must not allocate without bound.
constexpr std::int32_t kMaxSelfVariableMaps = 100000;

const std::string kErrorString = kDatabaseErrorText;

std::string idLine(VariableId id) {
    return formatText(translateText("格納先 %d"), id);
}

Game_Character* mapEventCharacter(std::int32_t eventId) {
    const auto& find = variableEffects().mapEvent;
    return find ? find(eventId) : nullptr;
}

Game_Character* partyMember(std::int32_t member) {
    const auto& find = variableEffects().partyMember;
    return find ? find(member) : nullptr;
}

Game_Character* characterOf(VariableId id) {
    if (variableRange(id) == VariableRange::MapEventInfo) return mapEventCharacter((id - kVarMapEventInfo) / 10);
    return partyMember((id - kVarPartyInfo) / 10);
}

std::int32_t readCharacterField(const Game_Character& c, CharacterInfoField field) {
    const auto& read = variableEffects().readCharacter;
    return read ? read(c, field) : 0;
}

void writeCharacterField(Game_Character& c, CharacterInfoField field, std::int32_t value, std::int32_t member) {
    if (const auto& write = variableEffects().writeCharacter) write(c, field, value, member);
}

std::string characterGraphic(const Game_Character& c) {
    const auto& read = variableEffects().characterGraphic;
    return read ? read(c) : std::string();
}

std::int32_t memberOf(VariableId id) {
    return variableRange(id) == VariableRange::PartyInfo ? (id - kVarPartyInfo) / 10 : -1;
}

Game_Database& databaseOf(VariableRange range, Game_Database* changeableOverride) {
    switch (range) {
        case VariableRange::UserDb: return UserDatabase;
        case VariableRange::SystemDb: return SystemDatabase;
        default: return changeableOverride ? *changeableOverride : ChangeableDatabase;
    }
}

// A cell past the end of its type makes the type grow to hold it. False when the type does
// not exist (setRecordCount has reported it).
bool growToHold(Game_Database& db, DbCell cell) {
    if (db.recordCount(cell.type) > cell.record) return true;
    return db.setRecordCount(cell.type, cell.record + 1);
}

// Reads of the live changeable database grow it; the other databases, and a snapshot's
// changeable database, are read as they are.
Game_Database& databaseForRead(VariableRange range, Game_Database* changeableOverride, DbCell cell) {
    Game_Database& db = databaseOf(range, changeableOverride);
    if (range == VariableRange::ChangeableDb && !changeableOverride) growToHold(db, cell);
    return db;
}

const char* numberKindMessage(VariableRange range) {
    switch (range) {
        case VariableRange::UserDb: return "ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
        case VariableRange::SystemDb: return "システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
        default: return "可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
    }
}

const char* stringKindMessage(VariableRange range) {
    switch (range) {
        case VariableRange::UserDb: return "ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました";
        case VariableRange::SystemDb: return "システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました";
        default: return "可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました";
    }
}

// An item number at or past the type's item count is refused like an item of the wrong kind:
// numberAddress and setString find no cell for it.
void writeDatabaseNumber(VariableRange range, Game_Database* changeableOverride, VariableId id, std::int32_t value) {
    Game_Database& db = databaseOf(range, changeableOverride);
    const DbCell cell = dbCellOf(id);
    std::int32_t* slot = db.numberAddress(cell.type, cell.record, cell.item);
    if (!slot) {
        if (!growToHold(db, cell)) return;
        slot = db.numberAddress(cell.type, cell.record, cell.item);
    }
    if (slot) {
        *slot = value;
        return;
    }
    reportVariableError(translateText(numberKindMessage(range)), describeRunLocation(), idLine(id));
}

void writeDatabaseString(VariableRange range, Game_Database* changeableOverride, VariableId id, const std::string& value) {
    Game_Database& db = databaseOf(range, changeableOverride);
    const DbCell cell = dbCellOf(id);
    if (!growToHold(db, cell)) return;
    if (db.setString(cell.type, cell.record, cell.item, value)) return;
    reportVariableError(translateText(stringKindMessage(range)), describeRunLocation(), idLine(id));
}

// Which database an id from the user database's range up names. Accesses test these ranges
// first: after the normal variables they are what scripts use most.
VariableRange databaseRangeOf(VariableId id) {
    if (id < kVarChangeableDb) return VariableRange::UserDb;
    if (id < 1200000000) return VariableRange::ChangeableDb;
    if (id >= kVarSystemDb && id < 1400000000) return VariableRange::SystemDb;
    return VariableRange::None;
}

std::int32_t readDatabaseNumber(VariableId id, Game_Database* changeableOverride) {
    const VariableRange range = databaseRangeOf(id);
    if (range == VariableRange::None) return 0;
    const DbCell cell = dbCellOf(id);
    return databaseForRead(range, changeableOverride, cell).getNumber(cell.type, cell.record, cell.item);
}

void reportOldCommonSelfRead() {
    reportVariableError(translateText("読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
                        describeRunLocation(), "");
}

template <class Vector>
bool hasSlot(const Vector& list, std::int64_t index) {
    return index >= 0 && static_cast<std::uint64_t>(index) < list.size();
}

}  // namespace

void reportVariableError(const std::string& line1, const std::string& line2, const std::string& line3) {
    if (const auto& report = variableEffects().report) report(line1, line2, line3);
    else reportError(line1, line2, line3);
}

// The override is taken once: only the access right after the interpreter set it uses it.
std::int32_t Game_Variables::mapForSelfVariables() {
    const std::int32_t map = mapOverride;
    mapOverride = -1;
    if (map >= 0) return map;
    const auto& current = variableEffects().currentMapId;
    return current ? current() : -1;
}

// With no map loaded and no override there is no map to hold self variables: reads give 0.
std::int32_t Game_Variables::readMapSelf(VariableId id, std::int32_t map) const {
    const std::int32_t event = (id % 100000) / 10, slot = id % 10;
    if (!hasSlot(mapSelfNumbers, map)) return 0;
    const auto& events = mapSelfNumbers[static_cast<std::size_t>(map)];
    if (!hasSlot(events, event)) return 0;
    const auto& slots = events[static_cast<std::size_t>(event)];
    return hasSlot(slots, slot) ? slots[static_cast<std::size_t>(slot)] : 0;
}

void Game_Variables::writeMapSelf(VariableId id, std::int32_t map, std::int32_t value) {
    if (map < 0 || map >= kMaxSelfVariableMaps) return;
    const auto event = static_cast<std::size_t>((id % 100000) / 10), slot = static_cast<std::size_t>(id % 10);
    const auto mapIndex = static_cast<std::size_t>(map);
    if (mapSelfNumbers.size() <= mapIndex) mapSelfNumbers.resize(mapIndex + 1);
    auto& events = mapSelfNumbers[mapIndex];
    if (events.size() <= event) events.resize(event + 1);
    auto& slots = events[event];
    if (slots.size() <= slot) slots.resize(slot + 1, 0);
    slots[slot] = value;
}

void Game_Variables::writeNumberSet(VariableId id, std::int32_t value) {
    const std::int32_t set = (id - kVarNumberSet) / 100000, n = id % 100000;
    if (hasSlot(numberSets, set)) {
        auto& values = numberSets[static_cast<std::size_t>(set)];
        if (hasSlot(values, n)) {
            values[static_cast<std::size_t>(n)] = value;
            return;
        }
    }
    const std::string message =
        set == 0 ? formatText(translateText("エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを%d個に増やしてください"), n + 1)
                 : formatText(translateText("エラー：以下の変数の保存領域が確保されていません、予備変数%dのサイズを%d個に増やしてください"), set, n + 1);
    reportVariableError(describeRunLocation(), message, std::to_string(id));
}

std::int32_t Game_Variables::getOtherVariable(VariableId id, std::int32_t, Game_Database* changeableOverride) {
    if (id >= kVarUserDb) return readDatabaseNumber(id, changeableOverride);
    if (id >= kVarNumberSet && id < kVarString) {
        mapOverride = -1;
        const auto set = static_cast<std::size_t>((id - kVarNumberSet) / 100000);
        const auto n = static_cast<std::size_t>(id % 100000);
        if (set < numberSets.size() && n < numberSets[set].size()) return numberSets[set][n];
        return 0;
    }
    const VariableRange range = variableRange(id);
    std::int32_t map = -1;
    if (range == VariableRange::MapSelf) map = mapForSelfVariables();
    else if (id < kVarUserDb) mapOverride = -1;
    switch (range) {
        case VariableRange::Literal: return id;
        case VariableRange::MapSelf: return readMapSelf(id, map);
        case VariableRange::OldCommonSelf: reportOldCommonSelfRead(); return 0;
        case VariableRange::String:
            reportVariableError(formatText(translateText("「変数」呼び出し時の呼び出しIDが不適切です => ID %d"), id),
                                describeRunLocation(), "");
            return -1;
        case VariableRange::Random: {
            const auto bound = static_cast<std::uint32_t>(id - kVarRandom) + 1;
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(gameRandom(kRandomNext)) % bound);
        }
        case VariableRange::System: return readSystemVariable(id - kVarSystem);
        case VariableRange::MapEventInfo:
        case VariableRange::PartyInfo: {
            const Game_Character* c = characterOf(id);
            if (!c) return range == VariableRange::MapEventInfo ? 0 : -1;
            return readCharacterField(*c, static_cast<CharacterInfoField>(id % 10));
        }
        case VariableRange::CommonSelf: {
            const std::int32_t event = (id - kVarCommonSelf) / 100, slot = id % 100;
            if (isCommonSelfStringSlot(slot) || !hasSlot(commonSelfNumbers, event)) return 0;
            // An entry shortened by a save file reads 0 past its end.
            const auto& numbers = commonSelfNumbers[static_cast<std::size_t>(event)];
            return hasSlot(numbers, slot) ? numbers[static_cast<std::size_t>(slot)] : 0;
        }
        default: return 0;
    }
}

void Game_Variables::setOtherVariable(VariableId id, std::int32_t value, Game_Database* changeableOverride) {
    if (id >= kVarUserDb) {
        const VariableRange range = databaseRangeOf(id);
        if (range == VariableRange::None)
            reportVariableError(formatText(translateText("格納先 %d 代入値 %d  変数処理:エラー、代入できません"), id, value),
                                describeRunLocation(), "");
        else
            writeDatabaseNumber(range, changeableOverride, id, value);
        return;
    }
    if (id >= kVarNumberSet && id < kVarString) {
        mapOverride = -1;
        writeNumberSet(id, value);
        return;
    }
    const VariableRange range = variableRange(id);
    std::int32_t map = -1;
    if (range == VariableRange::MapSelf) map = mapForSelfVariables();
    else if (id < kVarUserDb) mapOverride = -1;
    switch (range) {
        case VariableRange::MapSelf: writeMapSelf(id, map, value); return;
        case VariableRange::CommonSelf: {
            const std::int32_t event = (id - kVarCommonSelf) / 100, slot = id % 100;
            if (isCommonSelfStringSlot(slot)) {
                reportVariableError(translateText("整数をコモンセルフの文字列域に代入しようとしました"),
                                    describeRunLocation(), std::to_string(id));
                return;
            }
            if (!hasSlot(commonSelfNumbers, event)) return;
            auto& numbers = commonSelfNumbers[static_cast<std::size_t>(event)];
            if (hasSlot(numbers, slot)) numbers[static_cast<std::size_t>(slot)] = value;
            return;
        }
        case VariableRange::System: writeSystemVariable(id - kVarSystem, value); return;
        case VariableRange::MapEventInfo:
        case VariableRange::PartyInfo:
            if (Game_Character* c = characterOf(id)) writeCharacterField(*c, static_cast<CharacterInfoField>(id % 10), value, memberOf(id));
            return;
        default: return;
    }
}

std::string Game_Variables::getStringVariable(VariableId id, std::int32_t, Game_Database* changeableOverride) {
    const VariableRange range = variableRange(id);
    switch (range) {
        case VariableRange::OldCommonSelf: reportOldCommonSelfRead(); return kErrorString;
        case VariableRange::String: {
            const std::int32_t n = id % 1000000;
            return hasSlot(strings, n) ? strings[static_cast<std::size_t>(n)] : std::string();
        }
        case VariableRange::SystemString: return readSystemString(id % 100000);
        case VariableRange::CommonSelf: {
            const std::int32_t event = (id - kVarCommonSelf) / 100, slot = id % 100;
            if (!isCommonSelfStringSlot(slot)) return kErrorString;
            if (!hasSlot(commonSelfStrings, event)) return {};
            const auto& texts = commonSelfStrings[static_cast<std::size_t>(event)];
            const std::int32_t entry = slot - kFirstCommonSelfString;
            return hasSlot(texts, entry) ? texts[static_cast<std::size_t>(entry)] : std::string();
        }
        case VariableRange::UserDb:
        case VariableRange::ChangeableDb:
        case VariableRange::SystemDb: {
            const DbCell cell = dbCellOf(id);
            return databaseForRead(range, changeableOverride, cell).getString(cell.type, cell.record, cell.item);
        }
        case VariableRange::MapEventInfo:
        case VariableRange::PartyInfo: {
            if (id % 10 != static_cast<std::int32_t>(CharacterInfoField::GraphicName)) return kErrorString;
            const Game_Character* c = characterOf(id);
            return c ? characterGraphic(*c) : kErrorString;
        }
        default: return kErrorString;
    }
}

const std::string* Game_Variables::plainString(VariableId id) const {
    const VariableRange range = variableRange(id);
    switch (range) {
        case VariableRange::String: {
            const std::int32_t n = id % 1000000;
            return hasSlot(strings, n) ? &strings[static_cast<std::size_t>(n)] : nullptr;
        }
        case VariableRange::CommonSelf: {
            if (!isCommonSelfStringSlot(id % 100)) return nullptr;
            const std::int32_t event = (id - kVarCommonSelf) / 100, entry = id % 100 - kFirstCommonSelfString;
            if (!hasSlot(commonSelfStrings, event)) return nullptr;
            const auto& texts = commonSelfStrings[static_cast<std::size_t>(event)];
            return hasSlot(texts, entry) ? &texts[static_cast<std::size_t>(entry)] : nullptr;
        }
        case VariableRange::UserDb:
        case VariableRange::ChangeableDb:
        case VariableRange::SystemDb: {
            const DbCell cell = dbCellOf(id);
            return std::as_const(databaseOf(range, nullptr)).textCell(cell.type, cell.record, cell.item);
        }
        case VariableRange::SystemString: return systemStringText(id % 100000);
        default: return nullptr;
    }
}

bool Game_Variables::keepsString(VariableId id) const {
    const VariableRange range = variableRange(id);
    return range == VariableRange::String || (range == VariableRange::CommonSelf && isCommonSelfStringSlot(id % 100)) ||
           plainString(id) != nullptr;
}

// Every string the store keeps stays within the text bound, whoever built it: a longer one is
// reported and the target keeps its text.
bool Game_Variables::refusedAsTooLong(VariableId id, std::uint64_t bytes) {
    if (fitsTextBound(bytes)) return false;
    reportVariableError(translateText("文字列が長すぎるため格納できませんでした"), describeRunLocation(),
                        idLine(id) + " " + textBoundDetail(bytes));
    return true;
}

// The cell of a text the store keeps itself, made (empty) when it was never written. It is
// handed out to be written: its mark goes, and every mark where making it moved the other texts.
std::string& Game_Variables::stringCell(VariableId id) {
    if (variableRange(id) == VariableRange::String) {
        const auto n = static_cast<std::size_t>(id % 1000000);
        if (strings.size() <= n) {
            forgetAllTextMarks();
            strings.resize(n + 1);
        }
        forgetTextMark(strings[n]);
        return strings[n];
    }
    // The common event may lie past the end of the list: its strings are kept anyway.
    const auto event = static_cast<std::size_t>((id - kVarCommonSelf) / 100);
    const auto entry = static_cast<std::size_t>(id % 100 - kFirstCommonSelfString);
    if (commonSelfStrings.size() <= event || commonSelfStrings[event].size() <= entry) forgetAllTextMarks();
    if (commonSelfStrings.size() <= event) commonSelfStrings.resize(event + 1);
    auto& texts = commonSelfStrings[event];
    if (texts.size() <= entry) texts.resize(entry + 1);
    forgetTextMark(texts[entry]);
    return texts[entry];
}

namespace {

// Adds the tails to a text that holds bytes - (their lengths) now. The text grows as std::string
// grows (to twice its room, but not past the text bound, which no text passes), into memory
// whose pages come 2 MB at a time: a long text is built with a fault per 2 MB, not per 4 KB
// page. The tails, which may view the text itself, are copied before its old memory goes.
void appendInPlace(std::string& text, std::span<const std::string_view> tails, std::size_t bytes) {
    if (bytes <= text.capacity()) {
        // The text's bytes stay where they are: a tail viewing them reads what it viewed.
        for (const std::string_view tail : tails) text.append(tail);
        return;
    }
    std::string grown;
    grown.reserve(std::max(bytes, std::min(2 * text.capacity(), kMaxTextBytes)));
    kitAdviseGrowingMemory(grown.data(), grown.capacity());
    grown.append(text);
    for (const std::string_view tail : tails) grown.append(tail);
    text.swap(grown);
}

}  // namespace

bool Game_Variables::appendStrings(VariableId id, std::span<const std::string_view> tails) {
    if (!keepsString(id)) return false;
    mapOverride = -1;
    const std::string* held = plainString(id);
    std::uint64_t bytes = held ? held->size() : 0;
    for (const std::string_view tail : tails) bytes += tail.size();
    if (refusedAsTooLong(id, bytes)) return true;
    if (!held) {
        // A variable never written: making its cell may move the other texts of its list, which
        // a tail may view, so the tails are joined first.
        std::string joined;
        joined.reserve(static_cast<std::size_t>(bytes));
        for (const std::string_view tail : tails) joined.append(tail);
        stringCell(id) = std::move(joined);
        return true;
    }
    // The store's texts are its own; plainString hands them out read-only. Whoever appends
    // knows what was added and marks the result again.
    forgetTextMark(*held);
    appendInPlace(const_cast<std::string&>(*held), tails, static_cast<std::size_t>(bytes));
    if (variableRange(id) == VariableRange::SystemString) {
        // The panorama and the fog load again once their names change, as on a write.
        if (id % 100000 == 30) liveRunState().panoramaChanged = 1;
        if (id % 100000 == 31) liveRunState().fogChanged = 1;
    }
    return true;
}

void Game_Variables::setStringVariable(VariableId id, Game_Database* changeableOverride, const std::string& value) {
    mapOverride = -1;
    const VariableRange range = variableRange(id);
    if (refusedAsTooLong(id, value.size())) return;
    switch (range) {
        case VariableRange::OldCommonSelf:
            reportVariableError(translateText("格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"),
                                describeRunLocation(), "");
            return;
        case VariableRange::CommonSelf: {
            if (!isCommonSelfStringSlot(id % 100)) {
                reportVariableError(translateText("文字列をコモンセルフの整数域に代入しようとしました"), describeRunLocation(),
                                    idLine(id));
                return;
            }
            stringCell(id) = value;
            return;
        }
        case VariableRange::String: stringCell(id) = value; return;
        case VariableRange::SystemString: writeSystemString(id % 100000, value); return;
        case VariableRange::UserDb:
        case VariableRange::ChangeableDb:
        case VariableRange::SystemDb: writeDatabaseString(range, changeableOverride, id, value); return;
        case VariableRange::MapEventInfo:
        case VariableRange::PartyInfo: {
            if (id % 10 != static_cast<std::int32_t>(CharacterInfoField::GraphicName)) return;
            if (Game_Character* c = characterOf(id)) {
                if (const auto& set = variableEffects().setCharacterGraphic) set(*c, value, true);
            }
            return;
        }
        default:
            reportVariableError(
                formatText(translateText("格納先 %d 代入値「%s」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました"),
                           id, value.c_str()),
                describeRunLocation(), "");
            return;
    }
}
