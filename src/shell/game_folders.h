#pragma once
// Where the game lives: the program folder (the executable's), the data folder as the command
// line named it, and the two joined. Start-up fixes them before anything is read.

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
