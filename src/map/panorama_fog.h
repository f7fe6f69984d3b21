#pragma once
// The panorama (the distant background drawn first, opaque) and the fog (drawn over tiles and
// characters with its own blend and opacity). Each shows one image that scrolls by itself,
// moves against the map display by a parallax divisor, follows the shake, wraps around in
// both directions and obeys the map zoom. Which image and how it scrolls lives in
// Game_SystemState, so it is saved with the game; a layer only caches the loaded image and the
// scroll position, and reloads whenever the setting number differs or the text changed.

#include <cstdint>
#include <string>

class ScrollingImageLayer {
public:
    std::int32_t loadedNumber = -1;   // the setting number the image was loaded for
    std::int32_t imageIndex = -1;     // cell-image cache entry, -1 none
    std::int32_t width = 0, height = 0;
    std::int32_t drawX = 0, drawY = 0;       // top-left of the image on screen, 1/8 pixel
    std::int32_t scrollX = 0, scrollY = 0;   // accumulated scroll, 1/8 pixel

    // Loads the image the setting number names: -1 none, -2 the setting text's file name,
    // n >= 0 record n of system database type 13 (file name, speed x, speed y, parallax).
    void loadFromDatabase();
    // Parses the setting text ("name\nspeedX\nspeedY\nparallax", missing lines keep their
    // settings) and loads its image.
    void loadFromMapSetting();
    // One scroll step; nothing while no image is shown.
    void update();
    // Reloads when the settings moved on, then draws the image wrapped over the screen.
    void draw();

protected:
    explicit ScrollingImageLayer(bool fog) : fog_(fog) {}

private:
    struct Settings;
    Settings settings() const;
    void resetPosition();
    void blend() const;
    void drawUnzoomed(int image, int transparent) const;
    void drawZoomed(int image, int transparent);
    bool fog_;
};

class PanoramaLayer : public ScrollingImageLayer {
public:
    PanoramaLayer() : ScrollingImageLayer(false) {}
};

class FogLayer : public ScrollingImageLayer {
public:
    FogLayer() : ScrollingImageLayer(true) {}
};

// The map scene's layers, set when it creates its sprites; the system-variable writer reloads
// through them when an event changes the panorama or fog number.
extern PanoramaLayer* activePanoramaLayer;
extern FogLayer* activeFogLayer;
// Fills the panorama and fog hooks of the variable effects.
void installPanoramaFogVariableEffects();
