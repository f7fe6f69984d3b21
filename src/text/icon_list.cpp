/*
 * Loads numbered icon images into one shared list that holds a handle, width and height for each
 * number. File names come from the list file if it can be read, else from scanning the folder, and
 * both routes yield the same IconFile records for loadIconList to load. The list owns its images,
 * so handles are deleted before they are replaced or the list is rebuilt.
 */
#include "text/icon_list.h"

#include <algorithm>

#include "base/game_folders.h"
#include "kit/files.h"
#include "kit/graphics.h"
#include "text/cell_image_cache.h"
#include "text/font_cache.h"
#include "text/text_codes.h"

namespace {

constexpr std::string_view kIconFolder = "BasicData\\";
constexpr std::string_view kListFileName = "EncodedIconList.xxxxx";

// The number right after "icon" in a found file name: three or four characters.
std::int32_t numberAfterIcon(const std::string& name, std::size_t digits) {
    if (name.size() < 4 + digits) return -1;
    return readDecimalPrefix(std::string_view(name).substr(4, digits));
}

// Lists the folder by pattern through the file layer, so the process's folder never changes.
std::vector<IconFile> listIconFolder() {
    std::vector<IconFile> files;
    const std::string folder = gameFolders().dataFolderPath + std::string(kIconFolder);
    const auto scan = [&](std::string_view pattern, std::size_t digits) {
        KitFindData found;
        const int search = kitFindFirstFile(folder + std::string(pattern), &found);
        if (search == -1) return;
        do {
            if (found.isFolder) continue;
            const std::int32_t number = numberAfterIcon(found.name, digits);
            // icon0012.png would repeat icon012.png: four digits count from 1000 on.
            if (digits == 4 && number < 1000) continue;
            files.push_back({std::string(kIconFolder) + found.name, number});
        } while (kitFindNextFile(search, &found) == 0);
        kitFindClose(search);
    };
    scan("icon???.png", 3);
    scan("icon????.png", 4);
    return files;
}

// The number must be from 0 to 9999: handles grows to fit, but widths and heights have a fixed
// length. Icon 12 needs 13 places in handles.
void storeIcon(IconList& list, std::int32_t number, int handle) {
    if (list.handles.size() < static_cast<std::size_t>(number) + 1)
        list.handles.resize(static_cast<std::size_t>(number) + 1, 0);
    std::int32_t& slot = list.handles[static_cast<std::size_t>(number)];
    // A later file with the same number takes the place; its predecessor is deleted so no
    // graphic is left without an owner.
    if (slot > 0 && slot != handle) kitDeleteImage(slot);
    slot = handle;
    int width = 0, height = 0;
    kitGetImageSize(handle, &width, &height);
    list.widths[static_cast<std::size_t>(number)] = width;
    list.heights[static_cast<std::size_t>(number)] = height;
}

}  // namespace

IconList& iconList() {
    static IconList list;
    return list;
}

std::vector<IconFile> parseIconListFile(const std::vector<std::uint8_t>& bytes) {
    std::string text(bytes.begin(), std::find(bytes.begin(), bytes.end(), std::uint8_t{0}));
    std::erase(text, '\r');
    std::vector<IconFile> files;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        // With no LF left, the line runs to the end of the text, so the last name needs no LF;
        // start then passes the size and the loop ends.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // Four characters is the least for which substr(4, 4) doesn't throw. It passes on "012."
        // for "icon012.png" and "1234" for "icon1234.png".
        if (line.size() >= 4) {
            const std::int32_t number = readDecimalPrefix(std::string_view(line).substr(4, 4));
            if (number >= 0) files.push_back({std::string(kIconFolder) + line, number});
        }
        start = end + 1;
    }
    return files;
}

void loadIconList() {
    fontCache().reset();
    IconList& list = iconList();
    // IconList has no destructor that frees images, so they are deleted before the list is
    // overwritten.
    for (const std::int32_t handle : list.handles)
        if (handle > 0) kitDeleteImage(handle);
    list = IconList{};
    const std::string listPath = gameFolders().dataFolderPath + std::string(kIconFolder) + std::string(kListFileName);
    std::vector<IconFile> files;
    // A list file that can be read is used even if it names no icon; the folder isn't scanned
    // then.
    if (const auto bytes = kitReadWholeFile(listPath))
        files = parseIconListFile(*bytes);
    else
        files = listIconFolder();
    for (const IconFile& file : files) {
        if (file.number < 0 || file.number >= kIconNumberLimit) continue;
        const int handle = loadDividedImage(file.name, 1, 1, nullptr, true);
        if (handle != -1) storeIcon(list, file.number, handle);
    }
}
