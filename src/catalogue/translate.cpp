#include "catalogue/translate.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "catalogue/text_encoding.h"
#include "catalogue/translation_table.h"

std::atomic<int> SystemLanguage{kLanguageEnglish};

namespace {

struct Entry {
    std::string text;
    std::u16string wide;
};

// One immutable table per language, keyed by the UTF-8 form of the key.
struct LanguageTable {
    std::once_flag built;
    std::unordered_map<std::string, Entry> entries;
};

// The Microsoft runtime reads "%I64d" as a 64-bit conversion; glibc does not know the I64 size.
std::string portableFormat(std::string text) {
    for (std::size_t at = text.find("%I64"); at != std::string::npos; at = text.find("%I64", at + 3))
        text.replace(at, 4, "%ll");
    return text;
}

LanguageTable& tableFor(int language) {
    static LanguageTable tables[2];
    LanguageTable& table = tables[language];
    std::call_once(table.built, [&] {
        forEachTranslationInsertion(language, [&](std::string_view key, std::string_view text) {
            Entry& entry = table.entries[std::string(key)];
            entry.text = portableFormat(std::string(text));
            entry.wide = utf8ToWideString(entry.text);
        });
    });
    return table;
}

// Any value other than Japanese reads as English: Game.dat can hold any number in its
// language byte, and a game whose every message read "<ERROR STRING>" would be unplayable.
const Entry* find(std::string_view key) {
    const int language = SystemLanguage.load(std::memory_order_relaxed) == kLanguageJapanese ? kLanguageJapanese
                                                                                              : kLanguageEnglish;
    const auto& entries = tableFor(language).entries;
    const auto it = entries.find(std::string(key));
    return it == entries.end() ? nullptr : &it->second;
}

const char16_t kMissingWide[] = u"<ERROR STRING>";

}  // namespace

const char* translateText(std::string_view key) {
    const Entry* entry = find(key);
    return entry ? entry->text.c_str() : kMissingMessageText;
}

const char* translateText(std::u16string_view key) {
    return translateText(wideToUtf8String(key));
}

const char16_t* translateTextW(std::string_view key) {
    const Entry* entry = find(key);
    return entry ? entry->wide.c_str() : kMissingWide;
}

const char16_t* translateTextW(std::u16string_view key) {
    return translateTextW(wideToUtf8String(key));
}
