// The variable operation command in its general form: target (assignment) (first operand
// (calculation) second operand), on one variable or a run of them, in integer or floating-point
// arithmetic, or joining texts when the target is a string. The run loop carries out the
// common integer form itself and hands every other line here.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error_report.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "base/closed_text_marks.h"
#include "events/string_text.h"
#include "map/game_map.h"
#include "system/event_interpreter.h"
#include "system/game_random.h"
#include "text/text_codes.h"
#include "variables/game_variables.h"
#include "variables/variable_effects.h"

namespace {

constexpr double kAnglePi = 3.1415926535;
constexpr std::int64_t kResultLimit = 2000000000;
constexpr std::int64_t kLimitedResult = 999999;
constexpr std::int32_t kLongestRun = 100000;

namespace flag {
constexpr std::int32_t Limit = 0x1;
constexpr std::int32_t Float = 0x2;
constexpr std::int32_t LiteralFirst = 0x4;
constexpr std::int32_t LiteralSecond = 0x8;
constexpr std::int32_t IndirectTarget = 0x10;
constexpr std::int32_t IndirectFirst = 0x20;
constexpr std::int32_t IndirectSecond = 0x40;
constexpr std::int32_t Run = 0x10000;
}  // namespace flag

enum Assign : std::int32_t { Set, Add, Sub, Mul, Div, Mod, Max, Min, Abs, Angle, Sine, Cosine };
enum Calc : std::int32_t { Plus, Minus, Times, Divide, Modulo, BitAnd, Random };

std::int64_t limited(std::int64_t value, std::int64_t bound = kResultLimit) {
    return std::clamp(value, -bound, bound);
}

// A double truncated toward zero, held inside the 64-bit range before the conversion.
std::int64_t truncated(double value) {
    if (std::isnan(value)) return 0;
    constexpr double kEdge = 9.0e18;
    return static_cast<std::int64_t>(std::clamp(value, -kEdge, kEdge));
}

// The leading decimal number of a text: blanks skipped, an optional sign, then digits; 0 when
// the text does not begin with a number. Past the int32 range it stops at the range's edge.
std::int32_t leadingNumber(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    std::int64_t value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        value = std::min<std::int64_t>(value * 10 + (text[at++] - '0'), std::int64_t{1} << 32);
    }
    value = negative ? -value : value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Tenths of a degree, 0 to 3599, of the vector (x, y).
std::int64_t angleOf(std::int64_t x, std::int64_t y) {
    const double theta = std::atan2(static_cast<double>(y), static_cast<double>(x));
    return (3600 + truncated(theta * 1800 / kAnglePi)) % 3600;
}

double sineOf(double tenths) { return std::sin(tenths * kAnglePi / 1800) * 1000; }
double cosineOf(double tenths) { return std::cos(tenths * kAnglePi / 1800) * 1000; }

std::int64_t integerCalculation(std::int32_t calc, std::int64_t r1, std::int64_t r2) {
    switch (calc) {
        case Plus: return limited(r1 + r2);
        case Minus: return limited(r1 - r2);
        case Times: return limited(r1 * r2);
        // In 64 bits, so INT32_MIN by -1 gives a number (limited) instead of stopping.
        case Divide: return limited(r1 / (r2 == 0 ? 1 : r2));
        case Modulo: return r1 % (r2 == 0 ? 1 : r2);
        case BitAnd: return r1 & r2;
        case Random: {
            // The difference is taken in 32 bits, as the operands are stored.
            const auto difference = static_cast<std::int32_t>(static_cast<std::uint32_t>(r1) - static_cast<std::uint32_t>(r2));
            const std::uint64_t span = static_cast<std::uint64_t>(std::abs(std::int64_t{difference})) + 1;
            const auto draw = static_cast<std::uint32_t>(gameRandom(kRandomNext));
            return limited(std::min(r1, r2) + static_cast<std::int64_t>(draw % span));
        }
        default: return 0;   // operators 7 to 15 are not written by the editor
    }
}

// The result of assignments 0 to 11 in integer mode; nothing for 12 to 15.
std::optional<std::int64_t> integerAssignment(std::int32_t assign, std::int64_t a, std::int64_t v, std::int64_t r1,
                                              std::int64_t y) {
    switch (assign) {
        case Set: return v;
        case Add: return limited(a + v);
        case Sub: return limited(a - v);
        case Mul: return limited(a * v);
        case Div: return limited(a / (v == 0 ? 1 : v));
        case Mod: return a % (v == 0 ? 1 : v);
        case Max: return std::max(a, v);
        case Min: return std::min(a, v);
        case Abs: return v < 0 ? -v : v;
        case Angle: return angleOf(r1, y);
        case Sine: return truncated(sineOf(static_cast<double>(v)));
        case Cosine: return truncated(cosineOf(static_cast<double>(v)));
        default: return std::nullopt;
    }
}

double floatCalculation(std::int32_t calc, std::int64_t r1, std::int64_t r2) {
    switch (calc) {
        case Plus: return static_cast<double>(r1 + r2);
        case Minus: return static_cast<double>(r1 - r2);
        case Times: {
            const std::int64_t product = r1 * r2;
            if (product >= kResultLimit || product <= -kResultLimit) return static_cast<double>(limited(product));
            return static_cast<double>(r1) * static_cast<double>(r2);
        }
        case Divide: return static_cast<double>(r1) / static_cast<double>(r2 == 0 ? 1 : r2);
        case Modulo: return static_cast<double>(r1 % (r2 == 0 ? 1 : r2));
        case BitAnd: return static_cast<double>(r1 & r2);
        default: return 0.0;
    }
}

std::optional<std::int64_t> floatAssignment(std::int32_t assign, std::int64_t a, double v, std::int64_t r1,
                                            std::int64_t y) {
    const double ad = static_cast<double>(a);
    std::optional<double> w;
    switch (assign) {
        case Set: w = v; break;
        case Add: w = ad + v; break;
        case Sub: w = ad - v; break;
        case Mul: {
            // trunc(V) held to twice the limit: the product still reaches the limit whenever
            // the whole one would, and stays inside 64 bits.
            const std::int64_t product = a * limited(truncated(v), kResultLimit * 2);
            if (product >= kResultLimit || product <= -kResultLimit) return limited(product);
            w = ad * v;
            break;
        }
        case Div: w = ad / (v == 0.0 ? 1.0 : v); break;
        case Mod: {
            const std::int64_t divisor = truncated(v);
            return limited(a % (divisor == 0 ? 1 : divisor));
        }
        case Max: w = v > ad ? v : ad; break;
        case Min: w = v < ad ? v : ad; break;
        case Abs: w = std::fabs(v); break;
        case Angle: return angleOf(r1, y);
        case Sine: w = sineOf(v); break;
        case Cosine: w = cosineOf(v); break;
        default: return std::nullopt;
    }
    return limited(truncated(*w));
}

void reportOperationError(const std::string& line1, const std::string& line2, const std::string& line3) {
    reportVariableError(line1, line2, line3);
}

// The string form: the texts of the two operands joined, their codes expanded, and stored
// into the target or (+=) added to its text. Operands and a target the store keeps are not
// copied. Where the operands hold no codes, their expansion is their join, so a result past the
// text bound is refused from the lengths alone, and an addition to the target's own text (+=,
// or "A = A + B" on A) is made where that text lies. "A = A + B" expands A too; where A is
// closed (base/closed_text_marks.h) that expansion is A followed by B's, so only B is expanded
// and added to A where it lies. A kept text looked through is marked when closed, so that a text
// built by such lines is looked through once, not at every line.
void joinTexts(EventInterpreter& in, VariableId target, std::int32_t flags, bool add, bool joinSecond) {
    const bool inPlace = in.keepsStringInPlace(target);
    std::string old = add && !inPlace ? in.readString(target) : std::string();
    const std::int32_t p1 = (flags & flag::IndirectFirst) ? in.readNumber(in.argument(2)) : in.argument(2);
    const std::int32_t p2 = (flags & flag::IndirectSecond) ? in.readNumber(in.argument(3)) : in.argument(3);
    if (p1 != 0 && (isNumericVariableId(p1) || (flags & flag::LiteralFirst))) {
        reportOperationError(translateText("エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました"),
                             translateText("格納したい場合は、「右辺の左」にだけ、数値を格納して下さい"), describeRunLocation());
        return;
    }
    std::vector<VariableId> ids;
    if (p1 != 0) ids.push_back(p1);
    if (joinSecond && p2 != 0) ids.push_back(p2);
    // The operands the store does not keep are read whole, in order; a read may make a
    // database cell, so the kept ones are looked up after.
    std::string read[2];
    for (std::size_t k = 0; k < ids.size(); ++k)
        if (!in.keepsStringInPlace(ids[k])) read[k] = in.readString(ids[k]);
    std::vector<const std::string*> texts;
    std::vector<bool> kept;
    std::vector<VariableId> keptIds;   // the store's own id of a kept text, for its views
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const bool isKept = in.keepsStringInPlace(ids[k]);
        const std::string* text = isKept ? in.keptString(ids[k]) : &read[k];
        if (text && *text != "<<ERROR>>") {
            texts.push_back(text);
            kept.push_back(isKept);
            keptIds.push_back(isKept ? in.absoluteId(ids[k], false) : 0);
        }
    }
    const std::string* own = inPlace ? in.keptString(target) : nullptr;
    // "A = A + B" on A: the target's own text comes first and stays where it lies.
    const bool joinsOwn = !add && own && !texts.empty() && texts[0] == own;
    const auto expandsToItselfHere = [&](std::size_t k) {
        // A text joined to itself is looked through once: closed before the second, it is closed.
        if (k > 0 && texts[k] == texts[k - 1]) return true;
        const bool last = k + 1 == texts.size();
        return kept[k] ? keptTextExpandsToItself(*texts[k], last) : expandsToItself(*texts[k], last);
    };
    bool plain = true;
    std::uint64_t bytes = add ? (inPlace ? in.keptStringLength(target) : old.size()) : 0;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        plain = plain && expandsToItselfHere(k);
        bytes += texts[k]->size();
    }
    // Whether the target's text is closed: looked at for "A = A + B" (marked when it is), kept
    // from its mark otherwise. It stays closed when every text added to it is closed.
    const bool ownClosed = own && (joinsOwn ? keptTextExpandsToItself(*own, false) : isTextMarkedClosed(*own));
    const auto addToOwn = [&](std::span<const std::string* const> added) {
        bool closedAfter = ownClosed;
        std::vector<std::string_view> tails;
        for (std::size_t k = 0; k < added.size(); ++k) {
            const std::string* text = added[k];
            if (closedAfter && text != own && !(k > 0 && text == added[k - 1]))
                closedAfter = isTextMarkedClosed(*text) || isClosedText(*text);
            tails.emplace_back(*text);
        }
        in.appendStrings(target, tails, closedAfter);
    };
    if (plain) {
        if (in.refusesTooLongText(target, bytes)) return;
        if (add && inPlace) {
            addToOwn(texts);
            return;
        }
        if (joinsOwn) {
            addToOwn(std::span(texts).subspan(1));
            return;
        }
    }
    // A long join is expanded from where its texts lie, so a result past the text bound is
    // refused, after what the expansion reads and reports, before the join is built.
    const Game_Variables* store = interpreterServices().store;
    const auto expandFromViews = [&](std::size_t first, std::size_t bytesBefore) -> std::optional<PieceExpansion> {
        std::uint64_t joinBytes = 0;
        for (std::size_t k = first; k < texts.size(); ++k) joinBytes += texts[k]->size();
        if (!store || joinBytes < kExpandedFromViewsBytes) return std::nullopt;
        std::vector<TextView> views;
        for (std::size_t k = first; k < texts.size(); ++k)
            views.push_back({*texts[k], keptIds[k]});
        return expandPieces(std::move(views), *store, in.mapEventId, in.mapId, in.commonEventId, bytesBefore);
    };
    if (joinsOwn && ownClosed) {
        const std::size_t ownBytes = own->size();
        std::string expanded;
        if (auto expansion = expandFromViews(1, ownBytes)) {
            if (in.refusesTooLongText(target, std::uint64_t{ownBytes} + expansion->size)) return;
            expanded = expansion->text();
        } else {
            std::string rest;
            for (std::size_t k = 1; k < texts.size(); ++k) rest += *texts[k];
            TextExpandOptions options;
            options.bytesBefore = ownBytes;
            expanded = expandTextCodes(std::move(rest), in.mapEventId, in.mapId, in.commonEventId, false, options);
            if (in.refusesTooLongText(target, std::uint64_t{ownBytes} + expanded.size())) return;
        }
        const std::string* added[] = {&expanded};
        addToOwn(added);
        return;
    }
    std::string expanded;
    if (auto expansion = expandFromViews(0, 0)) {
        const std::uint64_t before = add ? (inPlace ? in.keptStringLength(target) : old.size()) : 0;
        if (in.refusesTooLongText(target, before + expansion->size)) return;
        expanded = expansion->text();
    } else {
        std::string joined;
        for (const std::string* text : texts) joined += *text;
        expanded = expandTextCodes(std::move(joined), in.mapEventId, in.mapId, in.commonEventId);
    }
    if (add && inPlace) {
        const std::string* added[] = {&expanded};
        addToOwn(added);
        return;
    }
    if (old.empty()) old = std::move(expanded);
    else old += expanded;
    in.writeString(target, old);
}

}  // namespace

// The database form names one cell of the changeable database by type, record and item. A
// part outside type 0-99, record 0-9999 or item 0-99 would land on another cell (or past the
// int32 range), so it is reported and nothing is written.
static std::optional<VariableId> databaseTarget(const EventInterpreter& in) {
    const std::int64_t type = in.readNumber(in.argument(5));
    const std::int64_t record = in.readNumber(in.argument(6));
    const std::int64_t item = in.readNumber(in.argument(7));
    if (type < 0 || type > 99 || record < 0 || record > 9999 || item < 0 || item > 99) {
        // The catalogue's message for a cell that does not exist, with the item on its own line.
        reportOperationError(formatText(translateText("【DB操作】 タイプ%d データ%d には以下の項目名は存在しません"), static_cast<int>(type),
                          static_cast<int>(record)),
               std::to_string(item), describeRunLocation());
        return std::nullopt;
    }
    return static_cast<VariableId>(std::int64_t{kVarChangeableDb} + type * 1000000 + record * 100 + item);
}

void EventInterpreter::cmdVariableOperation() {
    const std::int32_t flags = argument(4);
    const std::int32_t assign = (flags >> 8) & 0x0F, calc = (flags >> 12) & 0x0F;
    const bool databaseForm = argument(1) == kVarChangeableDb;
    // A run longer than a number set (100000 ids) can only come from a damaged list; it stops
    // there instead of stalling the game.
    const std::int32_t runLength = (flags & flag::Run) ? std::clamp(argument(5), 0, kLongestRun) : 0;
    // An operand naming a string gives the number its text begins with: a text the store keeps
    // is read where it lies, not copied whole for its first digits.
    auto valueOf = [this](VariableId id) {
        if (isNumericVariableId(id)) return readNumber(id);
        if (keepsStringInPlace(id)) {
            const std::string* text = keptString(id);
            return text ? leadingNumber(*text) : 0;
        }
        return leadingNumber(readString(id));
    };
    for (std::int32_t i = 0; i <= runLength; ++i) {
        VariableId held = 0;
        if (databaseForm) {
            const auto cell = databaseTarget(*this);
            if (!cell) return;
            held = *cell;
        } else {
            const std::int64_t id = std::int64_t{argument(1)} + i;
            if (id > std::numeric_limits<std::int32_t>::max()) return;   // no variable lies past here
            held = static_cast<VariableId>(id);
        }
        VariableId target = (flags & flag::IndirectTarget) ? readNumber(held) : held;
        if (!isNumericVariableId(target)) {
            if (runLength > 0) continue;
            joinTexts(*this, target, flags, assign == Add, calc == Plus);
            return;
        }
        std::int64_t a = 0;
        if (databaseForm) {
            const auto cell = databaseTarget(*this);
            if (!cell) return;
            a = readNumber(*cell);
        } else {
            a = readNumber(held);
        }
        const std::int32_t arg2 = argument(2), arg3 = argument(3);
        std::int64_t r1 = (flags & flag::LiteralFirst) ? arg2 : valueOf(arg2);
        std::int64_t r2 = (flags & flag::LiteralSecond) ? arg3 : valueOf(arg3);
        if (flags & flag::IndirectFirst) {
            if (r1 < kVarLiteralLimit) {
                reportOperationError(formatText(translateText("変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > %d"), static_cast<int>(r1)),
                       describeRunLocation(), "");
                return;
            }
            r1 = valueOf(static_cast<VariableId>(r1));
        }
        if (flags & flag::IndirectSecond) {
            if (r2 < kVarLiteralLimit) {
                reportOperationError(formatText(translateText("変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > %d"), static_cast<int>(r2)),
                       describeRunLocation(), "");
                return;
            }
            r2 = valueOf(static_cast<VariableId>(r2));
        }
        if (flags & flag::IndirectTarget) {
            if (target < kVarLiteralLimit) {
                reportOperationError(formatText(translateText("変数操作エラーD：999999以下の場所に格納しようとしました > %d"), target),
                       describeRunLocation(), "");
                return;
            }
            a = readNumber(target);
        }
        liveMap().needsRefresh = 1;
        // The angle's y is 1 where a division by 0 counted its divisor as 1.
        const std::int64_t y = (calc == Divide && r2 == 0) ? 1 : r2;
        const std::optional<std::int64_t> w =
            (flags & flag::Float) ? floatAssignment(assign, a, floatCalculation(calc, r1, r2), r1, y)
                                  : integerAssignment(assign, a, limited(integerCalculation(calc, r1, r2)), r1, y);
        if (!w) continue;
        const std::int64_t value = (flags & flag::Limit) && assign != Angle ? limited(*w, kLimitedResult) : limited(*w);
        writeNumber(target, static_cast<std::int32_t>(value));
    }
}
