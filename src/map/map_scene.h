#pragma once
// The map scene: built once by start-up and kept for the whole run, with its message and choice
// windows. Its game loop runs one frame after another (pacing, present, input, the update and
// draw of the frame, the function keys, the frame counter) until the scene changes or the
// window closes.

#include <cstdint>

#include "text/message_windows.h"

class MapScene {
public:
    Game_MessageWindow messageWindow;
    Game_ChoiceWindow choiceWindow;

    // Points messageWindow and choiceWindow at this scene's windows.
    MapScene();
    ~MapScene();
    MapScene(const MapScene&) = delete;
    MapScene& operator=(const MapScene&) = delete;

    // Returns when the scene is no longer SceneMap or the kit reports the window closing.
    void runGameLoop();
    // One frame: the start-of-frame work, the update and, when draw is set, the drawing.
    void updateFrame(bool draw);
    // Re-initialises the window graphics (start of every restart block).
    void resetWindows();

private:
    double drawAccumulator_ = 1.0;
    std::int64_t nextFrameUs_ = -1;

    void waitForFrameTime();
    void finishReturnToTitle();
    void transferIfPending();
    bool updateInterpreters();
    void update();
    void draw();
};

// Entry 1 of the scene table.
void runMapScene(MapScene& scene);
