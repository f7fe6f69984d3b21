#include "picture/picture_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/error_report.h"
#include "catalogue/translate.h"
#include "kit/cpu_dispatch.h"
#include "kit/graphics.h"
#include "system/event_interpreter.h"
#include "text/text_codes.h"
#include "variables/picture_watch.h"

namespace {

constexpr std::int32_t kSampleCount = 31;
constexpr std::size_t kIndexBlock = 32;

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
    indexLevels.clear();
    if (releaseImages) pictureImageCache().releaseAll();
}

namespace {

// The level padded with INT32_MAX to whole blocks: no padding entry counts as below a number.
void padToBlocks(std::vector<std::int32_t>& level) {
    level.resize((level.size() + kIndexBlock - 1) / kIndexBlock * kIndexBlock, INT32_MAX);
}

}  // namespace

void Game_PictureList::rebuildIndex() {
    indexedCount = static_cast<std::int32_t>(pictures.size());
    indexLevels.assign(1, {});
    for (const Game_Picture& p : pictures) indexLevels[0].push_back(p.number);
    padToBlocks(indexLevels[0]);
    while (indexLevels.back().size() > kIndexBlock) {
        const std::vector<std::int32_t>& below = indexLevels.back();
        std::vector<std::int32_t> maxima(below.size() / kIndexBlock);
        for (std::size_t j = 0; j < maxima.size(); ++j) maxima[j] = below[j * kIndexBlock + kIndexBlock - 1];
        padToBlocks(maxima);
        indexLevels.push_back(std::move(maxima));
    }
    if (indexedCount <= 0) return;
    for (std::int32_t k = 0; k < kSampleCount; ++k)
        samples[static_cast<std::size_t>(k)] = pictures[static_cast<std::size_t>(sampledPosition(indexedCount, k))].number;
}

// The lower bound is the count of numbers below the value. Down the tree, the blocks wholly
// below the number are those whose largest entry is, so the count at one level picks the block
// to count in at the next; each level is one fixed count of 32 entries, which the compiler
// turns into vector compares with no branch, and three levels cover 32768 pictures.
// A level that fills its blocks exactly has no padding entry to stop the count: a number above
// all of it counts a whole block, and the block it points to lies past the end of the level
// below. Such a number lies above every picture, so the search ends there with the count of
// the bottom level, which then holds no padding either.
//
// Without a fresh tree (pictures inserted or removed since the rebuild) the samples still give
// a position inside the list: a sample below the number proves every picture up to its
// position smaller, and a scan over the records finishes the search.
namespace {

// Run through kitRunAtSimdLevel, compiled for AVX2 and for any x86-64.
ZOKA_SIMD_BODY std::size_t searchLevelsBody(const std::vector<std::int32_t>* levels, std::size_t count,
                                            std::int32_t number) {
    std::size_t position = 0;
    for (std::size_t l = count; l-- > 0;) {
        if (position * kIndexBlock >= levels[l].size()) return levels[0].size();
        position = position * kIndexBlock + countBelow(levels[l].data() + position * kIndexBlock, kIndexBlock, number);
    }
    return position;
}

#if defined(__x86_64__)

// With AVX-512 each level is two compares straight into masks and one count of their bits,
// a third fewer instructions than the compiler's own vector count of the 32 entries.
__attribute__((target("avx512f,popcnt"))) std::size_t searchLevelsAvx512(const std::vector<std::int32_t>* levels,
                                                                        std::size_t count, std::int32_t number) {
    const __m512i value = _mm512_set1_epi32(number);
    std::size_t position = 0;
    for (std::size_t l = count; l-- > 0;) {
        if (position * kIndexBlock >= levels[l].size()) return levels[0].size();
        const std::int32_t* block = levels[l].data() + position * kIndexBlock;
        const std::uint32_t low = _mm512_cmplt_epi32_mask(_mm512_loadu_si512(block), value);
        const std::uint32_t high = _mm512_cmplt_epi32_mask(_mm512_loadu_si512(block + 16), value);
        position = position * kIndexBlock + static_cast<std::size_t>(_mm_popcnt_u32(low | high << 16));
    }
    return position;
}

std::size_t searchLevels(const std::vector<std::int32_t>* levels, std::size_t count, std::int32_t number) {
    static const KitSimdLevel level = kitSimdLevel();
    if (level >= KitSimdLevel::avx512) return searchLevelsAvx512(levels, count, number);
    return kitRunAtSimdLevel<searchLevelsBody>(levels, count, number);
}

#else

std::size_t searchLevels(const std::vector<std::int32_t>* levels, std::size_t count, std::int32_t number) {
    return kitRunAtSimdLevel<searchLevelsBody>(levels, count, number);
}

#endif

}  // namespace

std::int32_t Game_PictureList::find(std::int32_t number) const {
    const auto size = static_cast<std::int32_t>(pictures.size());
    if (indexedCount == size && !indexLevels.empty() &&
        indexLevels[0].size() == (pictures.size() + kIndexBlock - 1) / kIndexBlock * kIndexBlock) {
        if (size == 0) return 0;
        return static_cast<std::int32_t>(
            std::min<std::size_t>(searchLevels(indexLevels.data(), indexLevels.size(), number), pictures.size()));
    }
    std::int32_t position = 0;
    for (std::int32_t k = 0; k < kSampleCount && samples[static_cast<std::size_t>(k)] < number; ++k)
        position = std::min(sampledPosition(indexedCount, k), size);
    while (position < size && pictures[static_cast<std::size_t>(position)].number < number) ++position;
    return position;
}

MapDisplay pictureMapView() {
    const auto& view = variableEffects().mapDisplay;
    return view ? view() : MapDisplay{};
}

std::int32_t pictureMapId() {
    const auto& id = variableEffects().currentMapId;
    return id ? id() : -1;
}

Game_PictureList& livePictureList() {
    static Game_PictureList list;
    // The text codes read the live list's pictures.
    [[maybe_unused]] static const bool textCodesHooked = [] {
        textCodeHooks().pictureFileName = pictureFileName;
        return true;
    }();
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
        picture.shownMapId = pictureMapId();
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
