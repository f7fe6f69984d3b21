/*
 * Checks the rule that works out a window's client area from the sizes a desktop reports. The
 * usable area is taken, or the whole display when that is missing or empty, and the title bar's
 * height comes off it: 1040 - 30 = 1010, or 1080 - 30 = 1050. A height that is negative or would
 * leave no room is ignored.
 */
#include "kit/sdl/desktop_client_size.h"

#include <gtest/gtest.h>

TEST(DesktopClientArea, UsableAreaLessTheTitleBar) {
    using Area = std::optional<KitDesktopArea>;
    const Area usable = KitDesktopArea{1920, 1040};   // a 40-pixel task bar
    const Area whole = KitDesktopArea{1920, 1080};
    struct Case {
        const char* name;
        Area usable;
        Area whole;
        std::optional<int> titleBar;
        Area expected;
    };
    const Case cases[] = {
        {"usable area less the title bar", usable, whole, 30, KitDesktopArea{1920, 1010}},
        {"borders not reported", usable, whole, std::nullopt, KitDesktopArea{1920, 1040}},
        {"no title bar", usable, whole, 0, KitDesktopArea{1920, 1040}},
        {"usable area unknown: the whole display", std::nullopt, whole, 30, KitDesktopArea{1920, 1050}},
        {"neither area known", std::nullopt, std::nullopt, 30, std::nullopt},
        {"an empty usable area: the whole display", KitDesktopArea{0, 0}, whole, 30, KitDesktopArea{1920, 1050}},
        {"no area with room", KitDesktopArea{0, 0}, KitDesktopArea{1920, 0}, std::nullopt, std::nullopt},
        {"a negative title bar counts as 0", usable, whole, -5, KitDesktopArea{1920, 1040}},
        {"a title bar as tall as the area counts as 0", KitDesktopArea{800, 30}, whole, 30, KitDesktopArea{800, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Area area = kitDesktopClientArea(c.usable, c.whole, c.titleBar);
        // Must be an assert, because the lines below read both values; when neither exists the
        // case is already settled.
        ASSERT_EQ(area.has_value(), c.expected.has_value());
        if (!area) continue;
        EXPECT_EQ(area->width, c.expected->width);
        EXPECT_EQ(area->height, c.expected->height);
    }
}
