#pragma once
// Message lookup: every text the program shows is written at its call site as its Japanese
// key and passed through here to get the text of the current language.
//
// Results point into tables that are built once per language and never change afterwards, so
// a result stays valid for the whole run (longer than callers are promised) and lookups are
// safe from any number of threads at once.

#include <atomic>
#include <string_view>

// The language of the program's own texts: 0 Japanese, any other value English. 1 from program
// load on; start-up, Game.dat and saves change it.
extern std::atomic<int> SystemLanguage;

// The text for the key (UTF-8), or "<ERROR STRING>" when no row has exactly this key.
// Conversions that the Microsoft runtime spells its own way ("%I64d") come back in the form
// this platform's printf reads ("%lld"), so callers format 64-bit values the same everywhere.
const char* translateText(std::string_view key);
const char* translateText(std::u16string_view key);
// The same lookup giving wide text, for message boxes shown before the kit exists.
const char16_t* translateTextW(std::u16string_view key);
const char16_t* translateTextW(std::string_view key);

inline constexpr const char* kMissingMessageText = "<ERROR STRING>";
