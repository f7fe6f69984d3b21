#pragma once
// The live pictures, kept sorted by number, and the screen mask. What stands here so far is
// what the restart block, the function keys and the frame's draw order call; showing, moving
// and drawing pictures come with the picture subsystem.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class SaveStream;

class Game_Picture {
public:
    std::int32_t number = 0;
    std::string fileName;

    // One picture's entry in a save file (picture_save.cpp).
    void writeSave(SaveStream& stream) const;
};

class Game_PictureList {
public:
    std::vector<Game_Picture> pictures;   // ascending number
    std::int32_t lastIndex = 0;

    // Destroys every picture; with releaseImages the cached picture images go too.
    void clear(bool releaseImages);
    // Reads the pictures of a save file (an int16 count, then the entries) over the list; live
    // reads load the pictures' images. A short or damaged section sets the stream's overflow
    // flag and returns false.
    bool readSave(SaveStream& stream, bool live);
};

// The most pictures a save file holds: its count is an int16.
inline constexpr std::int32_t kMaxSavedPictures = 32767;

Game_PictureList& livePictureList();

// Draws one layer: 0 the numbers 0 to 99999, 1 the numbers 100000 and above, -1 the negative ones.
void drawPictureLayer(int layer);
// Deletes the cached images of one file name ("<MAP_SCREENSHOT>" after a new map capture).
void releasePictureImagesOfFile(const std::string& fileName);

struct MaskOperation {
    std::int32_t x = -1, y = 0, z = 0, value = 0;   // x = -1: the whole layer filled with value
    std::string fileName;
};

class Game_ScreenMask {
public:
    std::int32_t active = 0;
    std::map<std::string, int> imageCache;   // file name -> kit mask image
    std::vector<MaskOperation> history;

    // Fills the mask layer with 0; the history restarts with that clear.
    void clear();
};

Game_ScreenMask& liveScreenMask();
