// Fonts and measuring: widths pinned in IPA Gothic (the MS Gothic stand-in), face lookup and
// its fallbacks, handles, character lengths and private fonts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/font.h"
#include "kit/kit_core.h"
#include "support/temp_folder.h"

namespace {

// IPA Gothic is a fixed-pitch face: half-width characters take half the em, the rest a whole em.
TEST(FontWidth, PinnedWidthsInIpaGothic) {
    struct Case {
        const char* text;
        int size;
        int width;
    };
    const Case cases[] = {
        {"", 16, 0},
        {"A", 16, 8},
        {"あ", 16, 16},
        {"abc", 16, 24},
        {"日本語ABC", 16, 72},
        {"ｱｲｳ", 16, 24},              // half-width katakana
        {"テスト Test", 16, 48 + 8 + 32},
        {"ab\ncdef", 16, 32},          // the widest line
        {"ab\r\n", 16, 16},            // CR takes no room
        {"AB", 11, 12},                // 5.5 pixels round to 6
        {"あい", 11, 22},
        {"あいうえお", 22, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const int font = kitCreateFont("MS Gothic", c.size, 5, 34);
        ASSERT_GT(font, 0);
        EXPECT_EQ(kitGetTextWidthWithFont(c.text, font), c.width);
        kitDeleteFont(font);
    }
}

TEST(FontWidth, DefaultFontFollowsItsSettings) {
    kitSetDefaultFont("MS Gothic");
    kitSetDefaultFontType(0);
    kitSetDefaultFontThickness(5);
    kitSetDefaultFontSize(16);
    EXPECT_EQ(kitGetTextWidth("あいう"), 48);
    kitSetDefaultFontSize(12);
    EXPECT_EQ(kitGetTextWidth("あいう"), 36);
    EXPECT_EQ(kitGetDefaultFontSize(), 12);
    EXPECT_EQ(kitSetDefaultFontSize(0), -1);   // refused, the size stays
    EXPECT_EQ(kitGetTextWidth("あいう"), 36);
    kitSetDefaultFontSize(16);
}

TEST(FontWidth, BoldWidensEachCharacterByItsThickening) {
    const int regular = kitCreateFont("MS Gothic", 24, 5, 34);
    const int bold = kitCreateFont("MS Gothic", 24, 9, 34);
    // IPA Gothic has no bold face: the outlines grow by 24 x 4 / 48 = 2 pixels.
    EXPECT_EQ(kitGetTextWidthWithFont("あA", regular), 36);
    EXPECT_EQ(kitGetTextWidthWithFont("あA", bold), 40);
    kitDeleteAllFonts();
}

TEST(FontFaces, WindowsFacesHaveStandIns) {
    struct Case {
        const char* face;
        int installed;
    };
    const Case cases[] = {
        {"MS Gothic", 1},     {"ＭＳ ゴシック", 1}, {"ms pgothic", 1},   {"MS UI Gothic", 1},
        {"MS Mincho", 1},     {"Meiryo", 1},         {"メイリオ", 1},    {"Malgun Gothic", 1},
        {"微軟正黑體", 1},    {"SimSun", 1},         {"Arial", 1},       {"Times New Roman", 1},
        {"Segoe UI", 1},      {"IPAGothic", 1},      {"DejaVu Sans", 1}, {"No Such Face 4711", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        EXPECT_EQ(kitIsFontInstalled(c.face, -1), c.installed);
    }
}

TEST(FontFaces, StandInsMeasureLikeTheirFamilies) {
    struct Case {
        const char* face;
        const char* family;
    };
    const Case cases[] = {
        {"Arial", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"MS Mincho", "IPAMincho"},
        {"Meiryo", "Noto Sans CJK JP"},
        {"No Such Face 4711", "DejaVu Sans"},   // a face nobody has is drawn in DejaVu Sans
    };
    const char* text = "Hello, World! 1234 ijkl";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        const int asked = kitCreateFont(c.face, 20, 5, 34);
        const int real = kitCreateFont(c.family, 20, 5, 34);
        ASSERT_GT(asked, 0);
        ASSERT_GT(real, 0);
        EXPECT_EQ(kitGetTextWidthWithFont(text, asked), kitGetTextWidthWithFont(text, real));
    }
    kitDeleteAllFonts();
}

// Kana a Latin face lacks come from the first fallback face, IPA P Gothic, with its advances.
TEST(FontFaces, MissingCharactersComeFromFallbackFaces) {
    const int latin = kitCreateFont("Arial", 16, 5, 34);
    const int fallback = kitCreateFont("IPAPGothic", 16, 5, 34);
    ASSERT_GT(latin, 0);
    EXPECT_GT(kitGetTextWidthWithFont("あいう", latin), 0);
    EXPECT_EQ(kitGetTextWidthWithFont("あいう", latin), kitGetTextWidthWithFont("あいう", fallback));
    kitDeleteAllFonts();
}

TEST(FontHandles, StaleHandlesAreHarmlessAndNeverReused) {
    const int a = kitCreateFont("MS Gothic", 16);
    const int b = kitCreateFont("", 12, -1, 1, -1, 3);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(kitIsFontValid(a), 1);
    EXPECT_EQ(kitFontUsesTextureCache(a), 1);
    EXPECT_EQ(kitGetFontSize(b), 12);
    EXPECT_EQ(kitGetFontEdgeSize(b), 3);
    // Edges run 0..9 and only edged types have one.
    struct EdgeCase { int type, asked, edge; };
    for (const EdgeCase& e : {EdgeCase{1, 12, 9}, EdgeCase{35, 0, 0}, EdgeCase{35, 9, 9}, EdgeCase{34, 5, 0}}) {
        const int font = kitCreateFont("", 12, -1, e.type, -1, e.asked);
        EXPECT_EQ(kitGetFontEdgeSize(font), e.edge) << e.type << " " << e.asked;
        kitDeleteFont(font);
    }
    EXPECT_EQ(kitDeleteFont(a), 0);
    EXPECT_EQ(kitDeleteFont(a), -1);
    EXPECT_EQ(kitIsFontValid(a), 0);
    EXPECT_EQ(kitFontUsesTextureCache(a), 0);
    EXPECT_EQ(kitGetTextWidthWithFont("abc", a), -1);
    EXPECT_EQ(kitDrawTextWithFont(0, 0, "abc", 0xFFFFFF, a), -1);
    const int c = kitCreateFont("MS Gothic", 16);
    EXPECT_NE(c, a);
    kitDeleteAllFonts();
    EXPECT_EQ(kitIsFontValid(b), 0);
    EXPECT_EQ(kitIsFontValid(c), 0);
    EXPECT_EQ(kitIsFontValid(0), 0);
    EXPECT_EQ(kitIsFontValid(-1), 0);
}

// A small glyph cache only costs rendering again; measuring never changes.
TEST(FontHandles, TinyGlyphCacheGivesTheSameWidths) {
    kitSetFontCacheSize(2);
    const int tiny = kitCreateFont("MS Gothic", 16, 5, 35, -1, 2);
    kitSetFontCacheSize(512);
    const char* text = "あいうえおかきくけこ";
    EXPECT_EQ(kitGetTextWidthWithFont(text, tiny), 160);
    EXPECT_EQ(kitGetTextWidthWithFont(text, tiny), 160);
    EXPECT_EQ(kitSetFontCacheSize(0), -1);
    kitDeleteFont(tiny);
}

TEST(CharByteLength, CountsUtf8AndRefusesBrokenSequences) {
    struct Case {
        const char* name;
        std::string_view text;
        int codePage;
        int length;
    };
    const Case cases[] = {
        {"empty", "", 65001, 0},
        {"ASCII", "ab", 65001, 1},
        {"two bytes", "é!", 65001, 2},
        {"three bytes", "あい", 65001, 3},
        {"four bytes", "😀", 65001, 4},
        {"control byte", std::string_view("\x01\x02", 2), 65001, 1},
        // A byte that starts no valid character is one step, so every walk ends.
        {"continuation byte first", "\x80z", 65001, 1},
        {"cut short", "\xE3\x81", 65001, 1},
        {"overlong", "\xC0\x80", 65001, 1},
        {"surrogate", "\xED\xA0\x80", 65001, 1},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 65001, 1},
        {"invalid lead", "\xFF", 65001, 1},
        {"Shift-JIS lead", "\x82\xA0", 932, 2},
        {"Shift-JIS single", "a\x82", 932, 1},
        {"other code page", "\xE3\x81\x82", 1252, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kitCharByteLength(c.text, c.codePage), c.length);
    }
}

// A game's own font: DejaVu Sans with its family renamed, so that no system font answers for it.
std::filesystem::path writeGameFont(const std::filesystem::path& path) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto replaceAll = [&](const std::string& from, const std::string& to) {
        for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
            bytes.replace(at, from.size(), to);
    };
    auto utf16 = [](const std::string& ascii) {
        std::string out;
        for (char c : ascii) out += std::string{'\0', c};
        return out;
    };
    replaceAll("DejaVu Sans", "ZokaGameFnt");   // same length: the name table stays valid
    replaceAll(utf16("DejaVu Sans"), utf16("ZokaGameFnt"));
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(PrivateFonts, RegisteredFontsAreInstalledUntilRemoved) {
    support::TempFolder folder;
    const auto file = writeGameFont(folder.path / "GameFont.TTF");
    std::ofstream(folder.path / "broken.ttf") << "not a font";
    EXPECT_EQ(kitIsFontInstalled("ZokaGameFnt"), 0);
    // Game data names the file in any letter case.
    const std::string asked = (folder.path / "gamefont.ttf").string();
    EXPECT_EQ(kitAddPrivateFont(asked), 0);
    EXPECT_EQ(kitIsFontInstalled("ZokaGameFnt"), 1);
    const int font = kitCreateFont("ZokaGameFnt", 20, 5, 34);
    const int same = kitCreateFont("DejaVu Sans", 20, 5, 34);
    EXPECT_EQ(kitGetTextWidthWithFont("Hello", font), kitGetTextWidthWithFont("Hello", same));
    EXPECT_EQ(kitAddPrivateFont((folder.path / "missing.ttf").string()), -1);
    EXPECT_EQ(kitAddPrivateFont((folder.path / "broken.ttf").string()), -1);
    EXPECT_EQ(kitRemovePrivateFont(asked), 0);
    EXPECT_EQ(kitIsFontInstalled("ZokaGameFnt"), 0);
    EXPECT_EQ(kitRemovePrivateFont(asked), -1);
    EXPECT_EQ(kitAddPrivateFont(file.string()), 0);
    EXPECT_EQ(kitIsFontInstalled("ZokaGameFnt"), 1);
    EXPECT_EQ(kitRemoveAllPrivateFonts(), 0);
    EXPECT_EQ(kitIsFontInstalled("ZokaGameFnt"), 0);
    EXPECT_EQ(kitRemovePrivateFont(file.string()), -1);
    kitDeleteAllFonts();
}

// Shutting the kit down releases fontconfig with the private fonts; the next lookup starts it
// again and finds the same system fonts.
TEST(PrivateFonts, KitRestartForgetsThemAndStillFindsSystemFaces) {
    support::TempFolder folder;
    const auto file = writeGameFont(folder.path / "GameFont.ttf");
    ASSERT_EQ(kitInitialize(), 0);
    ASSERT_EQ(kitAddPrivateFont(file.string()), 0);
    EXPECT_EQ(kitIsFontInstalled("ZokaGameFnt"), 1);
    const int before = kitGetTextWidthWithFont("Hello", kitCreateFont("MS Gothic", 16, 5, 34));
    EXPECT_EQ(kitShutdown(), 0);
    ASSERT_EQ(kitInitialize(), 0);
    EXPECT_EQ(kitIsFontInstalled("ZokaGameFnt"), 0);
    EXPECT_EQ(kitIsFontInstalled("DejaVu Sans"), 1);
    EXPECT_EQ(kitGetTextWidthWithFont("Hello", kitCreateFont("MS Gothic", 16, 5, 34)), before);
    EXPECT_EQ(kitShutdown(), 0);
}

}  // namespace
