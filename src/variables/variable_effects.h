#pragma once
// What the variable store reaches in parts of the game that are not built in full yet: the
// current map and its events, the sound manager, the panorama and fog layers and the desktop.
// Each of those parts installs its own entries when it is built; an entry left empty answers
// as "nothing there" (no map, no event, no sound playing) and its writes do nothing.

#include <cstdint>
#include <functional>
#include <string>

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
