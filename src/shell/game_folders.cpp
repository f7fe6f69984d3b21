/*
 * Gives the program its one shared folder record, and joins folder names by plain concatenation
 * without adding separators.
 */
#include "shell/game_folders.h"

GameFolders& gameFolders() {
    static GameFolders folders;
    return folders;
}

std::string joinDataFolderPath(std::string_view programFolder, std::string_view dataFolder) {
    if (dataFolder == "/") return std::string(programFolder);
    if (dataFolder.starts_with('/')) return std::string(dataFolder);
    return std::string(programFolder) + std::string(dataFolder);
}
