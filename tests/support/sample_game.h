#pragma once
// A small complete game written with the format writers: Game.dat, the three databases,
// CommonEvent.dat, TileSetData.dat, one map and the tile sheet it is drawn with (an image the
// writer draws itself). The sample-game tool, the end-to-end tests and the start-up benchmark
// all play it, plain or packed into one data archive.

#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_writer.h"

namespace support {

inline constexpr int kSampleMapWidth = 20;
inline constexpr int kSampleMapHeight = 15;
inline constexpr int kSampleStartX = 9;
inline constexpr int kSampleStartY = 7;

// Every file of the game, named relative to its data folder. startMap is the map the game
// starts on (the map list holds maps 0 and 1, so a start map past them fails to load).
std::vector<ArchiveInputFile> sampleGameFiles(const std::string& title = "Sample Game", int startMap = 0);

// Writes the files under dataFolder (created as needed).
void writeSampleGame(const std::filesystem::path& dataFolder, const std::string& title = "Sample Game",
                     int startMap = 0);

// Packs the files into one archive of the kind start-up reads by default (key generation 0),
// e.g. "<program folder>/Data.zoka" for the data folder "Data/".
void writeSampleGameArchive(const std::filesystem::path& archivePath, const std::string& title = "Sample Game");

// The same for a game of other files (the sample's, some left out or added, say).
void writeGameFiles(const std::filesystem::path& dataFolder, const std::vector<ArchiveInputFile>& files);
void writeGameArchive(const std::filesystem::path& archivePath, std::vector<ArchiveInputFile> files);

}  // namespace support
