#pragma once
// The map scene: built once by start-up and kept for the whole run, with its tilemap and its
// message and choice windows. Its game loop runs one frame after another (pacing, present,
// input, the update and draw of the frame, the function keys, the frame counter) until the
// scene changes or the window closes.

#include <cstdint>
#include <string>
#include <vector>

#include "map/character_draw_queue.h"
#include "map/character_sprite.h"
#include "map/frame_pacer.h"
#include "map/panorama_fog.h"
#include "map/tilemap.h"
#include "text/message_windows.h"

class MapScene {
public:
    CharacterSprite playerSprite;
    std::vector<CharacterSprite> followerSprites;   // five after createSprites
    Tilemap tilemap;
    PanoramaLayer panorama;
    FogLayer fog;
    std::vector<CharacterSprite> eventSprites;      // one per map event, in the map's order
    CharacterDrawQueue drawQueue;
    Game_MessageWindow messageWindow;
    Game_ChoiceWindow choiceWindow;
    FramePacer pacer;

    // Points messageWindow and choiceWindow at this scene's windows.
    MapScene();
    ~MapScene();
    MapScene(const MapScene&) = delete;
    MapScene& operator=(const MapScene&) = delete;

    // Returns when the scene is no longer SceneMap or the kit reports the window closing.
    void runGameLoop();
    // One frame: a pending transfer, the restart step, the update in the order of the game's
    // data version and, when the pacer allows, the drawing into the back buffer.
    void updateFrame();
    // Moves the player to the reserved map and cell and centres the view on it.
    void performTransfer();
    // Rebuilds what draws the current map: the player's, the followers' and the events'
    // sprites and the tilemap.
    void createSprites();
    // Re-initialises the window graphics and the mask layer (start of every restart block).
    void resetWindows();
    // The map layer of the frame: lower tiles, then the characters and the priority rows in
    // the draw queue's order, then upper tiles.
    void drawMap();

private:
    void finishReturnToTitle();
    void resumeSavedMusic();
    void updateNewerOrder();
    void updateOlderOrder();
    bool stopCheck() const;
    void updateMainInterpreter();
    void updateParallelCommonEvents();
    void updatePlayer(bool input, bool motion);
    void updatePanoramaAndFog();
    void updateWindowsToTimers();
    void countDownTransitionFrames();
    void drawFrame();
    void drawStringInputs();
    void drawQueueItem(std::int32_t code);
    void bindSprites();
};

// Entry 1 of the scene table.
void runMapScene(MapScene& scene);

// Names of the frame's steps in the order they ran, while a test listens (null otherwise).
extern std::vector<std::string>* mapFrameTrace;
