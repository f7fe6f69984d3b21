#pragma once
// The picture image cache: pictures that show the same file with the same divisions share one
// loaded graphic and one set of cell graphics. Entries are appended at the end and removed by
// erasing one index from every vector; the cache owns their graphics, pictures borrow them.
//
// Two names are screen captures rather than files: "<SCREENSHOT>" (capture slot 2, the whole
// screen) and "<MAP_SCREENSHOT>" (slot 1, the map layer). Any other name beginning with "<"
// reads no file and makes an entry with nothing to draw.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class Game_Picture;

struct PictureImageCache {
    std::vector<std::string> entryNames;
    std::vector<std::int32_t> entryGraphs;
    std::vector<std::int32_t> entryXDivisions, entryYDivisions;
    std::vector<std::vector<std::int32_t>> entryCells;   // row by row
    std::vector<std::int32_t> entryMovieFlags;           // bit 0 movie, bit 1 looping movie
    std::vector<std::int32_t> entryCellWidths, entryCellHeights;
    std::set<std::string> releaseCandidates;             // names a picture stopped showing
    std::map<std::string, std::int32_t> droppedBy;       // candidate -> picture that dropped it

    std::size_t size() const { return entryNames.size(); }
    // Deletes the graphics of entry i and erases it from every vector.
    void removeEntry(std::size_t i);
    // Deletes every graphic and empties the entry vectors (the candidate maps stay).
    void releaseAll();
};

PictureImageCache& pictureImageCache();

// Settings of the rest of the program that the picture code reads. The shell keeps them.
struct PictureSettings {
    std::int32_t nearestFilter = 0;        // copied into each picture at its show
    std::int32_t drawFilterMode = 1;       // the game's filter mode, restored after a picture
    bool debugWindowOpen = false;
    std::int32_t masterBgmVolume = 100;    // MasterVolume's BGM entry, for movie sound
};
PictureSettings& pictureSettings();

// Gives the picture the image of name cut into xDiv x yDiv cells, from the cache or newly
// loaded. False (reported unless the name is empty or "<<ERROR>>") when the file is missing,
// unsafe or not an image. Oversized divisions are reported and fall back to 1 x 1.
bool loadPictureImage(Game_Picture& picture, const std::string& name, std::int32_t xDiv, std::int32_t yDiv);
// The same without the cache, captures or movie start: the picture then owns what it loads.
bool loadPictureImageForOffscreen(Game_Picture& picture, const std::string& name, std::int32_t xDiv,
                                  std::int32_t yDiv);
// Offers a name a picture stopped showing to the next release pass.
void offerPictureImageForRelease(const std::string& name, std::int32_t pictureNumber);
// The once-a-frame pass: drops the entries of candidates no other live picture shows.
void releaseUnusedPictureImages();
// Drops every entry of the file (letters in any case) and reloads the live pictures that show
// it; called after a new screen capture with its capture name.
void releasePictureImagesOfFile(const std::string& name);
// After a graphics reset: mode 0 reloads files into their graphics, mode 1 makes everything
// anew; then the screen mask is replayed.
void reloadPictureGraphics(int mode);
