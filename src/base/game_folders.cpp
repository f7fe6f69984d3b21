/*
 * Holds the folder settings shared by the whole program and derives paths from the data folder by
 * text alone, without touching the disk.
 */
#include "base/game_folders.h"

GameFolders& gameFolders() {
    static GameFolders folders;
    return folders;
}

std::string joinDataFolderPath(std::string_view programFolder, std::string_view dataFolder) {
    // Tested before the absolute case, which "/" would also match.
    if (dataFolder == "/") return std::string(programFolder);
    if (dataFolder.starts_with('/')) return std::string(dataFolder);
    return std::string(programFolder) + std::string(dataFolder);
}

std::string gameFolderFor(std::string_view startFolder, std::string_view dataFolder) {
    if (dataFolder == "/" || !dataFolder.starts_with('/')) return std::string(startFolder);
    // "/games/quest/" loses its closing slash and is cut after the last one left: "/games/". "//"
    // strips to nothing and gives "/".
    std::string_view folder = dataFolder;
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    // What is left ends in the data folder's own name; "/" itself is its own parent.
    return std::string(folder.substr(0, folder.rfind('/') + 1)).append(folder.empty() ? "/" : "");
}
