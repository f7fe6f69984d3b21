#pragma once
// The live pictures, kept sorted by number with a sampled index, and the frame's picture work:
// showing over number ranges, the per-frame update and drawing by layer.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture/game_picture.h"
#include "picture/picture_cache.h"
#include "picture/screen_mask.h"

class SaveStream;

class Game_PictureList {
public:
    std::vector<Game_Picture> pictures;   // ascending number, no two alike
    std::int32_t indexedCount = 0;        // size of pictures at the last rebuildIndex
    // Sample k = number of the picture at position indexedCount x (k + 1) / 32, k = 0..30.
    std::array<std::int32_t, 32> samples{};
    std::int32_t lastIndex = 0;
    // The search tree of the last rebuildIndex: level 0 holds the pictures' numbers side by
    // side, each level above the largest number of every block of 32 entries below it, and
    // every level is padded with INT32_MAX to whole blocks; the top level is one block.
    std::vector<std::vector<std::int32_t>> indexLevels;

    // Destroys every picture and zeroes the index; with releaseImages the picture image cache
    // is emptied too (its graphics deleted).
    void clear(bool releaseImages);
    void rebuildIndex();
    // Lower bound of number: the first position whose number is not smaller, or the size.
    std::int32_t find(std::int32_t number) const;
    // Reads the pictures of a save file (an int16 count, then the entries) over the list; live
    // reads load the pictures' images. A short or damaged section sets the stream's overflow
    // flag and returns false.
    bool readSave(SaveStream& stream, bool live);
};

// The most pictures a save file holds: its count is an int16.
inline constexpr std::int32_t kMaxSavedPictures = 32767;

Game_PictureList& livePictureList();

// Lower-bound position of number in the live list, also written to *slot when given.
std::int32_t findPictureIndex(std::int32_t number, std::int32_t* slot = nullptr);
// The file name (or a string picture's text) of the picture with that number, else
// "<<NotFound>>".
std::string pictureFileName(std::int32_t number);

// The most pictures the live list grows to; the range show warns and stops there.
inline constexpr std::size_t kMaxPictures = 100000;

// Shows every number from..to (nothing when to < from) with the same values; isWindowOrFigure
// picks show kind 4. Records where each was shown.
void showPicturesInRange(std::int32_t from, std::int32_t to, const PictureShowValues& values,
                         bool isWindowOrFigure);

// The same for four-corner pictures and for string pictures.
void showFreeTransformPicturesInRange(std::int32_t from, std::int32_t to, const PictureCornerShowValues& values);
void showStringPicturesInRange(std::int32_t from, std::int32_t to, const PictureStringShowValues& values);

// The warning of a range of 10000 or more numbers (also given when the list is full).
void reportPictureRangeWarning(std::int64_t from, std::int64_t to);

// One frame of every live picture; drops erased pictures with empty queues and releases
// images no picture shows any more.
void updateAllPictures();

// Draws one layer: -2 the numbers -100000 and below, -1 -99999..-1, 0 0..99999, 1 100000 and
// above; any other value draws nothing.
void drawPictureLayer(int layer);

// The text of the highest-numbered string picture under the mouse whose text image exists;
// nothing when there is none.
std::optional<std::string> stringPictureTextUnderMouse();
