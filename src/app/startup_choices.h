#pragma once
// The decisions start-up makes from the game's files before the kit starts: which data archive
// kind the game uses (and so the key), the screen size and scale, the frame step, and the window
// title shown while it starts.

#include <cstdint>
#include <string>
#include <string_view>

struct GameSettingsData;
struct GameFolders;

// What a probe of one archive path finds (the values the start-up messages are chosen by):
//  -1 no file and no folder of that name (the path less its extension); 0 no file but the
//  folder exists; -2 not an archive (no "DX", or shorter than its header); 9 an archive of
//  another format version; 10 a version-8 archive of key generation 0; 11 of key generation
//  300; -3 a version-8 archive of any other key generation.
int probeDataArchive(std::string_view path);

// The key string the reader needs for an archive kind (10 or 11); empty for any other kind.
std::string archiveKeyString(int kind);

// The outcome of probing the game's data: the archive kind every archive agreed on (0 for plain
// files) or the message that stops start-up.
struct DataArchiveDecision {
    bool ok = false;
    int kind = 0;
    std::string keyString;
    std::string failureText;   // the message box text when not ok (translated, formatted)
};

// Probes the single archive beside the data folder; when there is none but the folder exists,
// every archive inside the folder (in name order) must be of one kind. Files in the folder that
// are not archives at all are passed over and do not decide the outcome.
DataArchiveDecision decideDataArchive(const GameFolders& folders);

struct ScreenChoice {
    int width = 640, height = 480;
    int scale = 1;        // 2 when a 320 x 240 game is shown doubled
    int tileSize = 32;
};

// From the game's screen size (snapped to the nearest standard size when the game asks for it,
// ties to the earlier size) and its tile size.
ScreenChoice chooseScreenSize(const GameSettingsData& settings);
// 60 divided by the game's frame rate, at least 1 for a rate of 0 or less.
int frameStepFor(const GameSettingsData& settings);

// The window title: step -1 the game's title with the key hints, 0 to 4 the start-up gauge.
std::string startupTitle(int step, const GameSettingsData& settings, bool softMode);
