#include "picture/picture_cache.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include "base/error_report.h"
#include "base/file_utilities.h"
#include "base/game_folders.h"
#include "catalogue/translate.h"
#include "kit/files.h"
#include "kit/graphics.h"
#include "kit/movie/movie.h"
#include "picture/picture_effects.h"
#include "picture/picture_list.h"
#include "system/screen_effects.h"
#include "system/startup_state.h"
#include "system/system_state.h"

namespace {

constexpr const char* kScreenCaptureName = "<SCREENSHOT>";
constexpr const char* kMapCaptureName = "<MAP_SCREENSHOT>";

std::string upperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string formatted(const char* format, const std::string& value) {
    std::vector<char> buffer(std::string_view(format).size() + value.size() + 64);
    std::snprintf(buffer.data(), buffer.size(), format, value.c_str());
    return buffer.data();
}

void reportLoadError(const char* detailKey, const std::string& path) {
    reportError(translateText("【ピクチャ表示】ファイル読み込みエラー"), formatted(translateText(detailKey), path),
                describeRunLocation());
}

// The capture slot index (0 map, 1 screen) a name stands for, or -1.
int captureIndexOf(std::string_view name) {
    if (name == kMapCaptureName) return 0;
    if (name == kScreenCaptureName) return 1;
    return -1;
}

// In test play images are read whole and decoded from memory; movies are always opened by
// path, since they are decoded while they play.
bool readsFromMemory(const std::string& fullPath) {
    if (!startupState().testPlay) return false;
    const std::string upper = upperAscii(fullPath);
    for (const char* ext : {".MP4", ".OGV", ".MPG", ".AVI"})
        if (endsWith(upper, ext)) return false;
    return true;
}

// Opens and decodes a file; -1 after its report. Names that may not leave the game folder are
// refused before anything is opened (reported in test play only).
int loadImageFile(const std::string& name, const std::string& fullPath) {
    // No name (or the text a failed string read gives) is no file: it fails without a word.
    if (name.empty() || name == "<<ERROR>>") return -1;
    if (!isSafeFilePath(name, 1)) {
        if (startupState().testPlay) reportLoadError("%s が見つかりません", fullPath);
        return -1;
    }
    const int file = kitOpenFile(fullPath);
    if (file == 0) {
        reportLoadError("%s が見つかりません", fullPath);
        return -1;
    }
    int graph = -1;
    if (readsFromMemory(fullPath)) {
        const std::int64_t size = kitGetOpenFileSize(file);
        if (size >= 0) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
            if (kitReadFile(bytes.data(), size, file) == size)
                graph = kitCreateImageFromMemory(bytes.data(), bytes.size(), nullptr, 0, 1, 0);
        }
        kitCloseFile(file);
    } else {
        kitCloseFile(file);
        graph = kitLoadImage(fullPath, 0);
    }
    if (graph == -1)
        reportLoadError("%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。", fullPath);
    return graph;
}

// Divisions below 1 count as 1; divisions larger than the image are reported and become 1 x 1.
void checkDivisions(int graph, std::int32_t& xDiv, std::int32_t& yDiv, int& width, int& height) {
    xDiv = std::max(xDiv, 1);
    yDiv = std::max(yDiv, 1);
    width = 0;
    height = 0;
    if (graph == -1 || kitGetImageSize(graph, &width, &height) != 0) {
        width = height = 0;
        xDiv = yDiv = 1;
        return;
    }
    if (xDiv <= width && yDiv <= height) return;
    char line[256];
    std::snprintf(line, sizeof line, translateText("分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d"),
                  xDiv, yDiv, width, height);
    reportError(line, describeRunLocation(), "");
    xDiv = yDiv = 1;
}

std::vector<std::int32_t> cutCells(int graph, std::int32_t xDiv, std::int32_t yDiv, int cellW, int cellH) {
    std::vector<std::int32_t> cells;
    if (graph == -1 || cellW <= 0 || cellH <= 0) return cells;
    cells.reserve(static_cast<std::size_t>(xDiv) * static_cast<std::size_t>(yDiv));
    for (std::int32_t row = 0; row < yDiv; ++row)
        for (std::int32_t column = 0; column < xDiv; ++column)
            cells.push_back(kitDeriveImage(column * cellW, row * cellH, cellW, cellH, graph));
    return cells;
}

// Volume of a movie from the BGM master volume v: 10000 - trunc((100 - v)^3) / 100.
int movieVolumeOf(std::int32_t master) {
    const double v = std::clamp(master, 0, 100);
    const double cube = (100.0 - v) * (100.0 - v) * (100.0 - v);
    return 10000 - static_cast<int>(static_cast<std::int64_t>(cube) / 100);
}

// Starts a movie graphic from its beginning; returns the entry's movie flags.
std::int32_t startMovie(Game_Picture& picture, int graph, const std::string& fullPath) {
    picture.isMovie = isMovieFile(fullPath) ? 1 : 0;
    if (kitStartMoviePlayback(graph, 1, 0) == -1) return picture.isMovie;
    kitSeekMoviePlayback(graph, 0);
    kitStartMoviePlayback(graph, 1, 0);
    kitSetMoviePlaybackVolume(graph, movieVolumeOf(pictureSettings().masterBgmVolume));
    const bool loops = fullPath.find("_loop.") != std::string::npos || fullPath.find("_LOOP.") != std::string::npos;
    picture.movieLooping = loops ? 1 : 0;
    kitSetMovieLooping(graph, picture.movieLooping);
    picture.moviePositionMs = 0;
    picture.moviePlaying = 1;
    picture.movieVolume = 100;
    picture.movieRate = 100;
    return picture.isMovie | (picture.movieLooping << 1);
}

void giveEntry(Game_Picture& picture, std::size_t i) {
    const PictureImageCache& cache = pictureImageCache();
    picture.graph = cache.entryGraphs[i];
    picture.cellGraphs = cache.entryCells[i];
    picture.cellWidthAtMoveStart = picture.cellWidth;
    picture.cellHeightAtMoveStart = picture.cellHeight;
    picture.cellWidth = cache.entryCellWidths[i];
    picture.cellHeight = cache.entryCellHeights[i];
    picture.isMovie = cache.entryMovieFlags[i] & 1;
    picture.movieLooping = (cache.entryMovieFlags[i] >> 1) & 1;
    picture.figureKind = -1;
    picture.figureFilled = 1;
    picture.xDivisions = cache.entryXDivisions[i];
    picture.yDivisions = cache.entryYDivisions[i];
}

std::size_t findEntry(const std::string& name, std::int32_t xDiv, std::int32_t yDiv) {
    const PictureImageCache& cache = pictureImageCache();
    for (std::size_t i = 0; i < cache.size(); ++i)
        if (cache.entryNames[i] == name && cache.entryXDivisions[i] == xDiv && cache.entryYDivisions[i] == yDiv)
            return i;
    return cache.size();
}

// The picture's image loaded again with its size left as it was: a running move keeps the size
// it started from, and a cut-out the size of its cut (the image's cells are larger).
void reloadPictureFrom(Game_Picture& picture) {
    const std::int32_t widthAtStart = picture.cellWidthAtMoveStart, heightAtStart = picture.cellHeightAtMoveStart;
    if (picture.isWindowPicture) {
        const std::int32_t xd = picture.xDivisions, yd = picture.yDivisions;
        loadPictureImage(picture, picture.fileName, 3, 3);
        picture.xDivisions = xd;
        picture.yDivisions = yd;
    } else {
        loadPictureImage(picture, picture.fileName, picture.xDivisions, picture.yDivisions);
    }
    picture.cellWidthAtMoveStart = widthAtStart;
    picture.cellHeightAtMoveStart = heightAtStart;
    if (picture.cutOut) {
        picture.cellWidth = std::min(picture.cutWidth, picture.cellWidth);
        picture.cellHeight = std::min(picture.cutHeight, picture.cellHeight);
    }
}

// A filtered picture's own image and the cells cut from it are the picture's alone: they go
// before the picture is given its image anew, and it falls back on the image it was filtered
// from until then.
void dropFilteredImage(Game_Picture& picture) {
    if (picture.filterGraph == -1) return;
    for (std::int32_t cell : picture.cellGraphs) kitDeleteImage(cell);
    kitDeleteImage(picture.filterGraph);
    picture.graph = picture.unfilteredGraph;
    picture.cellGraphs = picture.unfilteredCellGraphs;
    picture.filterGraph = picture.unfilteredGraph = -1;
    picture.unfilteredCellGraphs.clear();
}

// Every filter of the picture again, in the order given, on the image it has now: it shows what
// it showed before its image was made anew.
void reapplyFilters(Game_Picture& picture) {
    picture.filterGraph = -1;
    for (const std::vector<std::int32_t>& entry : picture.filters) picture.applyFilter(entry);
}

// A picture of the whole-screen capture after the images were made anew: the capture's graphic
// with the cells of its cache entry, which the cache owns. Only without such an entry are cells
// cut for the picture itself.
void giveCapture(Game_Picture& picture, std::int32_t graph) {
    picture.graph = graph;
    const std::int32_t xd = std::max(picture.xDivisions, 1), yd = std::max(picture.yDivisions, 1);
    const PictureImageCache& cache = pictureImageCache();
    const std::size_t i = findEntry(picture.fileName, xd, yd);
    if (i < cache.size() && cache.entryGraphs[i] == graph)
        picture.cellGraphs = cache.entryCells[i];
    else
        picture.cellGraphs = cutCells(graph, xd, yd, picture.cellWidth, picture.cellHeight);
}

}  // namespace

void PictureImageCache::removeEntry(std::size_t i) {
    if (i >= size()) return;
    // A capture graphic belongs to the system state as well: once deleted here the slot must
    // read as empty, or the next capture of that slot would never be taken.
    const int slot = captureIndexOf(entryNames[i]);
    ScreenCapture& captures = liveSystemState().captures;
    if (slot >= 0 && captures.image[static_cast<std::size_t>(slot)] == entryGraphs[i])
        captures.image[static_cast<std::size_t>(slot)] = -1;
    for (std::int32_t cell : entryCells[i]) kitDeleteImage(cell);
    kitDeleteImage(entryGraphs[i]);
    const auto at = static_cast<std::ptrdiff_t>(i);
    entryNames.erase(entryNames.begin() + at);
    entryGraphs.erase(entryGraphs.begin() + at);
    entryXDivisions.erase(entryXDivisions.begin() + at);
    entryYDivisions.erase(entryYDivisions.begin() + at);
    entryCells.erase(entryCells.begin() + at);
    entryMovieFlags.erase(entryMovieFlags.begin() + at);
    entryCellWidths.erase(entryCellWidths.begin() + at);
    entryCellHeights.erase(entryCellHeights.begin() + at);
}

void PictureImageCache::releaseAll() {
    while (size() > 0) removeEntry(size() - 1);
}

PictureImageCache& pictureImageCache() {
    static PictureImageCache cache;
    return cache;
}

PictureSettings& pictureSettings() {
    static PictureSettings settings;
    return settings;
}

bool loadPictureImage(Game_Picture& picture, const std::string& name, std::int32_t xDiv, std::int32_t yDiv) {
    xDiv = std::max(xDiv, 1);
    yDiv = std::max(yDiv, 1);
    const std::size_t found = findEntry(name, xDiv, yDiv);
    if (found < pictureImageCache().size()) {
        giveEntry(picture, found);
        return true;
    }
    const std::string fullPath = gameFolders().dataFolderPath + name;
    int graph = -1;
    std::int32_t movieFlags = 0;
    const int captureIndex = captureIndexOf(name);
    if (captureIndex >= 0) {
        graph = liveSystemState().captures.image[static_cast<std::size_t>(captureIndex)];
    } else if (name.size() > 1 && name[0] == '<' && name != "<<ERROR>>") {
        // Not a file: an entry with nothing behind it, so the picture draws nothing.
        graph = -1;
    } else {
        graph = loadImageFile(name, fullPath);
        if (graph == -1) return false;
        movieFlags = startMovie(picture, graph, fullPath);
    }
    int width = 0, height = 0;
    checkDivisions(graph, xDiv, yDiv, width, height);
    const int cellW = width / xDiv, cellH = height / yDiv;
    PictureImageCache& cache = pictureImageCache();
    cache.entryNames.push_back(name);
    cache.entryGraphs.push_back(graph);
    cache.entryXDivisions.push_back(xDiv);
    cache.entryYDivisions.push_back(yDiv);
    cache.entryCells.push_back(cutCells(graph, xDiv, yDiv, cellW, cellH));
    cache.entryMovieFlags.push_back(movieFlags);
    cache.entryCellWidths.push_back(cellW);
    cache.entryCellHeights.push_back(cellH);
    giveEntry(picture, cache.size() - 1);
    return true;
}

bool loadPictureImageForOffscreen(Game_Picture& picture, const std::string& name, std::int32_t xDiv,
                                  std::int32_t yDiv) {
    const std::string fullPath = gameFolders().dataFolderPath + name;
    const int graph = loadImageFile(name, fullPath);
    if (graph == -1) return false;
    int width = 0, height = 0;
    checkDivisions(graph, xDiv, yDiv, width, height);
    picture.graph = graph;
    picture.cellGraphs = cutCells(graph, xDiv, yDiv, width / xDiv, height / yDiv);
    picture.cellWidthAtMoveStart = picture.cellWidth;
    picture.cellHeightAtMoveStart = picture.cellHeight;
    picture.cellWidth = width / xDiv;
    picture.cellHeight = height / yDiv;
    picture.isMovie = isMovieFile(fullPath) ? 1 : 0;
    picture.figureKind = -1;
    picture.figureFilled = 1;
    picture.xDivisions = xDiv;
    picture.yDivisions = yDiv;
    return true;
}

void offerPictureImageForRelease(const std::string& name, std::int32_t pictureNumber) {
    if (name.empty()) return;
    PictureImageCache& cache = pictureImageCache();
    cache.releaseCandidates.insert(name);
    cache.droppedBy[name] = pictureNumber;
}

void releaseUnusedPictureImages() {
    PictureImageCache& cache = pictureImageCache();
    const auto& pictures = livePictureList().pictures;
    for (const std::string& candidate : cache.releaseCandidates) {
        const auto dropper = cache.droppedBy.find(candidate);
        const bool inUse = std::any_of(pictures.begin(), pictures.end(), [&](const Game_Picture& p) {
            return p.fileName == candidate && (dropper == cache.droppedBy.end() || p.number != dropper->second);
        });
        if (inUse) continue;
        for (std::size_t i = 0; i < cache.size();) {
            if (cache.entryNames[i] == candidate)
                cache.removeEntry(i);
            else
                ++i;
        }
    }
    cache.releaseCandidates.clear();
    cache.droppedBy.clear();
}

void releasePictureImagesOfFile(const std::string& name) {
    const std::string upper = upperAscii(name);
    PictureImageCache& cache = pictureImageCache();
    for (std::size_t i = 0; i < cache.size();) {
        if (upperAscii(cache.entryNames[i]) == upper)
            cache.removeEntry(i);
        else
            ++i;
    }
    for (Game_Picture& picture : livePictureList().pictures) {
        if (upperAscii(picture.fileName) != upper) continue;
        const bool filtered = picture.filterGraph != -1;
        dropFilteredImage(picture);
        reloadPictureFrom(picture);
        if (filtered) reapplyFilters(picture);
    }
}

void reloadPictureGraphics(int mode) {
    PictureImageCache& cache = pictureImageCache();
    auto& pictures = livePictureList().pictures;
    // Each movie picture's place is read now: a picture whose movie is not carried over below
    // gets it back on its new movie at once.
    if (mode == 1)
        for (Game_Picture& picture : pictures) followMovie(picture);
    // Movies made anew take over the playback of the movies they replace, clock and all, so that
    // they show at every moment the frame the old ones would have shown.
    std::set<std::int32_t> carriedMovies;
    for (std::size_t i = 0; i < cache.size(); ++i) {
        if (captureIndexOf(cache.entryNames[i]) >= 0 || cache.entryNames[i].empty() || cache.entryNames[i][0] == '<')
            continue;
        const std::string fullPath = gameFolders().dataFolderPath + cache.entryNames[i];
        if (mode == 0) {
            // A movie keeps its decoder and clock in place, and its next frame is decoded into
            // the same handle: a reload would show the first frame and lose its place.
            if (kitGetMovieFrameCount(cache.entryGraphs[i]) < 0) kitReloadImageFile(fullPath, cache.entryGraphs[i]);
            continue;
        }
        for (std::int32_t cell : cache.entryCells[i]) kitDeleteImage(cell);
        const std::int32_t old = cache.entryGraphs[i];
        cache.entryGraphs[i] = kitLoadImage(fullPath, 0);
        if (kitCopyMoviePlayback(old, cache.entryGraphs[i]) == 0) carriedMovies.insert(cache.entryGraphs[i]);
        kitDeleteImage(old);
        int width = 0, height = 0;
        kitGetImageSize(cache.entryGraphs[i], &width, &height);
        const std::int32_t xd = std::max(cache.entryXDivisions[i], 1), yd = std::max(cache.entryYDivisions[i], 1);
        cache.entryCells[i] = cutCells(cache.entryGraphs[i], xd, yd, width / xd, height / yd);
    }
    captureScreen(liveSystemState(), 99);
    if (mode == 1) {
        const ScreenCapture& captures = liveSystemState().captures;
        for (Game_Picture& picture : pictures) {
            dropFilteredImage(picture);
            if (!picture.fileName.empty() && picture.fileName[0] != '<') reloadPictureFrom(picture);
            if (picture.captureSlot == 1 || picture.captureSlot == 2)
                giveCapture(picture, captures.image[static_cast<std::size_t>(picture.captureSlot - 1)]);
            if (!picture.filters.empty()) reapplyFilters(picture);
            if (picture.isMovie && picture.moviePositionMs >= 0 && !carriedMovies.contains(picture.graph)) {
                picture.movieStateDirty = 1;
                restoreMovieState(picture);
            }
        }
    }
    liveScreenMask().replay();
}
