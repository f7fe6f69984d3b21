#include "save/save_manager.h"

Game_SaveManager& liveSaveManager() {
    static Game_SaveManager manager;
    return manager;
}

void flushDirtySaves() {
    // Nothing writes snapshot values yet, so no file can be flagged; clear any stray flag.
    for (auto& [name, flags] : liveSaveManager().files) flags.changed = false;
}
