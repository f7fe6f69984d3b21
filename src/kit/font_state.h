#pragma once
// What the kit's text modules share (not for game code): the font behind a handle, the
// default font and the measuring rule.

#include <string_view>

#include "kit/glyph_cache.h"

// The renderer of a live handle, or nullptr.
KitFontRenderer* kitFontRenderer(int font);
// The default font as currently set, or nullptr when no face can be opened.
KitFontRenderer* kitDefaultFontRenderer();
// Width of the widest line ("\n" separates lines, "\r" is ignored).
int kitTextWidth(KitFontRenderer& font, std::string_view text);
