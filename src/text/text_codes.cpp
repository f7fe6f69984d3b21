#include "text/text_codes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "base/control_sequence.h"
#include "base/text_bound.h"
#include "catalogue/translate.h"
#include "gamedata/control_text.h"
#include "gamedata/database_load.h"
#include "gamedata/database_records.h"
#include "kit/font.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "text/text_report.h"
#include "variables/game_variables.h"

namespace {

using Kind = ControlSequenceKind;

// What a code does once found. Value codes insert a value, layout codes a control sequence
// (numbered ones clamp their number to lo..hi), the rest are handled by id.
enum class CodeAction { Value, Layout, Database, Picture };

struct CodeEntry {
    std::string_view prefix;   // as written, the backslash included
    TextCodeId id;
    CodeAction action;
    bool bracket;              // the number and a "]" follow
    Kind kind = Kind::Backslash;
    std::int32_t lo = 0, hi = 0;
    const char* missingText = nullptr;   // reported when no "]" follows
};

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

constexpr std::string_view kCodeStarts = "!-.<>AEN^abcfimprsuvw";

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
std::size_t nextSpecialByte(const std::string& text, std::size_t p) {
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

struct ExpandContext {
    std::int32_t mapEventId;
    std::int32_t mapId;
    std::int32_t commonEventId;
    int passes = 1;
    bool reportedTooLong = false;
};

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
    const std::uint64_t grown = std::uint64_t{text.size()} - removed + replacement.size();
    if (replacement.size() > removed && !fitsTextBound(grown)) {
        if (!context.reportedTooLong)
            reportTextError(translateText("エラー：文字列が長すぎるため、値の置き換えを行いませんでした"), textBoundDetail(grown),
                            textRunLocation());
        context.reportedTooLong = true;
        replacement.clear();
    }
    text.replace(p, removed, replacement);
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

}  // namespace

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
    ExpandContext context{mapEventId, mapId, commonEventId};
    for (int pass = 0; pass < context.passes && pass < 2; ++pass) {
        const TextCodeList codes = tokenizeTextCodes(text, valueOnly);
        for (std::size_t k = codes.ids.size(); k-- > 0;) {
            const auto p = static_cast<std::size_t>(codes.positions[k]);
            if (p < text.size()) handleCode(text, p, codes.ids[k], context);
        }
    }
    return text;
}

std::optional<std::vector<TextPiece>> plannedExpansion(const std::string& text, const Game_Variables& store) {
    const TextCodeList codes = tokenizeTextCodes(text, false);
    // From the last code to the first, as the expansion goes: the text's own bytes after each
    // code, then the code's replacement.
    std::vector<TextPiece> pieces;
    std::uint64_t bytes = text.size();
    std::size_t segmentEnd = text.size();
    for (std::size_t k = codes.ids.size(); k-- > 0;) {
        const auto p = static_cast<std::size_t>(codes.positions[k]);
        const TextCodeId id = codes.ids[k];
        TextPiece piece;
        std::size_t end = p + 1;
        if (id == text_code::kEscapedBackslash || id == text_code::kLoneBackslash) {
            end = p + (id == text_code::kEscapedBackslash ? 2 : 1);
            piece.own = makeControlSequence(Kind::Backslash);
        } else if (id >= 123 && id <= 125) {
            end = p + 3;
            piece.own = makeControlSequence(id == 123 ? Kind::AlignLeft : id == 124 ? Kind::AlignCenter : Kind::AlignRight);
        } else if (id != text_code::kCarriageReturn) {
            const CodeEntry* entry = entryFor(id);
            if (!entry) return std::nullopt;
            end = p + entry->prefix.size();
            if (!entry->bracket) {
                if (entry->action != CodeAction::Layout) return std::nullopt;
                piece.own = makeControlSequence(entry->kind);
            } else {
                // The "]" the expansion would find lies in the text's own bytes before the next
                // code, which the expansion has replaced by then.
                const int close = findSkippingControls(text, "]", static_cast<int>(p));
                if (close < 0 || static_cast<std::size_t>(close) >= segmentEnd) return std::nullopt;
                const std::int32_t n = readDecimalPrefix(std::string_view(text).substr(std::min(text.size(), end)));
                end = static_cast<std::size_t>(close) + 1;
                if (entry->action == CodeAction::Layout) {
                    if (clampLayoutNumber(*entry, n) != n || (entry->kind == Kind::Speed && n < 1)) return std::nullopt;
                    piece.own = makeControlSequence(entry->kind, n);
                } else if (id == text_code::kString) {
                    // Past the string variables' range the read answers as another range does.
                    if (n < 0 || n >= 1000000) return std::nullopt;
                    // A string variable never written reads empty.
                    piece.variable = store.plainString(kVarString + n);
                } else if (id == text_code::kVariable || (id >= 11 && id <= 19)) {
                    ExpandContext context{0, 0, 0};
                    piece.own = valueOf(id, n, context);
                } else {
                    return std::nullopt;
                }
            }
        }
        if (end > segmentEnd) return std::nullopt;
        // A value that would take the text past the bound is left out, with a report.
        const std::size_t removed = end - p, added = piece.text().size();
        if (added > removed && !fitsTextBound(bytes - removed + added)) return std::nullopt;
        bytes = bytes - removed + added;
        pieces.push_back({text.substr(end, segmentEnd - end)});
        pieces.push_back(std::move(piece));
        segmentEnd = p;
    }
    pieces.push_back({text.substr(0, segmentEnd)});
    std::reverse(pieces.begin(), pieces.end());
    return pieces;
}
