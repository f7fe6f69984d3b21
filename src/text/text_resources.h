#pragma once
// The shared text resources: the cell-image cache, the font cache, the default font faces and
// the icon list. What stands here so far is what the restart block and the function keys call;
// the caches fill once message windows draw.

#include <map>
#include <string>

#include "text/cell_image_cache.h"

// Picks the default font face for the current language.
void selectDefaultFonts();
// (Re)loads the icon list of the icon codes.
void loadIconList();

class FontCache {
public:
    std::map<std::string, int> fonts;   // face and size -> kit font handle
    std::string defaultFace;

    // Releases every cached font handle and empties the cache.
    void reset();
};

FontCache& fontCache();
