#pragma once
// The kit's fonts and text: font handles, the default font, measuring and drawing text.
//
// Fonts are FreeType faces found through fontconfig; the Windows faces games name are drawn
// with stand-ins (see kit/font_face_map.h), which count as installed. Strings are UTF-8; the
// character-set arguments are accepted and change nothing.
//
// Sizes are pixels per em; text is drawn with its top at y and its first pen position at x.
// Advances are whole pixels, and a text is as wide as the sum of its characters' advances,
// the same whether measured or drawn. The edge of edged fonts lies outside that box.
//
// Font types, as games number them: 0 plain, 1 plain with an edge; 2, 18 and 34 antialiased
// (the 4x4 and 8x8 qualities are one antialiasing here), 3, 19 and 35 the same with an edge.
// Thickness 0..9: 7 and more draw bold, taking the family's bold face or thickening the
// outlines when it has none.
//
// Colours are 0xRRGGBB (kitMakeColor's alpha byte is ignored). Drawing goes to the current
// draw target with the current blend mode, brightness and mask (kit/graphics.h).

#include <cstdint>
#include <string_view>

// Creates a font; any argument -1 (face empty) takes the default font's value, except the
// edge size, whose default is 1. size 1..512, thickness 0..9, edgeSize 0..9 (clamped).
// A face that is neither installed nor stood in for is drawn with DejaVu Sans. Returns a new
// handle (handleToReuse is accepted and ignored), or -1 when no font file can be opened.
int kitCreateFont(std::string_view face, int size = -1, int thickness = -1, int fontType = -1, int charSet = -1,
                  int edgeSize = -1, int italic = 0, int handleToReuse = -1);
int kitDeleteFont(int font);
int kitDeleteAllFonts();
// 1 for a live handle, 0 otherwise.
int kitIsFontValid(int font);
// Glyph cache size, in characters, of the fonts created from now on (1..4096; starts at 512).
int kitSetFontCacheSize(int glyphs);
// Every live font keeps its glyphs in the kit's memory cache, which has no size limit per
// glyph: 1 for a live handle, 0 otherwise.
int kitFontUsesTextureCache(int font);
// 1 when the face can be drawn as itself or by its stand-in, else 0.
int kitIsFontInstalled(std::string_view face, int charSet = -1);
int kitGetFontSize(int font);
int kitGetFontEdgeSize(int font);

// The default font, used by kitDrawText, kitGetTextWidth and the text-entry fields. It starts
// as MS Gothic (its stand-in), size 16, thickness 6, plain. Settings take effect at the next
// draw or measurement.
// An empty face returns to MS Gothic.
int kitSetDefaultFont(std::string_view face, int charSet = -1);
int kitSetDefaultFontSize(int size);
int kitSetDefaultFontThickness(int thickness);
int kitSetDefaultFontType(int fontType);
int kitGetDefaultFontSize();
int kitGetDefaultFontType();

// Width in pixels of the text: of its widest line when "\n" breaks it ("\r" is ignored).
// Drawing starts each line "size" pixels below the last.
int kitGetTextWidth(std::string_view text);
int kitGetTextWidthWithFont(std::string_view text, int font, int vertical = 0);
// Byte length of the character at the start of text in the code page: for 65001 (UTF-8, the
// only code page strings have here) 1..4, and 1 for a byte that does not begin a valid UTF-8
// character (drawn as U+FFFD); for 932 the Shift-JIS lead bytes give 2; other code pages count
// one byte. 0 for an empty text.
int kitCharByteLength(std::string_view text, int codePage = 65001);

// Vertical text is not drawn; the flag is accepted and drawing is always horizontal.
int kitDrawText(int x, int y, std::string_view text, std::uint32_t color, std::uint32_t edgeColor = 0);
int kitDrawTextWithFont(int x, int y, std::string_view text, std::uint32_t color, int font,
                        std::uint32_t edgeColor = 0, int vertical = 0);
// printf-style, with the default font.
int kitDrawTextFormatted(int x, int y, std::uint32_t color, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The text's top-left at (x, y), stretched by the zooms; sampled with the draw filter mode.
int kitDrawTextScaled(float x, float y, double zoomX, double zoomY, std::string_view text, std::uint32_t color,
                      int font, std::uint32_t edgeColor = 0, int vertical = 0);
// The text's point (pivotX, pivotY) (unscaled text pixels from its top-left) lands on (x, y);
// the text is stretched by the zooms and turned about that point by angle radians,
// clockwise on screen.
int kitDrawTextRotated(int x, int y, double zoomX, double zoomY, double pivotX, double pivotY, double angle,
                       std::uint32_t color, int font, std::uint32_t edgeColor, int vertical, std::string_view text);

// Font files for this process only: a game's "*.ttf" and "*.ttc" files. The path goes
// through the file layer's case-insensitive name resolution. 0 or -1.
int kitAddPrivateFont(std::string_view path);
int kitRemovePrivateFont(std::string_view path);
int kitRemoveAllPrivateFonts();

// Releases every font, text-entry field and private font; called by kitShutdown.
void kitReleaseText();
