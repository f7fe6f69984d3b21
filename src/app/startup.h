#pragma once
// The program's start: everything that happens once before the first frame (command line,
// folders, the data archive probe, Game.dat, the screen, Game.ini, the kit, private fonts,
// archive pre-loading, the databases, the map scene), then the restart block and the main loop
// in the same call, so the map scene lives for the whole run.

#include <string>
#include <vector>

// What start-up leaves behind for the rest of the run and for shutdown.
struct StartupRecord {
    std::vector<std::string> privateFontFiles; // registered font files, to remove at shutdown
    std::vector<std::string> preloadedArchives;
    std::string clipboardText;                 // the clipboard's text at start-up
    bool gameIniRead = false;                  // Game.ini was read, so shutdown may write it back
    bool firstRun = false;                     // the databases start-up loaded are still fresh
    std::vector<std::string> commandTokens;    // the tokens the program was started with
};

StartupRecord& startupRecord();

// Runs start-up, the restart block and the main loop. 0 when the game ended normally; -1 when
// start-up failed (after its message), the game's data could not be read or the game stopped
// on an error.
int gameMain(const std::vector<std::string>& tokens);
