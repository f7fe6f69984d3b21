#include "kit/code_page_table.h"

namespace {

bool isDoubleBytePage(int codePage) {
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

bool isSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit < 0xE000;
}

}  // namespace

std::unique_ptr<CodePageDecodeTable> CodePageDecodeTable::build(int codePage, const CodePageSlowPath& slow) {
    std::unique_ptr<CodePageDecodeTable> table(new CodePageDecodeTable(codePage, slow));
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const IconvOutcome outcome = slow.classify(codePage, {&byte, 1});
        // A byte that needs a following one outside the four double-byte pages may begin a
        // longer sequence (EUC, GB18030): the table cannot describe that page.
        if (outcome != IconvOutcome::Complete && outcome != IconvOutcome::Invalid && !isDoubleBytePage(codePage))
            return nullptr;
        const std::u16string alone = slow.decode(codePage, {&byte, 1});
        if (alone.size() == 1 && !isSurrogate(alone[0])) table->alone_[static_cast<std::size_t>(b)] = {alone[0], 1};
        table->startsPair_[static_cast<std::size_t>(b)] = outcome != IconvOutcome::Complete;
    }
    return table;
}

const CodePageDecodeTable::Row& CodePageDecodeTable::rowOf(unsigned char first) {
    std::unique_ptr<Row>& row = rows_[first];
    if (row) return *row;
    row = std::make_unique<Row>();
    for (int second = 0; second < 256; ++second) {
        const char pair[2] = {static_cast<char>(first), static_cast<char>(second)};
        const IconvOutcome outcome = slow_.classify(codePage_, {pair, 2});
        if (outcome != IconvOutcome::Complete && outcome != IconvOutcome::Invalid) continue;  // left to iconv
        const std::u16string units = slow_.decode(codePage_, {pair, 2});
        if (units.empty() || isSurrogate(units[0])) continue;
        Entry& entry = (*row)[static_cast<std::size_t>(second)];
        if (units.size() == 1) {
            entry = {units[0], 2};  // the pair's character, or one replacement for both bytes
        } else if (outcome == IconvOutcome::Invalid) {
            entry = {units[0], 1};  // the first byte alone was replaced; the second is read afresh
        }
    }
    return *row;
}

template <class Put>
bool CodePageDecodeTable::decodeEach(std::string_view bytes, Put put) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = at + bytes.size();
    while (at < end) {
        const unsigned char first = *at;
        Entry entry = alone_[first];
        if (startsPair_[first] && at + 1 < end) {
            const Row* row = rows_[first].get();
            entry = (row ? *row : rowOf(first))[at[1]];
        }
        if (entry.length == 0) return false;
        put(entry.unit);
        at += entry.length;
    }
    return true;
}

bool CodePageDecodeTable::decode(std::string_view bytes, std::u16string& out) {
    out.resize(bytes.size());  // every entry takes at least one byte and gives one unit
    char16_t* next = out.data();
    if (!decodeEach(bytes, [&](char16_t unit) { *next++ = unit; })) return false;
    out.resize(static_cast<std::size_t>(next - out.data()));
    return true;
}

bool CodePageDecodeTable::decodeToUtf8(std::string_view bytes, std::string& out) {
    // A byte gives at most one unit and a unit at most three bytes. Short texts, nearly all of
    // them, are decoded on the stack so that the result is allocated once at its own size.
    char small[384];
    std::string large;
    char* begin = small;
    if (bytes.size() * 3 > sizeof small) {
        large.resize(bytes.size() * 3);
        begin = large.data();
    }
    char* next = begin;
    const bool decoded = decodeEach(bytes, [&](char16_t unit) {
        if (unit < 0x80) {
            *next++ = static_cast<char>(unit);
        } else if (unit < 0x800) {
            *next++ = static_cast<char>(0xC0 | (unit >> 6));
            *next++ = static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            *next++ = static_cast<char>(0xE0 | (unit >> 12));
            *next++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            *next++ = static_cast<char>(0x80 | (unit & 0x3F));
        }
    });
    if (!decoded) return false;
    const auto length = static_cast<std::size_t>(next - begin);
    if (begin == small) {
        out.assign(small, length);
    } else {
        large.resize(length);
        out = std::move(large);
    }
    return true;
}
