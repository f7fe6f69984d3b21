#pragma once
// The sample game's download board: talked to with the action key, it reads a URL from the game
// folder's "download_url.txt", downloads it into "dl/" and shows the text it received in a
// message. Without the file it says how to use it. It stands one tile left of the start, where
// no other walk of the sample passes, and runs only when talked to.

#include <cstdint>

#include "gamedata/map_data.h"

namespace support {

inline constexpr const char* kSampleDownloadUrlFile = "download_url.txt";
inline constexpr const char* kSampleDownloadFolder = "dl/";
inline constexpr int kSampleDownloadBoardX = 8;
inline constexpr int kSampleDownloadBoardY = 7;
// String variable 20 holds the URL, 21 the text received.
inline constexpr std::int32_t kSampleDownloadUrlVariable = 3000020;
inline constexpr std::int32_t kSampleDownloadTextVariable = 3000021;

void addDownloadBoard(MapData& map);

}  // namespace support
