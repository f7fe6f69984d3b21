/*
 * Replays the message rows as an ordered run of insertions, adding each repeated row right after
 * the row it follows, and fills a wide table from that run. Order matters because a later
 * insertion of the same key replaces the earlier text.
 */
#include "catalogue/translation_table.h"

#include "catalogue/message_rows.h"
#include "catalogue/text_encoding.h"

void forEachTranslationInsertion(int language, const std::function<void(std::string_view, std::string_view)>& store) {
    if (language != kLanguageJapanese && language != kLanguageEnglish) return;
    const bool english = language == kLanguageEnglish;
    const auto rows = messageRows();
    const auto repeats = repeatedInsertions();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const MessageRow& row = rows[i];
        store(row.key, english ? row.english : row.key);
        const int rowNumber = static_cast<int>(i) + 1;
        for (const RepeatedInsertion& repeat : repeats) {
            if (repeat.afterRow != rowNumber || (english && !repeat.englishToo)) continue;
            // Row numbers start at 1: a repeat with afterRow 5 and row 3 stores rows[2] once more
            // after rows[4].
            const MessageRow& again = rows[static_cast<std::size_t>(repeat.row - 1)];
            if (!english)
                store(again.key, again.key);
            else
                store(again.key, repeat.englishOverride ? repeat.englishOverride : again.english);
        }
    }
}

void fillTranslationTable(TranslationTable& table, int language) {
    forEachTranslationInsertion(language, [&](std::string_view key, std::string_view text) {
        table[utf8ToWideString(key)] = utf8ToWideString(text);
    });
}
