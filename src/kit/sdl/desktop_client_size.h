#pragma once
// The client area a window as large as the desktop allows would have: what the window-scale
// setting may fill. Kept apart from SDL so the rule can be checked without a display.

#include <optional>

struct KitDesktopArea {
    int width = 0;
    int height = 0;
};

// usable: the display's usable area (the desktop less its panels and task bars), when the
// display could be asked for it; whole: the display's whole area, for when it could not.
// titleBar: the height of the main window's top border as the window manager reports it;
// nothing when no window is open yet or the window manager does not say.
//
// The rule: the usable area, else (unknown or empty) the whole display, less the title bar's
// height. A title bar that is negative or not lower than the area is a report to ignore (it
// would leave no room at all), so it counts as 0. Nothing when neither area has room.
std::optional<KitDesktopArea> kitDesktopClientArea(std::optional<KitDesktopArea> usable,
                                                   std::optional<KitDesktopArea> whole,
                                                   std::optional<int> titleBar);
