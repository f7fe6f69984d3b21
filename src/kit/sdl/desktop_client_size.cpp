/*
 * Picks the usable or else the whole display area and takes the title bar off its height.
 */
#include "kit/sdl/desktop_client_size.h"

namespace {

bool hasRoom(const std::optional<KitDesktopArea>& area) { return area && area->width > 0 && area->height > 0; }

}  // namespace

std::optional<KitDesktopArea> kitDesktopClientArea(std::optional<KitDesktopArea> usable,
                                                   std::optional<KitDesktopArea> whole,
                                                   std::optional<int> titleBar) {
    std::optional<KitDesktopArea> area = hasRoom(usable) ? usable : whole;
    if (!hasRoom(area)) return std::nullopt;
    const int top = titleBar.value_or(0);
    // With a height of 1040, a title bar of 30 leaves 1010, while one of 1040 changes nothing.
    if (top > 0 && top < area->height) area->height -= top;
    return area;
}
