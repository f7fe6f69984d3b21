#include "text/text_resources.h"

#include "catalogue/translate.h"
#include "kit/font.h"
#include "kit/graphics.h"

void selectDefaultFonts() {
    // The faces the editor's games were laid out with; the kit maps them to installed fonts.
    fontCache().defaultFace = SystemLanguage.load() == 0 ? "ＭＳ ゴシック" : "MS Gothic";
    kitSetDefaultFont(fontCache().defaultFace);
}

void loadIconList() {}

void FontCache::reset() {
    for (const auto& [key, font] : fonts) kitDeleteFont(font);
    fonts.clear();
}

FontCache& fontCache() {
    static FontCache cache;
    return cache;
}
