// The database command: reads or writes one cell of a database, reads a type's, record's or
// item's name or number, counts a type's records or items, or resets records of the
// changeable database. Type, record and item come as numbers or by name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/closed_text_marks.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "events/database_operands.h"
#include "events/fast_database.h"
#include "events/string_text.h"
#include "gamedata/database_load.h"
#include "gamedata/database_records_count.h"
#include "gamedata/database_report.h"
#include "system/event_interpreter.h"
#include "variables/game_variables.h"
#include "text/text_codes.h"

namespace {

constexpr std::int32_t kCountForm = -1;
constexpr std::int32_t kResetForm = -2;
constexpr std::int32_t kNameForm = -3;
enum Direction : std::int32_t { kWrite = 0, kRead = 1 };
enum SourceMode : std::int32_t { kDirect = 0, kIndirect = 1, kText = 2 };

const char* const kError7TypeName = "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)";
const char* const kError7RecordName = "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)";
const char* const kError7ItemName = "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)";
const char* const kError35 = "DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました";

void report(const char* message) {
    reportDatabaseError(translateText(message));
}
void report(const char* message, std::string detail) {
    reportDatabaseError(translateText(message), std::move(detail));
}

// The line being run with the parts read from it.
struct DbLine {
    EventInterpreter& in;
    const EventCommand& command;
    DatabaseFlags flags;
    DatabaseOperands at;

    std::int32_t raw(std::size_t n) const { return n < command.arguments.size() ? command.arguments[n] : 0; }
    std::string expand(const std::string& text) const {
        return expandTextCodes(text, in.mapEventId, in.mapId, in.commonEventId);
    }
};

// Checks the signs of the parts in the order the command reports them: a negative type and a
// negative record are each reported and the checks go on, a negative item ends them. The write
// direction names the type and the item in a detail line.
bool checkSigns(const DatabaseOperands& at, bool write) {
    bool ok = true;
    if (at.type < 0) {
        if (write) report("DB操作：タイプ番号がマイナスです！", std::to_string(at.type));
        else report("DB操作：タイプ番号がマイナスです！");
        ok = false;
    }
    if (at.record < 0) {
        reportDatabaseError(formatText(translateText("DB操作：データ番号がマイナスです！ => データ %d"), at.record));
        ok = false;
    }
    if (at.item < 0) {
        if (write) report("DB操作：内容番号がマイナスです！", std::to_string(at.item));
        else report("DB操作：内容番号がマイナスです！");
        return false;
    }
    return ok;
}

// "\d[n]" in an item name stands for n plus the item's number. The search starts again from
// the front after each replacement; an opening without its "]" loses its "\d" and ends the
// search, the rest kept.
std::string substituteItemNumbers(std::string name, std::int32_t item) {
    for (;;) {
        const std::size_t open = name.find("\\d[");
        if (open == std::string::npos) return name;
        const std::size_t close = name.find(']', open + 3);
        if (close == std::string::npos) {
            name.erase(open, 2);
            return name;
        }
        const std::string_view digits = std::string_view(name).substr(open + 3, close - open - 3);
        const std::int64_t value = std::int64_t{readDecimalPrefix(digits)} + item;
        name.replace(open, close + 1 - open, std::to_string(value));
    }
}

// Back to the size the type had when loaded, every record blank. A type the load did not
// record, or recorded without records, is left as it is.
void resetChangeableType(std::int32_t type) {
    if (type < 0 || static_cast<std::size_t>(type) >= changeableDbLoadedCounts.size()) return;
    const std::int32_t loaded = changeableDbLoadedCounts[static_cast<std::size_t>(type)];
    if (loaded < 0 || !ChangeableDatabase.setRecordCount(type, loaded)) return;
    const std::int32_t count = ChangeableDatabase.recordCount(type);
    for (std::int32_t r = 0; r < count; ++r) clearChangeableDbRecord(type, r);
}

void storeNumber(const DbLine& line, VariableId target, std::int32_t value) {
    const std::int32_t current = line.flags.op == 0 ? 0 : line.in.readNumber(target);
    std::int32_t result = 0;
    if (applyNumberOperator(line.flags.op, current, value, result)) line.in.writeNumber(target, result);
}

void storeText(const DbLine& line, VariableId target, const std::string& text) {
    if (line.flags.op == 0) line.in.writeString(target, text);
    else if (line.flags.op == 1) line.in.appendString(target, text);
}

void writeNumberCell(const DbLine& line, VariableId cell) {
    EventInterpreter& in = line.in;
    const std::int32_t current = in.readNumber(cell);
    const std::int32_t source = line.raw(5);
    std::int32_t value = 0;
    if (line.flags.mode == kText) {
        report("DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました");
        return;
    }
    if (line.flags.mode == kIndirect) {
        const VariableId from = in.readNumber(source);
        if (!isNumericVariableId(from)) {
            report(kError35, formatText(translateText("代入先 %d"), cell));
            return;
        }
        value = in.readNumber(from);
    } else {
        if (!isNumericVariableId(source)) {
            report("DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました");
            return;
        }
        value = in.readNumber(source);
    }
    std::int32_t result = 0;
    if (applyNumberOperator(line.flags.op, current, value, result)) in.writeNumber(cell, result);
}

const std::string kNoText;

// Text taken from a variable is stored as it is; the line's own text has its codes expanded.
// The cell's text is read first whatever the operator (a changeable cell past the end of its
// type is made); where the store keeps it, it is neither copied nor joined: += adds to it where
// it lies, checked against the text bound from the two lengths.
void writeStringCell(const DbLine& line, VariableId cell) {
    EventInterpreter& in = line.in;
    const bool inPlace = in.keepsStringInPlace(cell);
    const std::string current = inPlace ? std::string() : in.readString(cell);
    const std::int32_t source = line.raw(5);
    VariableId from = 0;
    if (line.flags.mode == kIndirect) {
        from = in.readNumber(source);
        if (isNumericVariableId(from)) {
            report("DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました");
            return;
        }
    } else if (line.flags.mode != kText) {
        // A literal counts as a number, which a string cell cannot take.
        if (isNumericVariableId(source)) {
            report("DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました");
            return;
        }
        from = source;
    }
    const std::string& literal = line.command.strings.empty() ? kNoText : line.command.strings[0];
    const Game_Variables* store = interpreterServices().store;
    if (line.flags.mode == kText && line.flags.op == 1 && inPlace && store) {
        // A text whose codes each close before the next is added from its pieces, the texts the
        // store keeps from where they lie, measured before any is copied.
        if (const auto plan = plannedExpansion(literal, *store, in.mapEventId, in.mapId, in.commonEventId)) {
            if (!plan->isItsJoin()) {
                // A database code's text is looked through again, from where the pieces lie.
                const PieceExpansion expansion = expandPlanSecondPass(*plan, *store);
                if (!in.refusesTooLongText(cell, std::uint64_t{in.keptStringLength(cell)} + expansion.size))
                    in.appendString(cell, expansion.text());
                return;
            }
            std::uint64_t bytes = in.keptStringLength(cell);
            std::vector<std::string_view> tails;
            for (const TextPiece& piece : plan->pieces) {
                bytes += piece.text().size();
                if (!piece.text().empty()) tails.emplace_back(piece.text());
            }
            if (in.refusesTooLongText(cell, bytes)) return;
            // A cell marked closed stays marked when the join is closed; the walk steps over the
            // kept texts among the pieces that are marked closed.
            const std::string* own = in.keptString(cell);
            in.appendStrings(cell, tails, own && isTextMarkedClosed(*own) && walkJoin(plan->pieces).closed);
            return;
        }
        // Any other literal (a code in another's brackets, a number out of its range, a missing
        // "]") is expanded from where its texts lie, so a result past the bound is refused, after
        // the expansion's own reports, before it is built.
        const PieceExpansion expansion =
            expandPieces({{literal}}, *store, in.mapEventId, in.mapId, in.commonEventId);
        if (in.refusesTooLongText(cell, std::uint64_t{in.keptStringLength(cell)} + expansion.size)) return;
        in.appendString(cell, expansion.text());
        return;
    }
    std::string text;
    const std::string* kept = nullptr;
    if (line.flags.mode == kText) text = line.expand(literal);
    else if (!(kept = in.keepsStringInPlace(from) ? in.keptString(from) : nullptr)) text = in.readString(from);
    const std::string_view added = kept ? std::string_view(*kept) : std::string_view(text);
    if (line.flags.op == 0) {
        // A write may make the cell's record, moving the texts of its type that added may view.
        in.writeString(cell, std::string(added));
    } else if (line.flags.op == 1) {
        const std::uint64_t bytes = std::uint64_t{inPlace ? in.keptStringLength(cell) : current.size()} + added.size();
        if (in.refusesTooLongText(cell, bytes)) return;
        // A kept source marked closed is not walked again to keep the cell's mark.
        if (inPlace) in.appendString(cell, added, kept && isTextMarkedClosed(*kept) ? std::optional<bool>(true) : std::nullopt);
        else in.writeString(cell, current + std::string(added));
    }
}

void writeDatabase(const DbLine& line) {
    const DatabaseOperands& at = line.at;
    // The resets work on the changeable database whatever the selector says.
    if (line.raw(2) == kResetForm || line.raw(3) == kResetForm) {
        if (at.record == kResetForm) resetChangeableType(at.type);
        else if (at.item == kResetForm) clearChangeableDbRecord(at.type, at.record);
        return;
    }
    if (!checkSigns(at, true) || !checkCellFits(at.type, at.record, at.item)) return;
    const VariableId cell = databaseCellId(line.flags.selector, at.type, at.record, at.item);
    if (isNumericVariableId(cell)) writeNumberCell(line, cell);
    else writeStringCell(line, cell);
}

// The name forms: the name as text into a string target, or, for a part given by name, the
// number it was found under into a number target.
void readName(const DbLine& line, VariableId target, const std::string& name, bool byName, std::int32_t number,
              const char* error7) {
    if (byName) {
        if (!isNumericVariableId(target)) {
            report(kError35);
            return;
        }
        storeNumber(line, target, number);
        return;
    }
    if (isNumericVariableId(target)) {
        reportDatabaseError(formatText(translateText(error7), target));
        return;
    }
    storeText(line, target, line.expand(name));
}

void readCount(const DbLine& line, VariableId target, const Game_Database& db, bool records, bool items) {
    const std::int32_t type = line.at.type;
    std::int32_t count = db.recordCount(type);
    // A type that does not exist has no item count either: both forms report it.
    if (count == -1 || static_cast<std::size_t>(type) >= db.tables.size()) {
        const std::int32_t selector = line.flags.selector;
        const char* detail = selector == kChangeableSelector ? "可変DB タイプ%d"
                           : selector == kSystemSelector     ? "ｼｽﾃﾑDB タイプ%d"
                                                             : "ユーザDB タイプ%d";
        report("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません ", formatText(translateText(detail), type));
        return;
    }
    // The system database's sound lists end in ten spare records, which are not counted.
    if (records && line.flags.selector == kSystemSelector && type >= 1 && type <= 3) count -= kSpareSoundRecords;
    if (items) count = db.itemCount(type);
    if (!isNumericVariableId(target)) {
        report(kError35);
        return;
    }
    storeNumber(line, target, count);
}

void readCell(const DbLine& line, VariableId target) {
    const DatabaseOperands& at = line.at;
    if (!checkSigns(at, false) || !checkCellFits(at.type, at.record, at.item)) return;
    const VariableId cell = databaseCellId(line.flags.selector, at.type, at.record, at.item);
    if (!isNumericVariableId(cell)) {
        if (isNumericVariableId(target)) {
            reportDatabaseError(formatText(
                translateText("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)"), cell, target));
            return;
        }
        // A cell of plain text expands to itself: added from where it lies to a kept target.
        // Found closed, the cell is marked so by now.
        const std::string* text = line.in.keptString(cell);
        if (line.flags.op == 1 && text && line.in.keepsStringInPlace(target) && keptTextExpandsToItself(*text, true)) {
            if (!line.in.refusesTooLongText(target, std::uint64_t{line.in.keptStringLength(target)} + text->size()))
                line.in.appendString(target, *text, isTextMarkedClosed(*text));
            return;
        }
        // A long cell with codes added to a kept target is expanded from where it lies, so a
        // result past the text bound is refused, after the expansion's reports, without a copy.
        const Game_Variables* store = interpreterServices().store;
        if (line.flags.op == 1 && text && store && text->size() >= kExpandedFromViewsBytes && line.in.keepsStringInPlace(target)) {
            const PieceExpansion expansion =
                expandPieces({{*text, line.in.absoluteId(cell, false)}}, *store, line.in.mapEventId, line.in.mapId,
                             line.in.commonEventId);
            if (!line.in.refusesTooLongText(target, std::uint64_t{line.in.keptStringLength(target)} + expansion.size))
                line.in.appendString(target, expansion.text());
            return;
        }
        storeText(line, target, line.expand(line.in.readString(cell)));
        return;
    }
    if (!isNumericVariableId(target)) {
        report("DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました",
               formatText(translateText("代入先 %d 代入元 %d"), target, cell));
        return;
    }
    storeNumber(line, target, line.in.readNumber(cell));
}

void readDatabase(const DbLine& line) {
    const Game_Database& db = *databaseOfSelector(line.flags.selector);
    const DatabaseOperands& at = line.at;
    const std::int32_t flags = line.flags.word;
    const VariableId target = line.flags.mode == kIndirect ? line.in.readNumber(line.raw(5)) : line.raw(5);
    const std::int32_t rawRecord = line.raw(2), rawItem = line.raw(3);
    if (rawRecord == kNameForm && rawItem == kNameForm) {
        readName(line, target, std::string(db.typeName(at.type)), flags & kTypeByName, at.type, kError7TypeName);
    } else if (rawItem == kNameForm) {
        readName(line, target, std::string(db.recordName(at.type, at.record)), flags & kRecordByName, at.record,
                 kError7RecordName);
    } else if (rawRecord == kNameForm) {
        readName(line, target, substituteItemNumbers(std::string(db.itemName(at.type, at.item)), at.item),
                 flags & kItemByName, at.item, kError7ItemName);
    } else if (rawRecord == kCountForm || rawItem == kCountForm) {
        readCount(line, target, db, rawRecord == kCountForm, rawItem == kCountForm);
    } else {
        readCell(line, target);
    }
}

}  // namespace

void EventInterpreter::cmdDatabaseOperation() {
    const EventCommand* command = currentCommand();
    if (!command) return;
    // A line the speed-up pass compiled runs as its fast code does.
    if (!command->jumpTargets.empty()) {
        runFastDatabaseOperation(*command);
        return;
    }
    const DatabaseFlags flags(argument(4));
    // There are three databases; a line naming a fourth reads and writes nothing.
    if (!databaseOfSelector(flags.selector)) {
        reportDatabaseError(formatText(translateText("DB操作：データベース指定がおかしいです => %d"), flags.selector));
        return;
    }
    DbLine line{*this, *command, flags, {readNumber(argument(1)), readNumber(argument(2)), readNumber(argument(3))}};
    if (!resolveDatabaseNames(flags.selector, flags.word, command->strings, line.at)) return;
    if (flags.direction == kWrite) writeDatabase(line);
    else if (flags.direction == kRead) readDatabase(line);
}
