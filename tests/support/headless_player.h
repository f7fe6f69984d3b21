#pragma once
// Plays a game folder through the real executable, headless, as the end-to-end tests do:
// the executable placed in the folder, the run's settings passed in its environment.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gamedata/map_data.h"
#include "kit/surface.h"

namespace support {

// Puts the executable into the game folder as "zoka-player": a hard link, or a copy when the
// two folders are on different file systems.
void placePlayer(const std::filesystem::path& gameFolder, const std::filesystem::path& executable);

struct HeadlessRun {
    int frames = 0;                     // the run ends after this many frames
    std::string dump;                   // frames to dump: "all", a comma list, or none when empty
    std::filesystem::path dumpFolder;   // where dumped frames go
    bool log = true;                    // the headless log to <game folder>/log.txt
    bool input = false;                 // the input script <game folder>/input.txt
    int timeoutSeconds = 0;             // 0 runs without a time limit
    bool appendStderr = false;          // stderr.txt kept from earlier runs
    std::string arguments;              // the command line after the program ("Test_Of_Main")
    std::string environment;            // more settings, "NAME=value NAME=value"
};

// Runs "zoka-player" in the game folder, its standard error in <game folder>/stderr.txt, without
// leak detection (the player's own leaks are checked by the unit tests). The status is std::system's.
int runHeadlessPlayer(const std::filesystem::path& gameFolder, const HeadlessRun& run);

// The whole of a file (the player's stderr.txt or log.txt), or empty when it cannot be read.
std::string readText(const std::filesystem::path& path);

// The lines of a text (a log), without their line ends.
std::vector<std::string> linesOf(const std::string& text);

// Frame n as the headless backend dumped it into folder ("frame-000060.png"), or nothing when it
// is missing or does not decode.
std::optional<KitSurface> readDumpedFrame(const std::filesystem::path& folder, int n);

// Loads the map 0 of a game's Data folder, lets `edit` change it and writes it back with its
// event count brought up to date. False when the map cannot be read.
bool editSampleMap(const std::filesystem::path& dataFolder, const std::function<void(MapData&)>& edit);

}  // namespace support
