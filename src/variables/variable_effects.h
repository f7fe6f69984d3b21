#pragma once
// What the variable store reaches in parts of the game that are not built in full yet: the
// current map and its events, the sound manager, the panorama and fog layers and the desktop.
// Each of those parts installs its own entries when it is built; an entry left empty answers
// as "nothing there" (no map, no event, no sound playing) and its writes do nothing.

#include <cstdint>
#include <functional>
#include <string>

#include "gamedata/variable_id.h"

class Game_Character;

// The view onto the current map, for the map display system variables.
struct MapDisplay {
    std::int32_t displayX = 0, displayY = 0;   // quarter pixels
    std::int32_t width = 0, height = 0;        // tiles; 0 while no map is loaded
    bool loopX = false, loopY = false;
};

enum SoundChannel : int { kChannelBgm = 0, kChannelBgs = 1 };

struct VariableEffects {
    // The current map's id, -1 while none is loaded.
    std::function<std::int32_t()> currentMapId;
    // The current map's event with that id (found as the map data's event list finds it).
    std::function<Game_Character*(std::int32_t eventId)> mapEvent;
    // The party member: 0 the player, 1 up to the follower count the followers.
    std::function<Game_Character*(std::int32_t member)> partyMember;
    // A field of a map event or a party member (member: its number, -1 for a map event), and
    // the name of its graphic. A graphic set with reloadSprites makes every character sprite
    // load its graphic again at the next frame.
    std::function<std::int32_t(const Game_Character& c, CharacterInfoField field)> readCharacter;
    std::function<void(Game_Character& c, CharacterInfoField field, std::int32_t value, std::int32_t member)> writeCharacter;
    std::function<std::string(const Game_Character& c)> characterGraphic;
    std::function<void(Game_Character& c, const std::string& fileName, bool reloadSprites)> setCharacterGraphic;
    // 1 while the player is away from the rest position of its cell (kept in its moving flag).
    std::function<std::int32_t()> playerMoving;
    std::function<MapDisplay()> mapDisplay;
    std::function<void(std::int32_t displayX, std::int32_t displayY)> setMapDisplay;
    // The record numbers changed; the layers reload when the map scene has built them.
    std::function<void()> fogImageChanged;
    std::function<void()> panoramaImageChanged;

    // A channel's volume percent changed: fade the playing sound to it (3 frames).
    std::function<void(SoundChannel channel, std::int32_t percent)> channelVolumeChanged;
    // A master volume changed on the live record: apply it at once.
    std::function<void(SoundChannel channel, std::int32_t percent)> masterVolumeChanged;
    std::function<std::int32_t()> bgmTempo;                // percent
    std::function<void(std::int32_t percent)> setBgmTempo;
    std::function<std::int32_t()> bgsFrequency;            // percent
    std::function<void(std::int32_t percent)> setBgsFrequency;

    // The download job's transfer stopped (system variable 48 set to -1); nothing when none runs.
    std::function<void()> abortDownload;
    // Every image made anew, as when the screen goes into or out of full screen.
    std::function<void()> reloadGraphics;
    // The font value (system variable 125) changed: the cached fonts were made for the old one.
    std::function<void()> fontsChanged;

    // The desktop's usable size in pixels; 0 when unknown (the window scale is then not
    // limited by it).
    std::function<void(int& width, int& height)> desktopSize;

    // Where the store's own reports go; empty: the central error report. The test-play tools
    // and the tests watch them here.
    std::function<void(const std::string& line1, const std::string& line2, const std::string& line3)> report;
};

// Reports through `report` when set, else through reportError.
void reportVariableError(const std::string& line1, const std::string& line2, const std::string& line3);

VariableEffects& variableEffects();
