#pragma once
// Map characters: the player, its five followers and the map events. Logical positions
// (x, y) are in half tiles; shiftX and shiftY are whole pixels of offset from that cell; the
// drawn position (realX, realY) is in quarter pixels and at rest equals
// x * tileSize * 2 + shiftX * 4 (y likewise).
//
// This file holds the members the variable store, the interpreter and the shell read and
// write, and the few operations they call; step movement, move routes and drawing are built on
// top of it by the map code.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/map_data.h"   // EventTrigger

class CharacterSprite;
class SaveStream;

// How the character sheet is laid out; derived from the graphic's file name.
enum class SheetKind : std::int16_t { Standard = 0, T = 1, TX = 2, SingleImage = 3 };

// Numpad directions.
enum Direction : std::int32_t {
    DirDownLeft = 1, DirDown = 2, DirDownRight = 3, DirLeft = 4,
    DirRight = 6, DirUpLeft = 7, DirUp = 8, DirUpRight = 9,
};

class Game_Character {
public:
    std::string graphicName;                 // empty: no graphic
    std::int32_t id = -2;                    // -2 player, -3..-7 followers, else the event id
    std::int32_t x = 0, y = 0;               // half tiles
    std::int32_t realX = 0, realY = 0;       // quarter pixels
    std::int16_t opacity = 255;
    std::int16_t direction = DirDown;
    std::int16_t pattern = 1;
    std::int16_t originalPattern = 1;
    SheetKind sheetKind = SheetKind::Standard;
    std::uint8_t forcedRoute = 0;            // a route given by the move-route command runs
    std::uint8_t isPlayer = 0;
    std::uint8_t isFollower = 0;
    std::uint8_t eightDirections = 0;
    std::uint8_t directionFix = 0;
    std::uint8_t locked = 0;
    std::int32_t prelockDirection = 0;
    std::int32_t stepSize = 1;
    std::uint8_t tallCollision = 0;
    std::uint8_t moving = 0;                 // kept by isMoving()
    std::int32_t height = 0;                 // pixels drawn above the ground
    std::int16_t loadedShadowNumber = -1;    // -1 makes the sprite apply hitRange[0] again
    std::vector<std::uint8_t> hitRange = std::vector<std::uint8_t>(1, 0);   // [0] shadow number
    std::int32_t shiftX = 0, shiftY = 0;     // pixels from the cell
    std::int32_t sliding = 0;                // per frame: a slide happened
    std::int32_t slideCrossed = 0;           // per frame: a slide crossed into another cell
    std::int32_t slideTotalX = 0, slideTotalY = 0;   // pixels asked for by slides this frame
    std::int32_t pixelMoveX = 0, pixelMoveY = 0;     // pixels actually slid this frame
    CharacterSprite* sprite = nullptr;       // set by the sprite, not owned

    Game_Character() = default;
    Game_Character(const Game_Character&) = default;
    Game_Character& operator=(const Game_Character&) = default;
    Game_Character(Game_Character&&) noexcept = default;
    Game_Character& operator=(Game_Character&&) noexcept = default;
    virtual ~Game_Character() = default;

    // Re-reads what the character shows from its source (a map event: its active page).
    virtual void refresh() {}

    // Sets graphicName and derives the sheet kind from the name. Opens no file.
    void setGraphic(std::string_view fileName);
    // True while the drawn position differs from the cell's rest position; kept in `moving`.
    bool isMoving();
    // Places the character on a cell (tiles, or half tiles with the flag), no shift, no motion.
    void moveTo(std::int32_t cellX, std::int32_t cellY, bool halfTiles);
    // Moves the drawn position by whole pixels; every half tile crossed moves the cell where
    // the way is free, and a blocked way stops the character at its cell's edge.
    void slideByPixels(std::int32_t dx, std::int32_t dy);
    // May the character step from the half-tile cell (cellX, cellY) in the direction.
    bool canPass(std::int32_t cellX, std::int32_t cellY, std::int32_t direction) const;
    // Faces the player, diagonally when the player stands about diagonally away (the nearer
    // four-way facing without eightDirections). Nothing with directionFix.
    void turnTowardPlayer();
};

// The passability test of one step, installed by the map; until then every step is free.
using CharacterPassTest =
    std::function<bool(const Game_Character&, std::int32_t cellX, std::int32_t cellY, std::int32_t direction)>;
CharacterPassTest& characterPassTest();

inline constexpr int kFollowerCount = 5;

class Game_Player : public Game_Character {
public:
    std::vector<Game_Character> followers;
    std::uint8_t followersStopped = 0;
    std::int32_t heldStep = 0;

    // The player (id -2) and five followers (ids -3..-7) without graphics.
    Game_Player();

    // The player's section of a save file with its followers (character_save.cpp): as for the
    // map's section, a short or damaged one sets the stream's overflow flag and returns false.
    void writeSave(SaveStream& stream) const;
    bool readSave(SaveStream& stream);
};

// The live player. The restart block replaces it by a fresh one.
Game_Player& livePlayer();

// Set after a string write gave a character a new graphic; the map scene rebuilds the
// character sprites and clears it.
extern std::uint8_t characterGraphicsChanged;
