#pragma once
// VariableId: one signed 32-bit number that names any value a script reads or writes. Its
// decimal range says what it names:
//
//   below 1000000                 a literal number (negative ids too)
//   1000000 - 1499999             map event self variable: event (id mod 100000) / 10, slot id mod 10
//     1100000 - 1199999           the running map event's, turned absolute by the interpreter
//   1500000 - 1599999             old common self form, refused
//   1600000 - 1699999             the running common event's self variable (interpreter only)
//   2000000 - 2999999             number id mod 100000 of set (id - 2000000) / 100000:
//                                 set 0 the normal variables, 1-9 the spare sets
//   3000000 - 3999999             string variable id mod 1000000
//   8000000 - 8999999             a random number 0 .. id - 8000000 (read only)
//   9000000 - 9099999             system variable id - 9000000
//   9100000 - 9179999             field id mod 10 of map event (id - 9100000) / 10
//   9180000 - 9189999             field id mod 10 of party member (id - 9180000) / 10
//   9190000 - 9199999             field of the running map event (interpreter only)
//   9900000 - 9999999             system string id mod 100000
//   15000000 - 15999999           common event (id mod 1000000) / 100, slot id mod 100;
//                                 slots 5-9 are strings, the other 95 numbers
//   1000000000 - 1099999999       user database: type (id mod 1e9) / 1e6, record
//                                 (id mod 1e6) / 100, item id mod 100
//   1100000000 - 1199999999       the same cell of the changeable database
//   1300000000 - 1399999999       the same cell of the system database
//   anything else                 nothing

#include <cstdint>

using VariableId = std::int32_t;

inline constexpr VariableId kVarLiteralLimit = 1000000;
inline constexpr VariableId kVarMapSelf = 1000000;
inline constexpr VariableId kVarThisMapSelf = 1100000;
inline constexpr VariableId kVarOldCommonSelf = 1500000;
inline constexpr VariableId kVarThisCommonSelf = 1600000;
inline constexpr VariableId kVarNumberSet = 2000000;
inline constexpr VariableId kVarString = 3000000;
inline constexpr VariableId kVarRandom = 8000000;
inline constexpr VariableId kVarSystem = 9000000;
inline constexpr VariableId kVarMapEventInfo = 9100000;
inline constexpr VariableId kVarPartyInfo = 9180000;
inline constexpr VariableId kVarThisEventInfo = 9190000;
inline constexpr VariableId kVarSystemString = 9900000;
inline constexpr VariableId kVarCommonSelf = 15000000;
inline constexpr VariableId kVarUserDb = 1000000000;
inline constexpr VariableId kVarChangeableDb = 1100000000;
inline constexpr VariableId kVarSystemDb = 1300000000;

inline constexpr int kNumberSetCount = 10;
inline constexpr int kCommonSelfNumberCount = 100;
inline constexpr int kCommonSelfStringCount = 5;
inline constexpr int kFirstCommonSelfString = 5;   // slots 5..9

// The last digit of a character field id.
enum class CharacterInfoField : std::int32_t {
    TileX = 0, TileY = 1, HalfTileX = 2, HalfTileY = 3, Height = 4,
    PageByte = 5, Direction = 6, ShiftX = 7, ShiftY = 8, GraphicName = 9,
};

// What range an id falls in; the decoding below gives its parts.
enum class VariableRange : std::uint8_t {
    Literal, MapSelf, OldCommonSelf, ThisCommonSelf, NumberSet, String, Random, System,
    MapEventInfo, PartyInfo, ThisEventInfo, SystemString, CommonSelf, UserDb, ChangeableDb,
    SystemDb, None,
};

VariableRange variableRange(VariableId id);

inline bool isCommonSelfStringSlot(std::int32_t slot) {
    return slot >= kFirstCommonSelfString && slot < kFirstCommonSelfString + kCommonSelfStringCount;
}

// A database cell: type, record, item. Only meaningful for ids of the three database ranges.
struct DbCell {
    std::int32_t type, record, item;
};
inline DbCell dbCellOf(VariableId id) {
    return {(id % 100000000) / 1000000, (id % 1000000) / 100, id % 100};
}

// Whether the id names a number rather than a string. Database ids ask the live databases.
bool isNumericVariableId(VariableId id);
