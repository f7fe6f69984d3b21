#pragma once
// The variable store: every value a script names by VariableId (gamedata/variable_id.h). It
// holds the map event and common event self variables, the ten number sets and the string
// variables itself; database cells live in the three live databases, system values in its
// Game_SystemState and in program-wide state, character fields in the live characters.
//
// One live store exists for the whole run (replaced by a fresh one at every start of a game);
// every save snapshot holds another, pointing at the snapshot's system-state record.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/closed_text_marks.h"
#include "gamedata/variable_id.h"

class Game_SystemState;
class Game_Database;
class SaveStream;

// The save version the variables section is written in.
inline constexpr std::int16_t kVariablesSaveVersion = 139;

class Game_Variables {
public:
    Game_SystemState* system = nullptr;
    // Map id the next map self variable access uses; -1 the current map. A number access of
    // an id below the database ranges takes it and sets it back; so does every string write.
    std::int32_t mapOverride = -1;
    std::vector<std::vector<std::vector<std::int32_t>>> mapSelfNumbers;   // map, event, slot
    std::vector<std::vector<std::int32_t>> numberSets;                    // kNumberSetCount
    std::vector<std::string> strings;
    std::vector<std::vector<std::int32_t>> commonSelfNumbers;             // 100 per common event
    std::vector<std::vector<std::string>> commonSelfStrings;              // slots 5..9

    // Points at the live system state, then reset().
    Game_Variables();
    Game_Variables(const Game_Variables&) = default;
    Game_Variables(Game_Variables&&) noexcept = default;
    Game_Variables& operator=(const Game_Variables&) = default;
    Game_Variables& operator=(Game_Variables&&) noexcept = default;

    // Sized from the common-event list and the system database as they are now: 100 zero
    // self numbers and 5 empty self strings per common event, number set i as many zeros as
    // system database type 14 + i has records (all ten empty below 16 types).
    void reset();

    // Adds the self variables of count common events appended to the list (".common" files):
    // 100 zero numbers and 5 empty strings each. Only the outer vectors grow, so every cell
    // already there stays where it is.
    void addCommonEvents(std::int32_t count);

    // The cell a number id lives in, for the common-event speed-up pass: database numbers,
    // set numbers and common self numbers (the running common event's through 1600000+).
    std::int32_t* variableAddress(VariableId id, std::int32_t runningCommonEvent, std::int32_t spare = 0);

    // Reads and writes by id (variable_access.cpp). changeableOverride, when given, stands in
    // for the live changeable database; the second argument of the reads is not used.
    // The normal variables are answered here, inline: nearly every access is one of them.
    std::int32_t getVariable(VariableId id, std::int32_t spare = 0, Game_Database* changeableOverride = nullptr) {
        if (std::int32_t* cell = normalVariable(id)) {
            mapOverride = -1;
            return *cell;
        }
        return getOtherVariable(id, spare, changeableOverride);
    }
    void setVariable(VariableId id, std::int32_t value, Game_Database* changeableOverride = nullptr) {
        if (std::int32_t* cell = normalVariable(id)) {
            mapOverride = -1;
            *cell = value;
            return;
        }
        setOtherVariable(id, value, changeableOverride);
    }
    std::string getStringVariable(VariableId id, std::int32_t spare = 0, Game_Database* changeableOverride = nullptr);
    // The text of id where the live game keeps it as written, without a copy: a string
    // variable, a common event's self string, a text cell of a live database, and the system
    // strings stored as written (20, 21, 26, 27, 30 and 31). nullptr for every other id (texts
    // made on reading, character graphics), for a variable never written and for a cell that
    // does not exist; reading such an id whole gives the same text and does nothing else.
    const std::string* plainString(VariableId id) const;
    // Whether appendString adds to the text of id where it lies: the ids plainString answers,
    // and string variables and common self strings never written (they start empty).
    bool keepsString(VariableId id) const;
    void setStringVariable(VariableId id, Game_Database* changeableOverride, const std::string& value);
    // Adds the tails, in order, at the end of a text the store keeps (keepsString), where it
    // lies: what setStringVariable(id, text + tails) would store and report, without a copy of
    // the text; a tail may be a view of any text the store keeps, that one included. A text
    // built by appends then costs its length once instead of once per append. False for an id
    // the store does not keep (nothing is done).
    bool appendString(VariableId id, std::string_view tail) { return appendStrings(id, {&tail, 1}); }
    bool appendStrings(VariableId id, std::span<const std::string_view> tails);
    // Reports a text of that many bytes, stored into id, when it passes the text bound, as
    // every string write of the store does; true when it did.
    static bool refusedAsTooLong(VariableId id, std::uint64_t bytes);

    // System variables and strings (system_variables.cpp, system_strings.cpp).
    std::int32_t readSystemVariable(std::int32_t n);
    void writeSystemVariable(std::int32_t n, std::int32_t value);
    std::string readSystemString(std::int32_t n);
    void writeSystemString(std::int32_t n, const std::string& value);

    // The save section (variables_save.cpp).
    // Written in the given save version (saves are written in the latest; older ones serve
    // tests): texts before version 111 carry an int16 byte count.
    bool writeSave(SaveStream& stream, std::int16_t version = kVariablesSaveVersion) const;
    // False when the section is cut short (overflow set) or a count is out of bounds; what
    // was read before stays. restoreRandom hands the saved random state to the generator.
    bool readSave(SaveStream& stream, bool restoreRandom);

    // The cell of a normal variable (set 0), or null for any other id. The event interpreter
    // reads and writes these inline; it sets mapOverride back as getVariable does.
    std::int32_t* normalVariable(VariableId id) {
        const auto n = static_cast<std::uint32_t>(id) - static_cast<std::uint32_t>(kVarNumberSet);
        if (n >= 100000 || numberSets.empty() || n >= numberSets.front().size()) return nullptr;
        return &numberSets.front()[n];
    }
    // The cell of a common event's number self variable (15000000 up; the string slots 5 to 9
    // are not numbers), or null for any other id and for a cell the store does not hold. Read
    // and written as getVariable and setVariable do (they set mapOverride back); the event
    // interpreter passes a call's arguments and its return value so.
    std::int32_t* commonSelfNumber(VariableId id) {
        const auto n = static_cast<std::uint32_t>(id) - static_cast<std::uint32_t>(kVarCommonSelf);
        if (n >= 1000000) return nullptr;
        const std::uint32_t event = n / kCommonSelfNumberCount, slot = n % kCommonSelfNumberCount;
        if (isCommonSelfStringSlot(static_cast<std::int32_t>(slot)) || event >= commonSelfNumbers.size()) return nullptr;
        std::vector<std::int32_t>& numbers = commonSelfNumbers[event];
        return slot < numbers.size() ? &numbers[slot] : nullptr;
    }
    // A literal operand as it is, or a normal variable's value read as getVariable reads it;
    // false for any other operand. The interpreter's quick paths read their operands so.
    bool literalOrNormal(VariableId operand, std::int32_t& value) {
        if (operand < kVarLiteralLimit) {
            value = operand;
            return true;
        }
        std::int32_t* cell = normalVariable(operand);
        if (!cell) return false;
        mapOverride = -1;
        value = *cell;
        return true;
    }

private:
    // A store copied or moved over this one, or this one gone, changes its texts.
    TextMarksGuard textMarks_;
    std::string& stringCell(VariableId id);
    // Texts of the system state and the player's settings that system strings name as written.
    static std::string* systemStringText(std::int32_t n);
    std::int32_t getOtherVariable(VariableId id, std::int32_t spare, Game_Database* changeableOverride);
    void setOtherVariable(VariableId id, std::int32_t value, Game_Database* changeableOverride);
    std::int32_t mapForSelfVariables();
    std::int32_t readMapSelf(VariableId id, std::int32_t map) const;
    void writeMapSelf(VariableId id, std::int32_t map, std::int32_t value);
    void writeNumberSet(VariableId id, std::int32_t value);
};

// The live store.
Game_Variables& liveVariables();
// Replaces the live store by a freshly built one (start of a game, return to the title).
void resetLiveVariables();
// Lets the event interpreters read and write through the live store: a number access takes
// the interpreter's map as the map of map self variables.
void installVariableServices();
