#pragma once
// The message and choice windows of the map scene. What stands here so far is their life
// cycle as the map scene and the restart block drive it; drawing texts comes with the text
// subsystem.

#include <cstdint>

class Game_MessageWindow {
public:
    bool open = false;

    // Resets the window state (after a graphics restore or a return to the title).
    void setup();
    // Ends the shown message: the waiting interpreter goes on.
    void close();
};

class Game_ChoiceWindow {
public:
    bool open = false;

    void loadGraphics();
    // Ends the pending choice; with no choice pending it writes nothing.
    void close();
};

// The windows of the map scene (null before it is built).
extern Game_MessageWindow* messageWindow;
extern Game_ChoiceWindow* choiceWindow;
