#include "picture/picture_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "catalogue/translate.h"
#include "events/event_interpreter.h"
#include "events/picture_watch.h"
#include "kit/cpu_dispatch.h"
#include "kit/graphics.h"
#include "map/game_map.h"
#include "shell/error_report.h"

namespace {

constexpr std::int32_t kSampleCount = 31;
constexpr std::size_t kCoarseStep = 16;

std::int32_t sampledPosition(std::int32_t count, std::int32_t k) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(count) * (k + 1) / 32);
}

}  // namespace

void reportPictureRangeWarning(std::int64_t from, std::int64_t to) {
    reportError(translateText("[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！"),
                std::to_string(from) + " - " + std::to_string(to), describeRunLocation());
}

namespace {

// In a sorted run the lower bound is the count of numbers below the value. Counting is one
// straight pass the compiler turns into vector compares, with no data-dependent branch or load
// chain: over the few hundred numbers of a window it beats halving, whose every step waits for
// the load before it.
inline __attribute__((always_inline)) std::size_t countBelow(const std::int32_t* numbers, std::size_t length,
                                                             std::int32_t value) {
    std::int32_t count = 0;
    for (std::size_t i = 0; i < length; ++i) count += numbers[i] < value ? 1 : 0;
    return static_cast<std::size_t>(count);
}

bool inLayer(std::int32_t number, int layer) {
    switch (layer) {
        case -2: return number <= -100000;
        case -1: return number >= -99999 && number <= -1;
        case 0: return number >= 0 && number <= 99999;
        case 1: return number >= 100000;
        default: return false;
    }
}

}  // namespace

void Game_PictureList::clear(bool releaseImages) {
    pictures.clear();
    indexedCount = 0;
    samples.fill(0);
    indexedNumbers.clear();
    indexedCoarse.clear();
    if (releaseImages) pictureImageCache().releaseAll();
}

void Game_PictureList::rebuildIndex() {
    indexedCount = static_cast<std::int32_t>(pictures.size());
    indexedNumbers.resize(pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) indexedNumbers[i] = pictures[i].number;
    indexedCoarse.resize(pictures.size() / kCoarseStep);
    for (std::size_t j = 0; j < indexedCoarse.size(); ++j) indexedCoarse[j] = indexedNumbers[j * kCoarseStep + kCoarseStep - 1];
    if (indexedCount <= 0) return;
    for (std::int32_t k = 0; k < kSampleCount; ++k)
        samples[static_cast<std::size_t>(k)] = pictures[static_cast<std::size_t>(sampledPosition(indexedCount, k))].number;
}

// A sample below the number proves every picture up to its position is smaller, so the
// sampled step never passes the lower bound; the scan finishes the search. The samples are in
// ascending order, so the sampled step is itself a count of the samples below the number.
//
// The scan runs over the window up to the next sample, as a count over the numbers the rebuild
// copied into one compact array: the picture records are large, and touching them
// would cost a cache miss each. An index that is stale (pictures inserted or removed since the
// rebuild) still gives a position inside the list: the search then goes on over the records.
namespace {

// The search over the compact copies, built once for processors with wider vectors.
ZOKA_AVX2_CLONES std::int32_t findInIndex(
    const std::int32_t* samples, std::int32_t indexedCount, const std::int32_t* numbers, std::size_t size,
    const std::int32_t* coarse, std::size_t coarseSize, std::int32_t number) {
    // All 32 entries are counted, whole vectors, and the unused 32nd taken off again.
    const auto k = static_cast<std::int32_t>(countBelow(samples, kSampleCount + 1, number)) -
                   (samples[kSampleCount] < number ? 1 : 0);
    const std::size_t lo = k > 0 ? std::min<std::size_t>(sampledPosition(indexedCount, k - 1), size) : 0;
    const std::size_t hi =
        std::max(lo, k < kSampleCount ? std::min<std::size_t>(sampledPosition(indexedCount, k) + 1, size) : size);
    // Every 16th number first, then the 16 numbers the bound lies among.
    const std::size_t coarseLo = lo / kCoarseStep;
    const std::size_t coarseHi = std::min((hi + kCoarseStep - 1) / kCoarseStep, coarseSize);
    const std::size_t below = coarseLo < coarseHi ? countBelow(coarse + coarseLo, coarseHi - coarseLo, number) : 0;
    const std::size_t from = std::min(std::max(lo, (coarseLo + below) * kCoarseStep), hi);
    const std::size_t to = std::min(from + kCoarseStep, hi);
    return static_cast<std::int32_t>(from + countBelow(numbers + from, to - from, number));
}

}  // namespace

std::int32_t Game_PictureList::find(std::int32_t number) const {
    const auto size = static_cast<std::int32_t>(pictures.size());
    if (indexedNumbers.size() == pictures.size() && indexedCount == size)
        return findInIndex(samples.data(), indexedCount, indexedNumbers.data(), indexedNumbers.size(),
                           indexedCoarse.data(), indexedCoarse.size(), number);
    std::int32_t position = 0;
    for (std::int32_t k = 0; k < kSampleCount && samples[static_cast<std::size_t>(k)] < number; ++k)
        position = std::min(sampledPosition(indexedCount, k), size);
    while (position < size && pictures[static_cast<std::size_t>(position)].number < number) ++position;
    return position;
}

Game_PictureList& livePictureList() {
    static Game_PictureList list;
    return list;
}

std::int32_t findPictureIndex(std::int32_t number, std::int32_t* slot) {
    const std::int32_t position = livePictureList().find(number);
    if (slot) *slot = position;
    return position;
}

std::string pictureFileName(std::int32_t number) {
    const Game_PictureList& list = livePictureList();
    const std::int32_t position = list.find(number);
    if (position >= static_cast<std::int32_t>(list.pictures.size())) return "<<NotFound>>";
    const Game_Picture& picture = list.pictures[static_cast<std::size_t>(position)];
    if (picture.number != number) return "<<NotFound>>";
    return picture.isStringPicture ? picture.textState.sourceText : picture.fileName;
}

std::string Game_Picture::pictureWatchText(int kind) const {
    if (!pictureSettings().debugWindowOpen || !pictureWatchList().contains(number)) return {};
    const char* word = kind == 0 ? "New" : kind == 1 ? "Move" : kind == 2 ? "Delete" : nullptr;
    std::string tag = word ? translateText(word) : "";
    tag += "/";
    tag += translateText("D");
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, translateText("# PictureWatch=> %d <%s>"), number, tag.c_str());
    std::string text = buffer;
    text += "\r\n     -->[";
    const RunLocation& at = runLocation();
    if (at.currentMapEventId != -1) text += "MapEv" + std::to_string(at.currentMapEventId) + "/";
    if (at.currentCommonEventId != -1) {
        std::snprintf(buffer, sizeof buffer, translateText("ｺﾓﾝ%d/"), at.currentCommonEventId);
        text += buffer;
    }
    std::snprintf(buffer, sizeof buffer, translateText("%d行]"), at.currentLine);
    return text + buffer;
}

// The span is worked out in 64 bits (operands come from variables, so to - from may not fit
// 32 bits), and the list stops growing at kMaxPictures with the range warning, instead of
// inserting records until memory runs out.
template <typename ShowOne>
static void showInRange(std::int32_t from, std::int32_t to, ShowOne showOne) {
    const std::int64_t span = std::int64_t{to} - from;
    bool warned = false;
    if (std::llabs(span) >= 10000) {
        reportPictureRangeWarning(from, to);
        warned = true;
    }
    Game_PictureList& list = livePictureList();
    std::int32_t position = list.find(from);
    const RunLocation& at = runLocation();
    for (std::int64_t k = 0; k <= span; ++k) {
        const auto number = static_cast<std::int32_t>(from + k);
        const auto i = static_cast<std::size_t>(position);
        if (i >= list.pictures.size() || list.pictures[i].number != number) {
            if (list.pictures.size() >= kMaxPictures) {
                if (!warned) reportPictureRangeWarning(from, to);
                break;
            }
            Game_Picture fresh;
            fresh.number = number;
            list.pictures.insert(list.pictures.begin() + position, std::move(fresh));
        }
        Game_Picture& picture = list.pictures[i];
        showOne(picture);
        picture.shownMapId = liveMap().mapId;
        picture.shownMapEventId = at.currentMapEventId;
        picture.shownCommonEventId = at.currentCommonEventId;
        picture.shownLine = at.currentLine;
        ++position;
    }
    list.rebuildIndex();
}

void showPicturesInRange(std::int32_t from, std::int32_t to, const PictureShowValues& values,
                         bool isWindowOrFigure) {
    PictureShowValues shown = values;
    shown.kind = isWindowOrFigure ? 4 : 0;
    showInRange(from, to, [&](Game_Picture& picture) { picture.show(shown); });
}

void showFreeTransformPicturesInRange(std::int32_t from, std::int32_t to, const PictureCornerShowValues& values) {
    showInRange(from, to, [&](Game_Picture& picture) { picture.showFreeTransform(values); });
}

void showStringPicturesInRange(std::int32_t from, std::int32_t to, const PictureStringShowValues& values) {
    showInRange(from, to, [&](Game_Picture& picture) { picture.showString(values); });
}

void updateAllPictures() {
    Game_PictureList& list = livePictureList();
    auto& pictures = list.pictures;
    std::ptrdiff_t runStart = -1;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        pictures[i].update();
        if (pictures[i].erased && pictures[i].delayedArgs.empty()) {
            if (runStart < 0) runStart = static_cast<std::ptrdiff_t>(i);
        } else if (runStart >= 0) {
            pictures.erase(pictures.begin() + runStart, pictures.begin() + static_cast<std::ptrdiff_t>(i));
            i = static_cast<std::size_t>(runStart);
            runStart = -1;
        }
    }
    if (runStart >= 0) pictures.erase(pictures.begin() + runStart, pictures.end());
    list.rebuildIndex();
    releaseUnusedPictureImages();
}

void drawPictureLayer(int layer) {
    auto& pictures = livePictureList().pictures;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (inLayer(pictures[i].number, layer)) pictures[i].draw(true);
    if (liveScreenMask().active == 1) kitEnableMaskLayer(0);
}
