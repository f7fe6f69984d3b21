// CSV exchange of a run of records of one type.
//
// Export writes the UTF-8 signature, a header row of the item names and one row per record;
// every field, the last included, is followed by a comma and rows end in CR LF. Texts are
// quoted and written as they are (quotes inside are not doubled). Import reads the same form,
// tolerating the quoting spreadsheets write: doubled quotes, commas and line breaks inside
// quotes. Stored control sequences (0x01, count, ...) inside texts are copied whole, so their
// parameter bytes are never taken for commas, quotes or line breaks. A text cell is held to the
// text bound as every text a command stores: the parse keeps at most the bound's bytes of a
// field (and none while it only counts rows), so a cell of any length costs no more memory,
// and a longer one is reported and not stored.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/text_bound.h"
#include "base/text_format.h"
#include "catalogue/text_encoding.h"
#include "catalogue/translate.h"
#include "gamedata/control_text.h"
#include "gamedata/database_records.h"
#include "gamedata/database_report.h"
#include "kit/files.h"
#include "kit/platform.h"

namespace {

constexpr std::string_view kUtf8Signature = "\xEF\xBB\xBF";

enum class CsvState { FieldStart, Quoted, Unquoted, AfterQuote };

// A decimal field read as the Windows runtime's atoi reads it: leading blanks and a sign,
// digits up to the first other byte, values beyond int32 held at its limits.
std::int32_t fieldNumber(const std::string& field) {
    const long long value = std::strtoll(field.c_str(), nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// The length of the control sequence starting at text[at] (a 0x01 byte), clipped to the end of
// the text; 1 when the count byte is no valid length (0, or 0x80 and above in a byte that the
// editor stores signed), so the 0x01 is taken as an ordinary byte and the parse only ever
// moves forward.
std::size_t controlSequenceLength(std::string_view text, std::size_t at) {
    if (at + 1 >= text.size()) return 1;
    const auto count = static_cast<std::uint8_t>(text[at + 1]);
    if (count == 0 || count >= 0x80) return 1;
    return std::min<std::size_t>(1 + count, text.size() - at);
}

class CsvParser {
public:
    CsvParser(Game_Database& db, std::int32_t t, std::int32_t first, bool apply, bool utf8)
        : db_(db), type_(t), first_(first), apply_(apply), utf8_(utf8) {}

    std::int32_t parse(std::string_view text, std::int32_t rowCount) {
        for (std::size_t at = 0; at < text.size();) {
            const char c = text[at];
            if (c == '\x01' && controlSequenceLength(text, at) > 1) {
                const std::size_t length = controlSequenceLength(text, at);
                if (state_ != CsvState::AfterQuote) addToField(text.substr(at, length));
                if (state_ == CsvState::FieldStart) state_ = CsvState::Unquoted;
                at += length;
                continue;
            }
            if (c == '"' && state_ == CsvState::Quoted && at + 1 < text.size() && text[at + 1] == '"') {
                addToField("\"");
                at += 2;
                continue;
            }
            ++at;
            if (c == '\n' && state_ != CsvState::Quoted) {
                if (state_ == CsvState::Unquoted) storeField();
                if (++rowsEnded_ == rowCount) return rowsEnded_;
                startRow();
                continue;
            }
            takeByte(c);
        }
        // A last row without a line break counts; a field still open is not stored.
        const bool atRowStart = state_ == CsvState::FieldStart && column_ == 0;
        return rowsEnded_ + (atRowStart ? 0 : 1);
    }

private:
    void takeByte(char c) {
        if (c == '\r') return;
        switch (state_) {
            case CsvState::FieldStart:
                if (c == '"') state_ = CsvState::Quoted;
                else if (c == ',') nextColumn(true);
                else {
                    addToField({&c, 1});
                    state_ = CsvState::Unquoted;
                }
                break;
            case CsvState::Quoted:
                if (c == '"') {
                    storeField();
                    state_ = CsvState::AfterQuote;
                } else if (c == '\n') {
                    addToField("\r\n");
                } else {
                    addToField({&c, 1});
                }
                break;
            case CsvState::Unquoted:
                if (c == ',') nextColumn(true);
                else if (c != '"') addToField({&c, 1});
                break;
            case CsvState::AfterQuote:
                if (c == ',') nextColumn(false);
                break;
        }
    }

    void nextColumn(bool store) {
        if (store) storeField();
        ++column_;
        clearField();
        state_ = CsvState::FieldStart;
    }

    void startRow() {
        ++record_;
        column_ = 0;
        clearField();
        state_ = CsvState::FieldStart;
    }

    // Bytes past the text bound are counted, not kept: the field is refused whole anyway. A
    // number reads the digits at its start.
    void addToField(std::string_view bytes) {
        fieldBytes_ += bytes.size();
        if (apply_ && field_.size() <= kMaxTextBytes) field_.append(bytes.substr(0, kMaxTextBytes + 1 - field_.size()));
    }

    void clearField() {
        field_.clear();
        fieldBytes_ = 0;
    }

    void reportTooLong(std::int64_t record, std::int32_t item, std::uint64_t bytes) const {
        reportDatabaseError(translateText("文字列が長すぎるため格納できませんでした"),
                            formatText(translateText("タイプ%d データ%d 内容%d"), type_, static_cast<std::int32_t>(record), item) +
                                " " + textBoundDetail(bytes));
    }

    // Only cells that exist are written: the caller grows the type before the import, and a
    // record number far past the end is never made here.
    void storeField() {
        if (!apply_ || type_ < 0 || static_cast<std::size_t>(type_) >= db_.tables.size()) return;
        DbTable& table = db_.tables[static_cast<std::size_t>(type_)];
        const std::int64_t record = std::int64_t{first_} + record_;
        if (column_ >= table.itemKinds.size() || record < 0 || record >= static_cast<std::int64_t>(table.records.size()))
            return;
        const std::int32_t kind = table.itemKinds[column_];
        const auto column = static_cast<std::int32_t>(column_);
        if (isNumberKind(kind)) {
            table.records[static_cast<std::size_t>(record)].numbers[static_cast<std::size_t>(kind - kFirstNumberKind)] =
                fieldNumber(field_);
        } else if (isStringKind(kind)) {
            if (!fitsTextBound(fieldBytes_)) {
                reportTooLong(record, column, fieldBytes_);
                return;
            }
            // A legacy text grows when it becomes UTF-8.
            const std::string converted = utf8_ ? std::string() : legacyToUtf8(field_, dataLocaleName());
            const std::string_view text = utf8_ ? std::string_view(field_) : std::string_view(converted);
            if (!fitsTextBound(text.size())) {
                reportTooLong(record, column, text.size());
                return;
            }
            db_.setString(type_, static_cast<std::int32_t>(record), column, text);
        }
    }

    Game_Database& db_;
    std::int32_t type_;
    std::int32_t first_;
    bool apply_;
    bool utf8_;
    CsvState state_ = CsvState::FieldStart;
    std::size_t column_ = 0;
    std::int64_t record_ = 0;
    std::int32_t rowsEnded_ = 0;
    std::string field_;
    std::uint64_t fieldBytes_ = 0;
};

}  // namespace

void Game_Database::buildCsv(std::string& out, std::int32_t t, std::int32_t first, std::int32_t count) const {
    out += kUtf8Signature;
    if (t < 0 || static_cast<std::size_t>(t) >= tables.size()) {
        out += "\r\n";
        return;
    }
    const DbTable& table = tables[static_cast<std::size_t>(t)];
    const std::vector<std::string>* names =
        static_cast<std::size_t>(t) < typeDefs.size() ? &typeDefs[static_cast<std::size_t>(t)].itemNames : nullptr;
    for (std::size_t i = 0; i < table.itemKinds.size(); ++i) {
        out += '"';
        if (names && i < names->size()) out += (*names)[i];
        out += "\",";
    }
    out += "\r\n";
    // Rows only for records that exist: a count running past the end (callers clamp it) must not
    // make a text of billions of rows.
    const std::int64_t end = std::min<std::int64_t>(std::int64_t{first} + std::max(count, 0), recordCount(t));
    for (std::int64_t r = std::max(first, 0); r < end; ++r) {
        const auto record = static_cast<std::int32_t>(r);
        for (std::size_t i = 0; i < table.itemKinds.size(); ++i) {
            const std::int32_t kind = table.itemKinds[i];
            const auto item = static_cast<std::int32_t>(i);
            if (isNumberKind(kind)) {
                out += std::to_string(getNumber(t, record, item));
                out += ',';
            } else if (isStringKind(kind)) {
                out += '"';
                out += getString(t, record, item);
                out += "\",";
            }
        }
        out += "\r\n";
    }
}

bool Game_Database::exportCsv(std::string_view path, std::int32_t t, std::int32_t first, std::int32_t count) const {
    std::string text;
    buildCsv(text, t, first, count);
    return writeFileAtomically(path, text);
}

std::int32_t Game_Database::parseCsv(std::string_view text, std::int32_t t, std::int32_t first, std::int32_t rowCount,
                                     bool apply) {
    if (rowCount <= 0) return 0;
    text = text.substr(0, text.find('\0'));
    bool utf8 = true;
    if (text.starts_with(kUtf8Signature)) text.remove_prefix(kUtf8Signature.size());
    else utf8 = isValidUtf8(text);
    const std::size_t headerEnd = text.find('\n');
    if (headerEnd == std::string_view::npos) return 0;
    text.remove_prefix(headerEnd + 1);
    return CsvParser(*this, t, first, apply, utf8).parse(text, rowCount);
}

std::int32_t Game_Database::importCsv(std::string_view path, std::int32_t t, std::int32_t first, std::int32_t rowCount,
                                      bool apply) {
    const auto bytes = kitReadWholeFile(path);
    if (!bytes) {
        reportDatabaseError(translateText("読み込みエラー"),
                            formatText(translateText("データファイル %s がありません"), std::string(path).c_str()));
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return parseCsv(text, t, first, rowCount, apply);
}
