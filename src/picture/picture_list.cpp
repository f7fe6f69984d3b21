#include "picture/picture_list.h"

#include "kit/graphics.h"

namespace {

// Cached picture images by file name; filled once pictures are shown.
std::map<std::string, int>& pictureImageCache() {
    static std::map<std::string, int> cache;
    return cache;
}

}  // namespace

void Game_PictureList::clear(bool releaseImages) {
    pictures.clear();
    lastIndex = 0;
    if (!releaseImages) return;
    for (const auto& [name, image] : pictureImageCache()) kitDeleteImage(image);
    pictureImageCache().clear();
}

Game_PictureList& livePictureList() {
    static Game_PictureList list;
    return list;
}

void drawPictureLayer(int) {}

void releasePictureImagesOfFile(const std::string& fileName) {
    auto& cache = pictureImageCache();
    const auto found = cache.find(fileName);
    if (found == cache.end()) return;
    kitDeleteImage(found->second);
    cache.erase(found);
}

void Game_ScreenMask::clear() {
    kitFillMaskLayer(0);
    history.clear();
    history.push_back(MaskOperation{});
}

Game_ScreenMask& liveScreenMask() {
    static Game_ScreenMask mask;
    return mask;
}

std::string pictureFileName(std::int32_t number) {
    for (const Game_Picture& picture : livePictureList().pictures)
        if (picture.number == number) return picture.fileName;
    return "<<NotFound>>";
}

// String pictures and their mouse-over test come with the picture effects; until then no
// picture answers.
std::optional<std::string> stringPictureTextUnderMouse() { return std::nullopt; }
