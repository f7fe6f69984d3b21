#pragma once
// Which font file draws a face name (kit-internal).
//
// Games name Windows faces ("MS Gothic", "Meiryo", "Arial", ...) that Linux does not have. A
// face is looked up first as a family that fontconfig knows under exactly that name (installed
// or registered privately by the game), then through a table of stand-ins from the fonts the
// setup script installs: the MS Gothic and MS Mincho families to the IPA fonts, which share
// their widths; Meiryo, Yu Gothic and the Korean and Chinese faces to Noto CJK; Arial, Times
// New Roman and Courier New to Liberation; the other common Windows faces to DejaVu.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct KitFontFile {
    std::string path;
    int index = 0;          // face index inside a collection (.ttc)
};

// The family standing in for a Windows face, or empty when the table has none.
std::string_view kitStandInFamily(std::string_view face);

// True when the face is a family fontconfig has under that name, or has a stand-in that is.
bool kitFaceIsAvailable(std::string_view face);

// The file for a face; bold asks for the family's bold member when it has one. A face that is
// neither available nor in the table gets DejaVu Sans; nothing only when no font is found at all.
std::optional<KitFontFile> kitFindFontFile(std::string_view face, bool bold);

// Faces tried, in order, for characters the chosen face does not have (kana and kanji for a
// Latin face, Latin accents for a CJK one).
const std::vector<KitFontFile>& kitFallbackFontFiles();

// Private fonts, visible to this process only. Paths go through the file layer's
// case-insensitive resolution. 0, or -1 when the file is missing or not a font.
int kitRegisterPrivateFont(std::string_view path);
int kitUnregisterPrivateFont(std::string_view path);
void kitUnregisterAllPrivateFonts();

// Drops the private fonts and everything fontconfig holds (its configuration, caches and font
// lists); the next lookup starts it again. Nothing else in the program uses fontconfig, so this
// is safe whenever no lookup is under way.
void kitReleaseFontConfig();
