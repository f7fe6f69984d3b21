/*
 * Checks the message rows themselves, the per-language tables filled from them and the lookups
 * through translateText and translateTextW. The row test compares the printf conversions and
 * layout tags of each key with those of its English text. The lookup tests set the global
 * SystemLanguage through LanguageScope, which puts the earlier value back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/message_rows.h"
#include "catalogue/translate.h"
#include "catalogue/translation_table.h"

namespace {

// Encodes each UTF-16 unit by itself, without joining surrogate pairs, so it suits texts whose
// characters fit in one unit. For example U+2190, the left arrow, becomes E2 86 90.
std::string utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) out.push_back(static_cast<char>(c));
        else if (c < 0x800) out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        else out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return out;
}

// The printf conversions of a text ("%%" included), a blank flag counted as none ("% d" takes
// what "%d" does). A full-width percent sign is no conversion.
std::vector<std::string> conversions(const std::string& text) {
    std::vector<std::string> found;
    const std::string flags = "-+ #0", lengths = "lhI64", kinds = "diouxXsScfeEgG%";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        std::size_t j = i + 1;
        while (j < text.size() && (flags.find(text[j]) != std::string::npos || std::isdigit(static_cast<unsigned char>(text[j])) ||
                                   text[j] == '.' || lengths.find(text[j]) != std::string::npos))
            ++j;
        // A percent sign with no known conversion behind it is skipped, and i stays put, so the
        // scan goes on with the very next character.
        if (j >= text.size() || kinds.find(text[j]) == std::string::npos) continue;
        std::string c = text.substr(i, j - i + 1);
        if (c.size() > 2 && c[1] == ' ') c.erase(1, 1);
        found.push_back(c);
        // Jumping to the last character keeps the second sign of "%%" from starting a conversion:
        // "%%d" yields "%%" alone.
        i = j;
    }
    return found;
}

// The layout tags ("<TITLE>", "<SOFT>", ...) a text holds, in order.
std::vector<std::string> tags(const std::string& text) {
    std::vector<std::pair<std::size_t, std::string>> found;
    for (const char* tag : {"<TITLE>", "<TITLE_PLUS>", "<SOFT>", "<GUAGE>", "<SQUARE>", "<LINE>", "<CIRCLE>"})
        for (std::size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) found.emplace_back(at, tag);
    std::sort(found.begin(), found.end());
    std::vector<std::string> inOrder;
    for (auto& [at, tag] : found) inOrder.push_back(tag);
    return inOrder;
}

// Sets SystemLanguage for one block and restores it on leaving, also when a failed ASSERT returns
// early. The old value is loaded in the initialiser list, before the body overwrites it.
class LanguageScope {
public:
    explicit LanguageScope(int language) : saved_(SystemLanguage.load()) { SystemLanguage = language; }
    ~LanguageScope() { SystemLanguage = saved_; }

private:
    int saved_;
};

TEST(MessageRows, EveryEnglishTextTakesItsKeysArgumentsAndTagsInOrder) {
    ASSERT_EQ(messageRows().size(), kMessageRowCount);
    std::set<std::string> keys;
    int row = 0;
    for (const MessageRow& r : messageRows()) {
        ++row;
        SCOPED_TRACE(row);
        EXPECT_TRUE(keys.insert(r.key).second) << "repeated key";
        const auto keyConversions = conversions(r.key);
        const auto englishConversions = conversions(r.english);
        ASSERT_LE(englishConversions.size(), keyConversions.size()) << r.english;
        // printf takes its arguments by position, so the English text may drop conversions only
        // from the end: a key with "%d %s" allows "%d" but not "%s". The ASSERT_LE above also
        // keeps the index within keyConversions.
        for (std::size_t i = 0; i < englishConversions.size(); ++i) EXPECT_EQ(englishConversions[i], keyConversions[i]) << r.english;
        EXPECT_EQ(tags(r.english), tags(r.key)) << r.english;
    }
}

TEST(FillTranslationTable, SizesAndRepeats) {
    // Every row once, and the repeated insertions after it: 22 in Japanese, 21 in English.
    const int rows = static_cast<int>(kMessageRowCount);
    for (const auto& [language, insertions] : {std::pair{0, rows + 22}, std::pair{1, rows + 21}, std::pair{2, 0}}) {
        int count = 0;
        forEachTranslationInsertion(language, [&](std::string_view, std::string_view) { ++count; });
        EXPECT_EQ(count, insertions) << language;
        TranslationTable table;
        fillTranslationTable(table, language);
        // Languages 0 and 1 make more insertions than there are rows, yet the table has one entry
        // per row: the repeats overwrite keys that are already there.
        EXPECT_EQ(table.size(), language == 2 ? 0u : kMessageRowCount);
    }
    TranslationTable english;
    fillTranslationTable(english, 1);
    EXPECT_EQ(utf8(english.at(u"←")), "←");  // the repeat stores the arrow over "Left"
    EXPECT_EQ(utf8(english.at(u"左Shift")), "Left Shift");
    EXPECT_EQ(utf8(english.at(u"エラー")), "Error");
    EXPECT_EQ(utf8(english.at(u"；")), ";");
    EXPECT_EQ(utf8(english.at(u";")), ";");
    EXPECT_EQ(english.count(u"□"), 0u);
    int keptKey = 0;
    // Adds 1 for each row whose English text equals its key, as with the arrow.
    for (const auto& [key, text] : english) keptKey += key == text;
    EXPECT_EQ(keptKey, 42);
    TranslationTable japanese;
    fillTranslationTable(japanese, 0);
    for (const auto& [key, text] : japanese) EXPECT_EQ(key, text);
}

TEST(TranslateText, LooksUpTheCurrentLanguage) {
    {
        LanguageScope scope(0);
        EXPECT_STREQ(translateText("エラー"), "エラー");
        EXPECT_STREQ(translateText(u"Meiryo"), "Meiryo");
    }
    LanguageScope scope(1);
    EXPECT_STREQ(translateText("エラー"), "Error");
    EXPECT_STREQ(translateText("Meiryo"), "MS Gothic");
    EXPECT_STREQ(translateText("□ "), "|");
    // This key is in the catalogue with a text equal to itself; a missing key would give the error
    // text instead.
    EXPECT_STREQ(translateText("ファイルがないですよ"), "ファイルがないですよ");
    EXPECT_STREQ(translateText("%d行]"), "%dline]");
    EXPECT_TRUE(translateTextW(u"エラー") == std::u16string_view(u"Error"));
}

TEST(TranslateText, MissingKeysGiveTheErrorText) {
    LanguageScope scope(1);
    for (const char* key : {"□", "エラー ", "ｴﾗｰ", ""}) EXPECT_STREQ(translateText(key), "<ERROR STRING>") << key;
    EXPECT_TRUE(translateTextW(u"nope") == std::u16string_view(u"<ERROR STRING>"));
}

TEST(TranslateText, AnyLanguageButJapaneseReadsAsEnglish) {
    // Language 2 gets an empty table from fillTranslationTable, yet the lookup still answers in
    // English.
    for (int language : {2, -1, 100}) {
        LanguageScope scope(language);
        EXPECT_STREQ(translateText("エラー"), "Error") << language;
    }
}

TEST(TranslateText, ResultsStayValidAcrossLanguageChanges) {
    LanguageScope scope(1);
    const char* english = translateText("確認");
    const char16_t* wide = translateTextW("確認");
    SystemLanguage = 0;
    // Forty lookups in the other language would overwrite the earlier results if they sat in a
    // small ring like that of intToText.
    for (int i = 0; i < 40; ++i) translateText("エラー");
    EXPECT_STREQ(english, "Confirmation");
    EXPECT_TRUE(std::u16string_view(wide) == u"Confirmation");
}

TEST(TranslateText, SixtyFourBitConversionsUsePortableSpelling) {
    LanguageScope scope(1);
    const std::string text = translateText("FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s");
    // The key carries the Windows spelling %I64d; the returned text must not, since snprintf below
    // gets long long arguments on whatever platform runs the test.
    EXPECT_EQ(text.find("%I64"), std::string::npos);
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, text.c_str(), 60, 16LL, 6LL, "x", 60, 1, 2, 3, 4, 5, "y");
    EXPECT_NE(std::string(buffer).find("=16.6ms"), std::string::npos) << buffer;
}

TEST(TranslateText, TwoThreadsAtOnce) {
    // The language is set before the threads start and restored after both are joined, so it stays
    // fixed while they look up.
    LanguageScope scope(1);
    auto lookups = [] {
        for (int i = 0; i < 2000; ++i) EXPECT_STREQ(translateText("確認"), "Confirmation");
    };
    std::thread a(lookups), b(lookups);
    a.join();
    b.join();
}

}  // namespace
