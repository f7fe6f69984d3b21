#pragma once
// What one draw of a picture works out before the kit calls, shared by the image, window and
// figure passes (picture code only).

#include <array>
#include <cstdint>

#include "picture/game_picture.h"

// A running move at this moment: left and total (at least 1) frames, the working values of
// both ends (position and corners truncated, effects added by applyFrameEffects) and the zoom,
// angle and opacity in force.
struct PictureFrame {
    std::int32_t left = 0, total = 1;
    std::int32_t posX = 0, posXStart = 0, posY = 0, posYStart = 0;
    // Set by whoever fills the frame: a zeroing default would cost the draw a block clear.
    std::array<std::int32_t, 4> cornerX, cornerXStart, cornerY, cornerYStart;
    double zoomXTarget = 100, zoomXStart = 100, zoomYTarget = 100, zoomYStart = 100;
    std::int32_t angleTarget = 0, angleStart = 0, opacityTarget = 0, opacityStart = 0;
    double zoomX = 100, zoomY = 100;
    std::int32_t angle = 0;
    std::int32_t opacity = 0;
};
// The plain values of the picture, no effects.
PictureFrame pictureFrameOf(const Game_Picture& picture);
// Works out the zoom, angle and opacity in force from the two ends.
void refreshInForce(const Game_Picture& picture, PictureFrame& frame);
// Adds the zoom multiplier, zoom pulse, angle and opacity offsets and the turning offset.
void applyFrameEffects(const Game_Picture& picture, PictureFrame& frame);

// Game pixels; either order (a negative zoom mirrors).
struct PictureBox {
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct PicturePass {
    PictureBox box;
    double centreX = 0, centreY = 0;   // rotated pictures
    PictureFrame frame;
    bool rotated = false;
    int scale = 1;
    bool fourCorner = false;
    std::int32_t pattern = 1;          // the cell drawn (1-based)
    double pointPercent = 100;         // zoom about a point, scales rotated and text draws
    std::array<float, 8> corners{};    // four-corner pictures: corners 1..4 as x, y (game pixels)
};

// The box of a window or figure picture: its size is xDivisions x yDivisions pixels.
PictureBox windowBox(const Game_Picture& picture, const PictureFrame& frame);
void drawPicturePass(const Game_Picture& picture, const PicturePass& pass);
void drawWindowOrFigurePass(const Game_Picture& picture, const PicturePass& pass);
