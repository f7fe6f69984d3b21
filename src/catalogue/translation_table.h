#pragma once
// Filling a translation table from the message rows for one language value.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

// Wide key to wide text; a key matches only the identical sequence of UTF-16 units.
using TranslationTable = std::unordered_map<std::u16string, std::u16string>;

inline constexpr int kLanguageJapanese = 0;
inline constexpr int kLanguageEnglish = 1;

// Calls store(key, text) for every insertion the fill for this language makes, in order
// (UTF-8 texts). Language 0 stores each key as its own text, 1 its English text, and any
// other value stores nothing.
void forEachTranslationInsertion(int language, const std::function<void(std::string_view, std::string_view)>& store);

// Inserts (or overwrites) the rows for the language, so a key stored twice keeps its last text.
void fillTranslationTable(TranslationTable& table, int language);
