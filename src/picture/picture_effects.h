#pragma once
// Effects on ranges of pictures (the effect command's picture kind), the copy and move of a
// picture to other numbers, and what the running effects add to a picture's draw.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "picture/game_picture.h"

// Codes 15 and 16 copy and move picture p1 to the numbers from..to; 1001 and 1002 set and
// clear the mask flag of every picture in from..to; any other code goes to each picture in
// from..to through Game_Picture::applyEffect.
void applyPictureEffectInRange(std::int32_t from, std::int32_t to, std::int32_t code, std::int32_t p1,
                               std::int32_t p2, std::int32_t p3, std::int32_t frames);
// Copies (or moves) picture source to every number from..to; a picture already there is
// erased and the copy placed before it.
void copyPicturesInRange(std::int32_t from, std::int32_t to, std::int32_t source, bool move);

// Component 0 red, 1 green, 2 blue of a packed effect colour (0..200 each).
std::int32_t effectColorComponent(std::int32_t packed, int channel);
// The tint component in force, 0..200.
std::int32_t tintInForce(const Game_Picture& picture, int channel);
// The kit volume (0..10000) of a movie volume percent under the music master volume percent.
std::int32_t movieVolumeOf(std::int32_t percent, std::int32_t master);

// The kit filter (kitApplyImageFilter's kind, 0 for none) and its arguments for one filters
// entry [kind, p1, p2, p3, p4].
struct FilterCall {
    int kind = 0;
    std::array<int, 5> args{};
};
FilterCall filterCallOf(const std::vector<std::int32_t>& entry);

// The movie upkeep of one update: position and playing state read back, a looping movie that
// stopped restarted.
void followMovie(Game_Picture& picture);
// A picture whose movie state was restored (movieStateDirty: a load, new graphics) puts its
// looping, position, rate, volume and playing state back on its movie, once.
void restoreMovieState(Game_Picture& picture);

// What the colour and position effects add to one draw.
struct PictureEffectTerms {
    std::array<std::int32_t, 3> color{};   // added to the picture's colour offsets
    std::int32_t offsetX = 0, offsetY = 0; // shift and shake
    bool zoomPoint = false;                // zoom about a screen point
    std::int32_t pointX = 0, pointY = 0, pointPercent = 100;
};
PictureEffectTerms effectTermsOf(const Game_Picture& picture);
// The same without the colour: all that a draw needs to place the picture.
PictureEffectTerms effectPlacementTermsOf(const Game_Picture& picture);
// The colour terms alone.
std::array<std::int32_t, 3> effectColorTermsOf(const Game_Picture& picture);
// A screen coordinate zoomed about centre by percent, then offset (integer arithmetic).
inline std::int32_t zoomAboutPoint(std::int32_t v, std::int32_t centre, std::int32_t percent, std::int32_t offset) {
    const std::int64_t moved =
        percent == 100 ? v : std::int64_t{v} + (std::int64_t{v} - centre) * (std::int64_t{percent} - 100) / 100;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(moved + offset, INT32_MIN, INT32_MAX));
}
