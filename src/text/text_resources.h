#pragma once
// The shared text resources: the cell-image cache, the font cache with the default faces, and
// the icon list, as the restart block, the function keys and the save loader reach them.

#include "text/cell_image_cache.h"
#include "text/font_cache.h"
#include "text/icon_list.h"

// The steps a new game and an applied load share. The graphics: cached cell images and every
// kit image released, the screen-size images made anew.
void releaseGameGraphics();
// The default font faces, an empty font cache and the icon list.
void reloadFontsAndIcons();
