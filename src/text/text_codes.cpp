#include "text/text_codes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "base/closed_text_marks.h"
#include "base/control_sequence.h"
#include "base/text_bound.h"
#include "catalogue/translate.h"
#include "gamedata/control_text.h"
#include "gamedata/database_load.h"
#include "gamedata/database_records.h"
#include "kit/font.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "text/text_code_parts.h"
#include "text/text_report.h"
#include "variables/game_variables.h"

namespace text_code_parts {

constexpr const char* kDbMissing = "エラー：\\?dbの「]」が見つかりません";

// Codes beginning with a backslash. No prefix here is a prefix of another.
const CodeEntry kCodes[] = {
    {"\\v[", 10, CodeAction::Value, true, {}, 0, 0, "エラー：\\v[の「]」が見つかりません"},
    {"\\s[", 20, CodeAction::Value, true, {}, 0, 0, "エラー：\\sの「]」が見つかりません"},
    {"\\self[", 30, CodeAction::Value, true, {}, 0, 0, "エラー：\\selfの「]」が見つかりません"},
    {"\\cself[", 31, CodeAction::Value, true, {}, 0, 0, "エラー：\\cselfの「]」が見つかりません"},
    {"\\sys[", 40, CodeAction::Value, true, {}, 0, 0, "エラー：\\sysの「]」が見つかりません"},
    {"\\sysS[", 41, CodeAction::Value, true, {}, 0, 0, "エラー：\\sysSの「]」が見つかりません"},
    {"\\udb[", 50, CodeAction::Database, true, {}, 0, 0, kDbMissing},
    {"\\cdb[", 51, CodeAction::Database, true, {}, 0, 0, kDbMissing},
    {"\\sdb[", 52, CodeAction::Database, true, {}, 0, 0, kDbMissing},
    {"\\pic[", 150, CodeAction::Picture, true, {}, 0, 0, "エラー：\\pic[の「]」が見つかりません"},
    {"\\c[", 101, CodeAction::Layout, true, Kind::Color, 0, 9999, "エラー：\\cの「]」が見つかりません"},
    {"\\font[", 102, CodeAction::Layout, true, Kind::Font, 0, 3, "エラー：\\fontの「]」が見つかりません"},
    {"\\f[", 103, CodeAction::Layout, true, Kind::FontSize, 2, 999, "エラー：\\fの「]」が見つかりません"},
    {"\\m[", 104, CodeAction::Layout, true, Kind::LineHeight, 1, 0, "エラー：\\mの「]」が見つかりません"},
    {"\\E", 105, CodeAction::Layout, false, Kind::EdgeOn},
    {"\\N", 106, CodeAction::Layout, false, Kind::EdgeOff},
    {"\\-[", 107, CodeAction::Layout, true, Kind::LetterSpacing, -100, 100, "エラー：\\-の「]」が見つかりません"},
    {"\\r[", 108, CodeAction::Layout, false, Kind::Ruby},
    {"\\>", 112, CodeAction::Layout, false, Kind::InstantOn},
    {"\\<", 113, CodeAction::Layout, false, Kind::InstantOff},
    {"\\sp[", 114, CodeAction::Layout, true, Kind::Speed, 1, 60000, "エラー：\\spの「]」が見つかりません"},
    {"\\.", 116, CodeAction::Layout, false, Kind::Pause},
    {"\\!", 117, CodeAction::Layout, false, Kind::WaitKey},
    {"\\^", 120, CodeAction::Layout, false, Kind::AutoClose},
    {"\\space[", 122, CodeAction::Layout, true, Kind::LineSpacing, -1000, 1000, "エラー：\\spaceの「]」が見つかりません"},
    {"\\i[", 126, CodeAction::Layout, true, Kind::Icon, 0, 9999, "エラー：\\iの「]」が見つかりません"},
    {"\\img[", 127, CodeAction::Layout, false, Kind::Image},
    {"\\mx[", 130, CodeAction::Layout, true, Kind::MoveX, -5000, 5000, "エラー：\\mxの「]」が見つかりません"},
    {"\\my[", 131, CodeAction::Layout, true, Kind::MoveY, -5000, 5000, "エラー：\\myの「]」が見つかりません"},
    {"\\A+", 132, CodeAction::Layout, false, Kind::AntialiasOn},
    {"\\A-", 133, CodeAction::Layout, false, Kind::AntialiasOff},
    {"\\ax[", 135, CodeAction::Layout, true, Kind::PosX, -5000, 5000, "エラー：\\axの「]」が見つかりません"},
    {"\\ay[", 136, CodeAction::Layout, true, Kind::PosY, -5000, 5000, "エラー：\\ayの「]」が見つかりません"},
    {"\\iS[", 137, CodeAction::Layout, true, Kind::IconNearest, 0, 9999, "エラー：\\iの「]」が見つかりません"},
    {"\\cE[", 141, CodeAction::Layout, true, Kind::EdgeColor, -1, 9999, "エラー：\\cE[の「]」が見つかりません"},
    {"\\imgS[", 142, CodeAction::Layout, false, Kind::ImageNearest},
    {"\\wE[", 143, CodeAction::Layout, true, Kind::EdgeWidth, 1, 5, "エラー：\\wE[の「]」が見つかりません"},
    {"\\cS[", 144, CodeAction::Layout, true, Kind::ShadowColor, -1, 9999, "エラー：\\cS[の「]」が見つかりません"},
    {"\\isize[", 145, CodeAction::Layout, true, Kind::IconScale, 0, 999, "エラー：\\isize[の「]」が見つかりません"},
    {"\\bx[", 146, CodeAction::Layout, true, Kind::LineStartX, -5000, 5000, "エラー：\\bx[の「]」が見つかりません"},
    {"\\f+[", 147, CodeAction::Layout, true, Kind::FontSizeAdd, -5000, 5000, "エラー：\\f+[の「]」が見つかりません"},
    {"\\sh+", 148, CodeAction::Layout, false, Kind::ShadowOn},
    {"\\sh-", 149, CodeAction::Layout, false, Kind::ShadowOff},
};

// \v1[ .. \v9[ share one entry; their prefix is one byte longer than \v['s.
const CodeEntry kNumberSetCode = {"\\vK[", 11, CodeAction::Value, true, {}, 0, 0, "エラー：\\v?の「]」が見つかりません"};

const CodeEntry* entryFor(TextCodeId id) {
    if (id >= 11 && id <= 19) return &kNumberSetCode;
    for (const CodeEntry& entry : kCodes)
        if (entry.id == id) return &entry;
    return nullptr;
}

bool isValueCode(TextCodeId id) { return id >= 10 && id <= 52; }

// The code that starts with the backslash at p, or 0.
TextCodeId matchBackslashCode(const std::string& text, std::size_t p) {
    const std::string_view rest = std::string_view(text).substr(p);
    if (rest.size() >= 4 && rest[1] == 'v' && rest[2] >= '1' && rest[2] <= '9' && rest[3] == '[')
        return 10 + (rest[2] - '0');
    for (const CodeEntry& entry : kCodes) {
        if (!rest.starts_with(entry.prefix)) continue;
        // These two need a character after their "["; "\v[[" is no code.
        if (entry.id == 10 && (rest.size() <= 3 || rest[3] == '[')) continue;
        if (entry.id == 150 && rest.size() <= 5) continue;
        return entry.id;
    }
    return 0;
}

// The first byte at or after p that can begin a block or a code (0x01, CR, "<", "\\"), or the
// end. These are ASCII and no UTF-8 character holds an ASCII byte, so a walk character by
// character stops at the same place; eight bytes are tested at once.
std::size_t nextSpecialByte(std::string_view text, std::size_t p) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    const auto holds = [](std::uint64_t word, unsigned char b) {
        const std::uint64_t x = word ^ (kOnes * b);
        return ((x - kOnes) & ~x & kHighs) != 0;
    };
    const std::size_t n = text.size();
    for (; p + 8 <= n; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + p, 8);
        if (holds(word, 0x01) || holds(word, '\r') || holds(word, '<') || holds(word, '\\')) break;
    }
    while (p < n && text[p] != 0x01 && text[p] != '\r' && text[p] != '<' && text[p] != '\\') ++p;
    return p;
}

std::size_t characterLength(const std::string& text, std::size_t p) {
    return static_cast<std::size_t>(std::max(1, kitCharByteLength(std::string_view(text).substr(p))));
}

std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

// Ids are computed in 64 bits: one past the int32 range names nothing.
bool fitsId(std::int64_t id) {
    return id >= std::numeric_limits<std::int32_t>::min() && id <= std::numeric_limits<std::int32_t>::max();
}

std::string numberAt(std::int64_t id) {
    if (!fitsId(id)) return "0";
    return std::to_string(liveVariables().getVariable(static_cast<VariableId>(id)));
}

std::string stringAt(std::int64_t id) {
    if (!fitsId(id)) return {};
    return liveVariables().getStringVariable(static_cast<VariableId>(id));
}

std::string valueOf(TextCodeId id, std::int32_t n, ExpandContext& context) {
    switch (id) {
        case text_code::kVariable: return numberAt(std::int64_t{kVarNumberSet} + n);
        case text_code::kString: return stringAt(std::int64_t{kVarString} + n);
        case text_code::kSelf:
            liveVariables().mapOverride = context.mapId;
            return numberAt(std::int64_t{kVarMapSelf} + std::int64_t{context.mapEventId} * 10 + n);
        case text_code::kCommonSelf: {
            const std::int64_t target = std::int64_t{kVarCommonSelf} + std::int64_t{context.commonEventId} * 100 + n;
            return n >= 5 && n <= 9 ? stringAt(target) : numberAt(target);
        }
        case text_code::kSystem: return numberAt(std::int64_t{kVarSystem} + n);
        case text_code::kSystemString: return stringAt(std::int64_t{kVarSystemString} + n);
        default: return numberAt(std::int64_t{kVarNumberSet} + std::int64_t{id - 10} * 100000 + n);
    }
}

std::int32_t clampLayoutNumber(const CodeEntry& entry, std::int32_t n) {
    switch (entry.kind) {
        case Kind::Speed: return n > 60000 ? 60000 : n < 1 ? 65535 : n;
        case Kind::LineHeight: return std::clamp(n, 1, std::max(1, startupState().screenWidth));
        default: return std::clamp(n, entry.lo, entry.hi);
    }
}

void reportValueLeftOut(std::uint64_t grown) {
    reportTextError(translateText("エラー：文字列が長すぎるため、値の置き換えを行いませんでした"), textBoundDetail(grown),
                    textRunLocation());
}

void reportLayoutRange(const CodeEntry& entry, std::int32_t n) {
    if (entry.kind == Kind::Color && n > 9999)
        reportTextError(translateText("エラー：\\cの[]内は9999以下までしか受け付けません"),
                        translateWithNumber("指定色 > %d", n), textRunLocation());
    if (entry.kind == Kind::Font && (n < 0 || n > 3))
        reportTextError(translateText("エラー：\\fontの[ ]内の値が0～3の範囲を超えています"), "", "");
    if (entry.kind == Kind::LetterSpacing && (n < -100 || n > 100) && startupState().testPlay)
        reportTextError(translateText("エラー：\\-の数値が-100～100の範囲を超えています"), std::to_string(n),
                        textRunLocation());
}

Game_Database& databaseOf(TextCodeId id) {
    if (id == text_code::kUserDb) return UserDatabase;
    if (id == text_code::kChangeableDb) return ChangeableDatabase;
    return SystemDatabase;
}

std::int64_t databaseBase(TextCodeId id) {
    if (id == text_code::kUserDb) return kVarUserDb;
    if (id == text_code::kChangeableDb) return kVarChangeableDb;
    return kVarSystemDb;
}

// "t", "t:d" or "t:d:i" between the prefix and the "]".
std::string databaseValue(TextCodeId id, std::string_view inner, ExpandContext& context) {
    const int first = findSkippingControls(inner, ":", 0);
    const std::int32_t t = readDecimalPrefix(inner);
    if (first < 0) return std::string(databaseOf(id).typeName(t));
    const int second = findSkippingControls(inner, ":", first + 1);
    const std::int32_t d = readDecimalPrefix(inner.substr(static_cast<std::size_t>(first) + 1));
    if (second < 0) {
        context.passes = 2;
        return std::string(databaseOf(id).recordName(t, d));
    }
    const std::int32_t i = readDecimalPrefix(inner.substr(static_cast<std::size_t>(second) + 1));
    const std::int64_t cell = databaseBase(id) + std::int64_t{t} * 1000000 + std::int64_t{d} * 100 + i;
    const std::string text = stringAt(cell);
    // The store answers "<<ERROR>>" for a string read of a number cell.
    if (text == "<<ERROR>>") return numberAt(cell);
    context.passes = 2;
    return text;
}

void handleCode(std::string& text, std::size_t p, TextCodeId id, ExpandContext& context) {
    if (id == text_code::kCarriageReturn) {
        text.erase(p, 1);
        return;
    }
    const std::string backslash = makeControlSequence(Kind::Backslash);
    if (id == text_code::kEscapedBackslash || id == text_code::kLoneBackslash) {
        text.replace(p, id == text_code::kEscapedBackslash ? 2 : 1, backslash);
        return;
    }
    if (id >= 123 && id <= 125) {   // <L> <C> <R>
        const Kind kind = id == 123 ? Kind::AlignLeft : id == 124 ? Kind::AlignCenter : Kind::AlignRight;
        text.replace(p, 3, makeControlSequence(kind));
        return;
    }
    const CodeEntry* entry = entryFor(id);
    if (!entry) return;
    if (!entry->bracket) {
        text.replace(p, entry->prefix.size(), makeControlSequence(entry->kind));
        return;
    }
    const int close = findSkippingControls(text, "]", static_cast<int>(p));
    if (close < 0) reportTextError(translateText(entry->missingText), textRunLocation(), "");
    if (close < 0 && entry->action == CodeAction::Database) return;
    const std::size_t start = std::min(text.size(), p + entry->prefix.size());
    // Without a "]" the code ends at its second character: only "\v" of "\v[3" is replaced.
    const std::size_t end = close < 0 ? p + 2 : static_cast<std::size_t>(close) + 1;
    const std::int32_t n = readDecimalPrefix(std::string_view(text).substr(start));
    std::string replacement;
    switch (entry->action) {
        case CodeAction::Value: replacement = valueOf(id, n, context); break;
        case CodeAction::Picture: {
            const auto& fileName = textCodeHooks().pictureFileName;
            replacement = fileName ? fileName(n) : "<<NotFound>>";
            break;
        }
        case CodeAction::Database:
            replacement = databaseValue(id, std::string_view(text).substr(start, static_cast<std::size_t>(close) - start),
                                        context);
            break;
        case CodeAction::Layout:
            reportLayoutRange(*entry, n);
            replacement = makeControlSequence(entry->kind, clampLayoutNumber(*entry, n));
            break;
    }
    // A value that would take the text past the text bound is left out (reported once per
    // text): a text of many codes for one long string would otherwise multiply it.
    const std::size_t removed = std::min(end, text.size()) - p;
    const std::uint64_t grown = std::uint64_t{context.bytesBefore} + text.size() - removed + replacement.size();
    if (replacement.size() > removed && !fitsTextBound(grown)) {
        if (!context.reportedTooLong) reportValueLeftOut(grown);
        context.reportedTooLong = true;
        replacement.clear();
    }
    text.replace(p, removed, replacement);
}

void expandPass(std::string& text, bool valueOnly, ExpandContext& context) {
    const TextCodeList codes = tokenizeTextCodes(text, valueOnly);
    for (std::size_t k = codes.ids.size(); k-- > 0;) {
        const auto p = static_cast<std::size_t>(codes.positions[k]);
        if (p < text.size()) handleCode(text, p, codes.ids[k], context);
    }
}

// The "@" first line: its number goes to system variable 0 and the line goes.
void takeAtLine(std::string& text) {
    if (text.empty() || text[0] != '@') return;
    const std::size_t lineFeed = text.find('\n');
    if (lineFeed == std::string::npos) {
        text.clear();
        return;
    }
    const std::string number = text.substr(1, lineFeed - 1);
    std::size_t characters = 0;
    for (std::size_t p = 0; p < number.size(); p += characterLength(number, p)) ++characters;
    std::int32_t value = readDecimalPrefix(number);
    if (characters > 9) {
        reportTextError(translateText("＠後に数字だけでなく、文字が入っている可能性があります"), "", "");
        value = 0;
    }
    liveVariables().setVariable(kVarSystem, value);
    text.erase(0, lineFeed + 1);
}

}  // namespace text_code_parts

using namespace text_code_parts;

std::int32_t readDecimalPrefix(std::string_view text) {
    std::size_t p = 0;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
    std::int64_t value = 0;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
        value = value * 10 + (text[p] - '0');
        if (value > std::int64_t{1} << 32) value = std::int64_t{1} << 32;   // saturated below
    }
    return saturate(negative ? -value : value);
}

TextCodeHooks& textCodeHooks() {
    static TextCodeHooks hooks;
    return hooks;
}

TextCodeList tokenizeTextCodes(const std::string& text, bool valueOnly) {
    TextCodeList list;
    const auto add = [&](std::size_t p, TextCodeId id) {
        list.positions.push_back(static_cast<std::int32_t>(p));
        list.ids.push_back(id);
    };
    std::size_t p = 0;
    while (p < text.size()) {
        const char c = text[p];
        if (c == kControlStart) {
            p += controlSpanAt(text, p).length;
        } else if (c == '\r') {
            if (!valueOnly) add(p, text_code::kCarriageReturn);
            ++p;
        } else if (c == '<' && p + 2 < text.size() && text[p + 2] == '>' &&
                   (text[p + 1] == 'L' || text[p + 1] == 'C' || text[p + 1] == 'R')) {
            if (!valueOnly) add(p, text[p + 1] == 'L' ? 123 : text[p + 1] == 'C' ? 124 : 125);
            p += 3;
        } else if (c != '\\') {
            p = nextSpecialByte(text, p + 1);
        } else if (p + 1 < text.size() && text[p + 1] == '\\') {
            if (!valueOnly) add(p, text_code::kEscapedBackslash);
            p += 2;
        } else if (p + 1 < text.size() && kCodeStarts.find(text[p + 1]) != std::string_view::npos) {
            const TextCodeId id = matchBackslashCode(text, p);
            if (id != 0 && (isValueCode(id) || !valueOnly)) add(p, id);
            ++p;   // codes nested in the brackets are listed too
        } else {
            if (!valueOnly) add(p, text_code::kLoneBackslash);
            ++p;
        }
    }
    return list;
}

std::string expandTextCodes(std::string text, std::int32_t mapEventId, std::int32_t mapId, std::int32_t commonEventId,
                            bool valueOnly, const TextExpandOptions& options) {
    if (options.atLine) takeAtLine(text);
    if (options.affixes) text = options.prefix + text + options.suffix;
    ExpandContext context{mapEventId, mapId, commonEventId, options.bytesBefore};
    for (int pass = 0; pass < context.passes && pass < 2; ++pass) expandPass(text, valueOnly, context);
    return text;
}

namespace text_code_parts {

// A string value the store keeps is referred to where it lies; any other is read as the
// expansion reads it. A later read may make a database record and move the cells of its type,
// so the plan looks its texts up again by id once every code is read.
TextPiece stringValue(std::int64_t id, const Game_Variables& store) {
    if (fitsId(id)) {
        if (const std::string* kept = store.plainString(static_cast<VariableId>(id)))
            return {{}, kept, static_cast<VariableId>(id)};
    }
    return {stringAt(id)};
}

TextPiece plannedValue(const PlannedCode& code, ExpandContext& context, const Game_Variables& store) {
    const std::int32_t n = code.n;
    switch (code.entry->action) {
        case CodeAction::Layout: return {makeControlSequence(code.entry->kind, n)};
        case CodeAction::Picture: {
            const auto& fileName = textCodeHooks().pictureFileName;
            return {fileName ? fileName(n) : "<<NotFound>>"};
        }
        case CodeAction::Database: {
            // A cell's text where the database keeps it; a number cell reads "<<ERROR>>" as a
            // text, and then its number is put in.
            const int first = findSkippingControls(code.inner, ":", 0);
            const int second = first < 0 ? -1 : findSkippingControls(code.inner, ":", first + 1);
            if (second < 0) return {databaseValue(code.id, code.inner, context)};
            const std::int32_t t = readDecimalPrefix(code.inner);
            const std::int32_t d = readDecimalPrefix(code.inner.substr(static_cast<std::size_t>(first) + 1));
            const std::int32_t i = readDecimalPrefix(code.inner.substr(static_cast<std::size_t>(second) + 1));
            const std::int64_t cell = databaseBase(code.id) + std::int64_t{t} * 1000000 + std::int64_t{d} * 100 + i;
            TextPiece text = stringValue(cell, store);
            if (text.text() == "<<ERROR>>") return {numberAt(cell)};
            context.passes = 2;
            return text;
        }
        case CodeAction::Value: break;
    }
    switch (code.id) {
        case text_code::kString: return stringValue(std::int64_t{kVarString} + n, store);
        case text_code::kSystemString: return stringValue(std::int64_t{kVarSystemString} + n, store);
        case text_code::kCommonSelf:
            if (n >= 5 && n <= 9)
                return stringValue(std::int64_t{kVarCommonSelf} + std::int64_t{context.commonEventId} * 100 + n, store);
            return {valueOf(code.id, n, context)};
        default: return {valueOf(code.id, n, context)};
    }
}

}  // namespace text_code_parts

std::optional<PlannedExpansion> plannedExpansion(const std::string& text, const Game_Variables& store,
                                                 std::int32_t mapEventId, std::int32_t mapId, std::int32_t commonEventId) {
    const TextCodeList codes = tokenizeTextCodes(text, false);
    // First where each code ends, from the last to the first as the expansion goes, without
    // reading anything: a code this plan cannot follow gives nothing before any value is read.
    std::vector<PlannedCode> planned(codes.ids.size());
    std::size_t segmentEnd = text.size();
    for (std::size_t k = codes.ids.size(); k-- > 0;) {
        PlannedCode& code = planned[k];
        code.p = static_cast<std::size_t>(codes.positions[k]);
        code.id = codes.ids[k];
        code.end = code.p + 1;
        if (code.id == text_code::kEscapedBackslash) code.end = code.p + 2;
        else if (code.id >= 123 && code.id <= 125) code.end = code.p + 3;
        else if (code.id != text_code::kCarriageReturn && code.id != text_code::kLoneBackslash) {
            code.entry = entryFor(code.id);
            if (!code.entry) return std::nullopt;
            code.end = code.p + code.entry->prefix.size();
            if (code.entry->bracket) {
                // The "]" the expansion would find lies in the text's own bytes before the next
                // code, which the expansion has replaced by then.
                const int close = findSkippingControls(text, "]", static_cast<int>(code.p));
                if (close < 0 || static_cast<std::size_t>(close) >= segmentEnd) return std::nullopt;
                const std::size_t start = std::min(text.size(), code.end);
                code.n = readDecimalPrefix(std::string_view(text).substr(start));
                code.inner = std::string_view(text).substr(start, static_cast<std::size_t>(close) - start);
                code.end = static_cast<std::size_t>(close) + 1;
                if (code.entry->action == CodeAction::Layout) {
                    // A number out of its range is reported: only the expansion does that.
                    if (clampLayoutNumber(*code.entry, code.n) != code.n || (code.entry->kind == Kind::Speed && code.n < 1))
                        return std::nullopt;
                }
            } else if (code.entry->action != CodeAction::Layout) {
                return std::nullopt;
            }
        }
        if (code.end > segmentEnd) return std::nullopt;
        segmentEnd = code.p;
    }
    // Then the values, in the same order, with what reading them does; the text's own bytes
    // after each code, then the code's replacement.
    PlannedExpansion plan;
    std::vector<TextPiece>& pieces = plan.pieces;
    ExpandContext context{mapEventId, mapId, commonEventId, 0};
    std::uint64_t bytes = text.size();
    segmentEnd = text.size();
    for (std::size_t k = planned.size(); k-- > 0;) {
        const PlannedCode& code = planned[k];
        TextPiece piece;
        if (code.id == text_code::kEscapedBackslash || code.id == text_code::kLoneBackslash)
            piece.own = makeControlSequence(Kind::Backslash);
        else if (code.id >= 123 && code.id <= 125)
            piece.own = makeControlSequence(code.id == 123 ? Kind::AlignLeft : code.id == 124 ? Kind::AlignCenter : Kind::AlignRight);
        else if (code.entry && !code.entry->bracket)
            piece.own = makeControlSequence(code.entry->kind);
        else if (code.entry)
            piece = plannedValue(code, context, store);
        // A value that would take the text past the bound is left out, reported once.
        const std::size_t removed = code.end - code.p, added = piece.text().size();
        if (added > removed && !fitsTextBound(bytes - removed + added)) {
            if (!context.reportedTooLong) reportValueLeftOut(bytes - removed + added);
            context.reportedTooLong = true;
            piece = TextPiece{};
        }
        bytes = bytes - removed + piece.text().size();
        pieces.push_back({text.substr(code.end, segmentEnd - code.end)});
        pieces.push_back(std::move(piece));
        segmentEnd = code.p;
    }
    pieces.push_back({text.substr(0, segmentEnd)});
    std::reverse(pieces.begin(), pieces.end());
    for (TextPiece& piece : pieces)
        if (piece.variable) piece.variable = store.plainString(piece.keptId);
    plan.secondPass = context.passes == 2;
    plan.reportedTooLong = context.reportedTooLong;
    plan.mapEventId = mapEventId;
    plan.mapId = mapId;
    plan.commonEventId = commonEventId;
    return plan;
}

std::string PlannedExpansion::text() const {
    std::string joined;
    for (const TextPiece& piece : pieces) joined += piece.text();
    if (!secondPass) return joined;
    ExpandContext context{mapEventId, mapId, commonEventId, 0, 2, reportedTooLong};
    expandPass(joined, false, context);
    return joined;
}

bool PlannedExpansion::isItsJoin() const { return !secondPass || joinHoldsNoCode(pieces); }


namespace {

// One piece of a join to walk: its bytes, and the kept text they are, if any.
struct WalkPiece {
    std::string_view bytes;
    const std::string* kept = nullptr;
};

// Walks the join of count pieces (pieceAt(i) gives piece i) as tokenizeTextCodes walks a text,
// without building it. Kept texts marked closed, met where the walk stands at their start, are
// stepped over at once; with markKept, a kept text met so and found closed is marked.
template <typename PieceAt>
JoinWalk walkPieces(std::size_t count, const PieceAt& pieceAt, bool markKept) {
    // The walk's place: piece k, byte at of its text; pos in the join.
    std::size_t k = 0, at = 0;
    std::uint64_t pos = 0, total = 0, lastLess = 0;
    bool sawLess = false;
    for (std::size_t i = 0; i < count; ++i) total += pieceAt(i).bytes.size();
    const auto text = [&](std::size_t i) { return pieceAt(i).bytes; };
    const auto advance = [&](std::uint64_t n) {
        pos += n;
        while (k < count && n >= text(k).size() - at) {
            n -= text(k).size() - at;
            ++k;
            at = 0;
        }
        if (k < count) at += static_cast<std::size_t>(n);
    };
    // The byte ahead steps from here, or -1 past the join's end.
    const auto peek = [&](std::size_t ahead) -> int {
        std::size_t i = k, offset = at + ahead;
        while (i < count && offset >= text(i).size()) offset -= text(i++).size();
        return i < count ? static_cast<unsigned char>(text(i)[offset]) : -1;
    };
    while (k < count) {
        const WalkPiece current = pieceAt(k);
        const std::string_view piece = current.bytes;
        if (at == 0 && current.kept && !piece.empty() && markKept && !isTextMarkedClosed(*current.kept) &&
            isClosedText(piece))
            markTextClosed(*current.kept);
        if (at == 0 && (piece.empty() || (current.kept && isTextMarkedClosed(*current.kept)))) {
            pos += piece.size();
            ++k;
            continue;
        }
        const char c = piece[at];
        if (c == kControlStart) {
            const int length = peek(1);
            // A sequence cut short runs to the end of the join.
            if (length < 0) return {false, false};
            advance(1 + static_cast<std::uint64_t>(length));
            if (pos > total) return {false, false};
        } else if (c == '\r' || c == '\\') {
            return {true, false};
        } else if (c == '<') {
            const int letter = peek(1);
            const bool alignLetter = letter == 'L' || letter == 'C' || letter == 'R';
            if (peek(2) == '>' && alignLetter) return {true, false};
            // Only a "<" at the end, or one before an alignment letter at the end, can begin
            // "<C>" with what follows: "x<a" is closed.
            if (letter < 0 || (alignLetter && peek(2) < 0)) {
                sawLess = true;
                lastLess = pos;
            }
            advance(1);
        } else {
            const std::size_t next = nextSpecialByte(piece, at + 1);
            advance(next - at);
        }
    }
    return {false, !(sawLess && lastLess + 2 >= total)};
}

}  // namespace

JoinWalk walkJoin(std::span<const TextPiece> pieces) {
    return walkPieces(
        pieces.size(), [&](std::size_t i) { return WalkPiece{pieces[i].text(), pieces[i].variable}; }, true);
}

bool joinHoldsNoCode(std::span<const TextPiece> pieces) { return !walkJoin(pieces).holdsCode; }

bool isClosedText(std::string_view text) {
    return walkPieces(1, [&](std::size_t) { return WalkPiece{text}; }, false).closed;
}
