#pragma once
// What one draw of a picture works out before the kit calls, shared by the image, window and
// figure passes (picture code only).

#include <cstdint>

#include "picture/game_picture.h"

// A running move at this moment: left and total (at least 1) frames, the truncated position
// ends and the zoom, angle and opacity in force.
struct PictureFrame {
    std::int32_t left = 0, total = 1;
    std::int32_t posX = 0, posXStart = 0, posY = 0, posYStart = 0;
    double zoomX = 100, zoomY = 100;
    std::int32_t angle = 0;
    std::int32_t opacity = 0;
};
PictureFrame pictureFrameOf(const Game_Picture& picture);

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
};

// The box of a window or figure picture: its size is xDivisions x yDivisions pixels.
PictureBox windowBox(const Game_Picture& picture, const PictureFrame& frame);
void drawPicturePass(const Game_Picture& picture, const PicturePass& pass);
void drawWindowOrFigurePass(const Game_Picture& picture, const PicturePass& pass);
