#pragma once
// The save manager: one in-memory snapshot per save file name, with its loaded, missing and
// changed flags. What stands here so far is what the restart block and the frame loop use; the
// snapshots themselves come with the save subsystem.

#include <map>
#include <string>

struct SaveFileFlags {
    bool loaded = false;
    bool missing = false;
    bool changed = false;
};

class Game_SaveManager {
public:
    std::map<std::string, SaveFileFlags> files;
};

Game_SaveManager& liveSaveManager();

// Writes every save file flagged as changed and clears the flags; once a frame.
void flushDirtySaves();
