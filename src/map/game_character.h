#pragma once
// Map characters: the player, its five followers and the map events. Logical positions
// (x, y) are in half tiles: a tile column c is x = 2c, a character is one tile wide (it stands on
// x and x + 1) and its steps are decided on the half-tile row y (and y - 1 when it is tall).
// shiftX and shiftY are whole pixels of offset from that cell; the drawn position
// (realX, realY) is in quarter pixels and at rest equals x * tileSize * 2 + shiftX * 4.
//
// A step changes the logical position at once; updateMotion moves the drawn position after it
// over the next frames, runs the walking animation and the timed effects (flash, blink, shake,
// opacity change). Steps, turns and jumps are in character_movement.cpp, motion and screen
// positions in character_motion.cpp, the player's update in game_player.cpp.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/map_data.h"     // EventTrigger
#include "gamedata/move_route.h"

class CharacterSprite;
class SaveStream;
struct GameSettingsData;

// How the character sheet is laid out; derived from the graphic's file name.
enum class SheetKind : std::int16_t { Standard = 0, T = 1, TX = 2, SingleImage = -1 };

// Numpad directions.
enum Direction : std::int32_t {
    DirDownLeft = 1, DirDown = 2, DirDownRight = 3, DirLeft = 4,
    DirRight = 6, DirUpLeft = 7, DirUp = 8, DirUpRight = 9,
};

enum MoveType : std::int16_t { MoveFixed = 0, MoveCustom = 1, MoveRandom = 2, MoveTowardPlayer = 3 };

inline bool movesRight(std::int32_t d) { return d == 3 || d == 6 || d == 9; }
inline bool movesLeft(std::int32_t d) { return d == 1 || d == 4 || d == 7; }
inline bool movesDown(std::int32_t d) { return d == 1 || d == 2 || d == 3; }
inline bool movesUp(std::int32_t d) { return d == 7 || d == 8 || d == 9; }

// The sprite that draws a character, set by the sprite and not owned. A copy of a character (a
// save snapshot) points at no sprite: nothing draws a snapshot. A move keeps the link.
class SpriteLink {
public:
    SpriteLink() = default;
    SpriteLink(CharacterSprite* sprite) : sprite_(sprite) {}   // NOLINT: used as the pointer
    SpriteLink(const SpriteLink&) noexcept {}
    SpriteLink& operator=(const SpriteLink&) noexcept {
        sprite_ = nullptr;
        return *this;
    }
    SpriteLink(SpriteLink&&) noexcept = default;
    SpriteLink& operator=(SpriteLink&&) noexcept = default;
    ~SpriteLink() = default;
    operator CharacterSprite*() const { return sprite_; }   // NOLINT: used as the pointer
    CharacterSprite* operator->() const { return sprite_; }

private:
    CharacterSprite* sprite_ = nullptr;
};

// The route a character starts with: fixed movement, animation, speed and frequency 3, page
// flags 3 (stepping and walking animation), route flag 2 (skip a step that cannot be made).
MoveRoute defaultCharacterRoute();

class Game_Character {
public:
    std::string graphicName;                 // empty: no graphic
    std::int32_t id = -2;                    // -2 player, -3..-7 followers, else the event id
    std::int32_t x = 0, y = 0;               // half tiles
    std::int32_t realX = 0, realY = 0;       // quarter pixels
    std::int32_t tileGraphic = -1;           // tile drawn instead of a sheet; -1 none
    std::int16_t opacity = 255;
    std::int16_t blendType = 0;
    std::int16_t direction = DirDown;
    std::int16_t pattern = 1;
    std::int16_t originalPattern = 1;        // the rest column
    std::int16_t pageDirection = DirDown;    // the direction last taken from an event page
    SheetKind sheetKind = SheetKind::Standard;
    std::uint8_t forcedRoute = 0;            // a route given by the move-route command runs
    std::uint8_t through = 0;                // every step passes
    std::uint8_t isPlayer = 0;
    std::uint8_t eightDirections = 0;
    std::int16_t moveType = MoveFixed;
    std::int16_t moveSpeed = 3;              // index into the speed tables (any value is kept)
    std::int16_t animSpeed = 2;              // index into the animation waits
    std::int16_t moveFrequency = 6;
    std::int16_t animIndex = 0;              // position in the pattern cycle
    std::int16_t patternBase = 1;            // centre column of the cycle
    std::int32_t stopCount = 0;              // frames (times the frame step) at rest
    std::int32_t jumpCount = 0;              // frames of the jump left
    std::int32_t jumpPeak = 0;               // half the jump's frames
    std::int32_t routeWait = 0;
    std::int32_t prelockDirection = 0;       // restored when a running event unlocks; 0 none
    MoveRoute route = defaultCharacterRoute();
    MoveRoute savedRoute = defaultCharacterRoute();   // the own route while a forced one runs
    std::int16_t routeStep = 0;
    std::int16_t savedRouteStep = 0;
    std::uint8_t walkAnime = 1;              // animate while moving
    std::uint8_t stepAnime = 0;              // animate at rest too (at 0.75 speed while moving)
    std::uint8_t directionFix = 0;
    std::uint8_t drawAbove = 0;              // drawn above the other characters
    std::uint8_t locked = 0;                 // an event the interpreter runs
    std::int32_t stepSize = 1;               // half tiles per step: 2 or 1
    std::uint8_t tallCollision = 0;          // also occupies the half-tile row above
    std::uint8_t cornerSlide = 0;            // a blocked diagonal slides along the free side
    std::uint8_t autoSlide = 0;              // the same, set by approaching and fleeing steps
    std::int16_t loadedShadowNumber = -1;    // -1 makes the sprite apply hitRange[0] again
    std::uint8_t erased = 0;                 // a map event erased for good by command
    std::uint8_t isFollower = 0;
    std::uint8_t stepRecorded = 0;           // the player recorded a step this frame
    std::uint8_t moving = 0;                 // kept by isMoving()
    std::uint8_t movingPrev = 0;             // `moving` one and two updates earlier
    std::int32_t height = 0;                 // pixels drawn above the ground
    std::vector<std::int32_t> reservedValues;   // kept and saved, never read
    std::int32_t cellWidth = 0, cellHeight = 0; // of the sheet's cells; written by the sprite
    std::int32_t flashColor = 0;             // ((r + 100) * 256 + (g + 100)) * 256 + (b + 100)
    std::int32_t flashDuration = 1;
    std::int32_t flashTimer = 0;
    std::int32_t shakeX = 0, shakeY = 0;     // amplitudes in pixels
    std::int32_t shakeCount = 0;             // swings left; 100000 or more never run out
    std::int32_t shakeHalfPeriod = 1;
    std::int32_t shakeTimer = 0;
    std::int32_t shakeOffsetX = 0, shakeOffsetY = 0;
    std::int32_t blinkColor = 0;             // packed as flashColor
    std::int32_t blinkPeriod = 0;            // 0 off
    std::int32_t blinkPhase = 0;
    std::int32_t blinkMode = 0;              // 0 the phase runs over two periods, 1 over one
    std::int32_t lastMoveDirection = 0;
    std::uint8_t movingPrev2 = 0;
    std::vector<std::uint8_t> hitRange = std::vector<std::uint8_t>(1, 0);   // [0] shadow number
    std::vector<std::int32_t> moveHistory;   // the player's step directions, newest first
    std::int32_t opacityShiftTarget = 0;
    std::int32_t opacityShiftStart = 0;
    std::int32_t opacityShiftRemaining = 0;
    std::int32_t opacityShiftDuration = 0;
    std::vector<std::string> overlayGraphics;   // up to five overlay sheets
    std::int32_t fixedCell = 0;              // positive: the sheet cell drawn instead
    std::int32_t walkInPlace = 0;            // 1: the walking animation runs at rest
    std::int32_t overlaysChanged = 0;        // the sprite reloads the overlays
    std::uint8_t maskLayer = 0;              // drawn through the screen mask layer
    SpriteLink sprite;                       // set by the sprite; a copy has none
    std::int32_t shiftX = 0, shiftY = 0;     // pixels from the cell
    std::int32_t sliding = 0;                // per frame: a slide happened
    std::int32_t slideCrossed = 0;           // per frame: a slide crossed into another cell
    std::int32_t slideTotalX = 0, slideTotalY = 0;   // pixels asked for by slides this frame
    std::int32_t pixelMoveX = 0, pixelMoveY = 0;     // pixels actually slid this frame
    std::int32_t pixelMovePrevX = 0, pixelMovePrev2X = 0;
    std::int32_t pixelMovePrevY = 0, pixelMovePrev2Y = 0;
    std::vector<std::int32_t> pixelHistoryX, pixelHistoryY;   // the player's, newest first
    std::uint8_t pixelHistoryPushed = 0;
    double animCounter = 0.0;                // animation time since the last column change

    // The defaults, no graphic, then the movement settings of Game.dat.
    Game_Character();
    Game_Character(const Game_Character&) = default;
    Game_Character& operator=(const Game_Character&) = default;
    Game_Character(Game_Character&&) noexcept = default;
    Game_Character& operator=(Game_Character&&) noexcept = default;
    virtual ~Game_Character() = default;

    // Re-reads what the character shows from its source (a map event: its active page).
    virtual void refresh() {}

    // The character's block of a save file (character_save.cpp), written in the current
    // version unless an older one is asked for (tests build older files). Reading takes the
    // fields the stream's save version holds and leaves the others; a short block sets the
    // stream's overflow flag and returns false.
    void writeSave(SaveStream& stream, std::int16_t version = 139) const;
    bool readSave(SaveStream& stream);

    // Tall collision (byte 9 = 1), a step of two half tiles (byte 8 = 1, else one), and the
    // rest column and cycle centre 1 or 2 for sheets of 3 or 5 patterns (byte 7).
    void applyGameSettings();

    // Sets graphicName and derives the sheet kind from the name. Opens no file.
    void setGraphic(std::string_view fileName);
    // Sets overlay slot 1..5 (clamped); trailing empty slots are dropped.
    void setOverlayGraphic(std::string_view fileName, std::int32_t slot);
    // True while the drawn position differs from the cell's rest position; kept in `moving`.
    bool isMoving();
    // May the character step from the half-tile cell (cellX, cellY) in the direction.
    bool canPass(std::int32_t cellX, std::int32_t cellY, std::int32_t direction);

    // One step; `turn` faces the direction even when the step is blocked.
    void moveDown(bool turn);
    void moveLeft(bool turn);
    void moveRight(bool turn);
    void moveUp(bool turn);
    void moveDownLeft(bool turn);
    void moveDownRight(bool turn);
    void moveUpLeft(bool turn);
    void moveUpRight(bool turn);
    // The step of a direction (1..9 without 5); other values do nothing.
    void moveInDirection(std::int32_t direction, bool turn);
    void moveRandom();
    void moveTowardPlayer();
    // Toward a character (a: -2 player, -3 - k follower k, else an event id) or a tile (a, b).
    void moveTowardTarget(bool isCharacter, std::int32_t a, std::int32_t b = 0);
    void moveAwayFromPlayer();
    void moveBackward();
    // dx, dy in steps.
    void jump(std::int32_t dx, std::int32_t dy);
    void turnRight();
    void turnLeft();
    // Faces the player, diagonally when the player stands about diagonally away (the nearer
    // four-way facing without eightDirections). Nothing with directionFix.
    void turnTowardPlayer();
    void turnAwayFromPlayer();
    // Faces the bearing of the vector (screen y down), in eight directions only.
    void turnTowardVector(std::int32_t vx, std::int32_t vy);
    // Faces a direction unless directionFix; a diagonal without eightDirections becomes its
    // four-way facing.
    void face(std::int32_t direction);
    // Places the character on a cell (tiles, or half tiles with the flag), no shift, no motion.
    // A cell outside the map is reported and clamped into it.
    void moveTo(std::int32_t cellX, std::int32_t cellY, std::int32_t halfTiles);

    // One update: jump or move toward the cell, animation, flash, blink, shake, opacity
    // change, route wait, histories.
    void updateMotion();
    void updateMove();
    // The anchor (bottom centre) on screen in pixels; wrap asks for the looping correction.
    std::int32_t screenX(bool wrap) const;
    std::int32_t screenY(bool wrap) const;
    // The screen y that orders characters for drawing.
    std::int32_t sortY() const;
    // Moves the drawn position by whole pixels; every half tile crossed moves the cell where
    // the way is free, and a blocked way stops the character at its cell's edge. The player's
    // camera follows.
    void slideByPixels(std::int32_t dx, std::int32_t dy);
    // The route runner of move routes; it belongs to the move-route code.
    void runMoveRoute();

private:
    void stepBy(std::int32_t direction);
    void updateShake();
    void advancePattern(std::int32_t frameStep);
    void diagonalStep(std::int32_t diagonal, bool turn);
    void approach(std::int64_t dx, std::int64_t dy, bool away);
};

// No map event that blocks (not through, with a graphic) covers the half-tile cell.
bool isPositionFreeOfEvents(std::int32_t x, std::int32_t y);

// The four-way facing a diagonal turns into without eight directions.
std::int16_t fourWayFacing(std::int32_t diagonal, std::int32_t facing);

// The view follows the player's drawn position from (oldX, oldY) to its present one.
void followWithCamera(const Game_Character& player, std::int32_t oldX, std::int32_t oldY);

inline constexpr int kFollowerCount = 5;
// No character block of a save is shorter than its fixed fields with an empty name and empty
// routes: readers check counts of blocks against the bytes left with it.
inline constexpr std::int64_t kSmallestCharacterSaveBlock = 48;

// Per event trigger (ActionKey, Auto, Parallel, PlayerTouch, EventTouch): whether a check
// starts events of that trigger.
using EventMask = std::array<std::uint8_t, 5>;

class Game_Player : public Game_Character {
public:
    std::uint8_t steppedThisFrame = 0;       // the input part moved the cell in this call
    std::uint8_t followersInStep = 0;        // followers copy each step at once
    std::int32_t pendingStep = 0;            // the last step while followersInStep is set
    std::vector<Game_Character> followers;

    // The player (id -2, corner sliding, the party's shadow) and five followers (ids -3..-7,
    // through) without graphics.
    Game_Player();

    void refresh() override;
    // The input part (direction keys) and the motion part of one frame.
    void update(bool input, bool motion);
    // Whether direction keys may move the player now.
    bool canAct();
    // A step taken: the followers' history (or the pending step while they copy at once).
    void recordStep(std::int32_t direction);

    // The player's section of a save file with its followers (character_save.cpp): as for the
    // map's section, a short or damaged one sets the stream's overflow flag and returns false.
    void writeSave(SaveStream& stream, std::int16_t version = 139) const;
    bool readSave(SaveStream& stream);

    // The player's event checks (player_events.cpp): events on or around its cell, the first
    // blocking one in front of it (across a counter too), the touch events in the way of a step
    // to (x, y) in direction d (0: any). Each starts what it finds; all do nothing while the main
    // interpreter runs a list.
    bool checkEventsHere(const EventMask& mask);
    bool checkEventsInFront(const EventMask& mask);
    bool touchEventAt(std::int32_t x, std::int32_t y, std::int32_t d);

    // Followers (followers.cpp): every follower on the player's cell with a fresh history; and
    // one frame of them, each replaying the player's step from its place in the line.
    void gatherFollowers();
    void updateFollowers();

private:
    void trimHistories(std::int64_t spacing);
    void updateInput();
    void stepWithTouch(std::int32_t direction, bool turn);
    void touchAlongSlide();
    void updateMotionPart(std::int32_t startX, std::int32_t startY, bool wasMoving);
    void wrapAroundLoop();
};

// The live player. The restart block replaces it by a fresh one.
Game_Player& livePlayer();

// Set after a string write gave a character a new graphic; the map scene rebuilds the
// character sprites and clears it.
extern std::uint8_t characterGraphicsChanged;
