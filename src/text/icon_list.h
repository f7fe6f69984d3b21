#pragma once
// The icons texts show by number ("\i[12]"): image files named "icon012.png" or "icon1234.png"
// in the game's BasicData folder, listed by "EncodedIconList.xxxxx" in games packed into
// archives, else found by listing the folder.

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kIconNumberLimit = 10000;   // icon numbers run 0..9999

struct IconList {
    std::vector<std::int32_t> handles;   // by icon number; 0 no icon
    std::vector<std::int32_t> widths = std::vector<std::int32_t>(kIconNumberLimit, 0);
    std::vector<std::int32_t> heights = std::vector<std::int32_t>(kIconNumberLimit, 0);
};

IconList& iconList();

// Rebuilds the icon list (the font cache is reset too). Missing files leave gaps silently.
void loadIconList();

// The icon files a list file names: the text up to its first NUL, CR removed, one name per
// LF-separated line, the number read from characters 5 to 8. Lines shorter than four
// characters and negative numbers are skipped.
struct IconFile {
    std::string name;   // below the data folder, "BasicData\" included
    std::int32_t number = 0;
};
std::vector<IconFile> parseIconListFile(const std::vector<std::uint8_t>& bytes);
