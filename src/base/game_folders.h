#pragma once
// Where the game lives: the program folder (the game's own folder, never the executable's: one
// player serves every game), the data folder as the command line named it, and the two joined.
// Start-up fixes them before anything is read.

#include <string>
#include <string_view>

struct GameFolders {
    std::string programFolder;            // with its closing "/"
    std::string dataFolder = "Data/";     // relative to the program folder, or absolute
    std::string dataFolderPath;           // the data folder as it is opened, closing "/"
    std::string archiveExtension = ".zoka";
};

GameFolders& gameFolders();

// The program folder followed by the data folder; a data folder given as an absolute path (a
// "-f" folder on this platform) stands by itself, and "/" alone (an empty "-f" folder) is the
// program folder.
std::string joinDataFolderPath(std::string_view programFolder, std::string_view dataFolder);

// The game's folder for a data folder from the command line: the folder the player was started
// in, unless the data folder is an absolute path, whose parent is then the game's folder (so
// "-f /games/quest" keeps Game.ini and Save/ in /games/, beside quest.zoka, just as "-f quest"
// started in /games/ would). Ends with "/".
std::string gameFolderFor(std::string_view startFolder, std::string_view dataFolder);
