#pragma once
// The saved system-state record: the game state that is neither a variable nor a map object
// but survives saving and loading. The main event interpreter, play time, current music, the
// screen tone and flash, message and choice window settings, panorama and fog, the key
// configuration, volumes, map drawing switches, the screen filters and captures and the font
// slot faces. Most scalar fields are also system variables (their numbers are given below).
//
// One live record exists for the whole run; every save snapshot holds its own copy. Kit
// handles (the filter draw target and the captures) belong to the record that made them: a
// copy starts without them, and a record releases its own when it is replaced or destroyed,
// so destroying a snapshot never takes a live capture away.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/closed_text_marks.h"
#include "system/event_interpreter.h"
#include "system/key_config.h"

class SaveStream;

// Sixteen int16: the tone moves from start to target while remaining counts down (-1 idle);
// the flash colour shows while flashLeft > 0. Channels -255 (black) .. 255 (full).
struct ScreenTone {
    std::array<std::int16_t, 3> current{};
    std::array<std::int16_t, 3> target{};
    std::array<std::int16_t, 3> start{};
    std::int16_t remaining = -1;
    std::int16_t total = -1;
    std::array<std::int16_t, 3> flash{};
    std::int16_t flashLeft = -1;
    std::int16_t flashLength = -1;
};

// One filter set: hue, saturation and brightness, and a blur, each moving from its start values
// to its end values while its frames left count down.
struct ScreenFilterSet {
    std::array<std::int32_t, 3> hsbEnd{};
    std::array<std::int32_t, 3> hsbStart{};
    std::int32_t blurEnd = 0;
    std::int32_t blurStart = 0;
    std::int32_t hsbFramesLeft = 0;
    std::int32_t hsbTotal = 0;
    std::int32_t blurFramesLeft = 0;
    std::int32_t blurTotal = 0;
};

// Set 1 acts on the map layer, set 2 on the whole frame, both through one draw target.
struct ScreenFilterState {
    std::int32_t screenGraph = -1;   // kit screen handle of the draw target, -1 none
    std::int32_t filtersOn = 0;
    std::array<std::int32_t, 2> hueMode{};
    std::array<ScreenFilterSet, 2> sets{};
};

// Slot 1 (index 0) holds the map layer, slot 2 (index 1) the whole screen.
struct ScreenCapture {
    std::array<std::int32_t, 2> softImage = {-1, -1};
    std::array<std::int32_t, 2> image = {-1, -1};
    std::array<std::int32_t, 2> recaptureRequested{};
    std::array<std::int32_t, 2> capturedThisFrame{};
};

// The newest save version whose fields the section knows.
inline constexpr std::int16_t kSystemStateSaveVersion = 138;

inline constexpr std::array<double, 3> kSpeedFactors = {1.0, 0.5, 0.25};

// The record counts of the system database's BGM and BGS lists (-1 when missing); their last
// ten records are the slots of sounds played by file name, which are saved as -3.
struct SaveSoundLists {
    std::int32_t bgmRecords = -1;
    std::int32_t bgsRecords = -1;
};
// The lists of the program's system database.
SaveSoundLists currentSaveSoundLists();

// The record's values, copied member by member.
struct SystemStateFields {
    float speedFactor = 1.0f;
    EventInterpreter mainInterpreter;
    std::uint8_t reservedByte1 = 0;
    std::uint8_t reservedByte2 = 0;
    std::uint8_t spareByte = 0;
    std::int32_t playTimeSeconds = 0;        // sysvar 29
    std::int32_t reservedInt = 0;
    std::int32_t millisecondsInSecond = 0;
    std::int32_t currentBgmId = -1;          // -3 played by file name
    std::int32_t currentBgsId = -1;
    std::int32_t framesPerSecond = 0;        // sysvar 31
    std::int32_t drawsPerSecond = 0;         // sysvar 32
    std::int32_t sysVar0 = 0;
    std::int32_t messageLayout1 = -1;        // sysvar 1
    std::int32_t messageLayout2 = -1;        // sysvar 2
    std::int32_t choiceLayout1 = -1;         // sysvar 3
    std::int32_t choiceLayout2 = -1;         // sysvar 4
    std::int32_t choiceSound1 = -1;          // sysvars 17..19
    std::int32_t choiceSound2 = -1;
    std::int32_t choiceSound3 = -1;
    std::int32_t choiceInitialCursor = 0;    // sysvar 7
    ScreenTone tone;
    std::int32_t fileSynced = 0;             // sysvar 24: a snapshot equals its file; not saved
    std::int32_t speedMode = 0;              // sysvar 33; FrameSkip of Game.ini
    std::int32_t messageFontSize = 12;       // sysvar 8
    std::int32_t panoramaImage = -1;         // sysvars 66..68
    std::int32_t panoramaSetting1 = 0;
    std::int32_t panoramaSetting2 = 0;
    std::int32_t fogImage = -1;              // sysvars 61..65
    std::int32_t fogSetting1 = 0;
    std::int32_t fogSetting2 = 0;
    std::int32_t fogBlend = 0;
    std::int32_t fogOpacity = 255;
    std::int16_t partySetting = 0;           // sysvar 36
    std::int32_t keyRepeatDelay = 16;        // sysvar 15
    std::int32_t keyRepeatInterval = 5;      // sysvar 16
    std::int32_t lastSaveSlot = -1;          // sysvar 25
    std::uint8_t eventMotionFlag = 0;
    std::int16_t sysVar5 = 0;
    std::int16_t sysVar6 = 0;
    std::uint8_t mapDrawEnabled = 1;
    std::int16_t followerSpacing = 2;        // sysvar 37
    std::int32_t inputWaitState = 0;         // sysvar 39; the text-entry state (-1 none), reset by a restart
    std::int16_t sysVar40 = 0;
    std::int16_t sysVar41 = 0;
    std::int32_t messageTextSpeed = 120;     // sysvar 9
    std::int32_t pictureTextSpeed = 1000000; // sysvar 11
    std::int32_t sysVar10 = 1;
    std::uint8_t sysVar14 = 1;
    std::int32_t scrollLocked = 0;
    std::int32_t sysVar21 = 0;
    std::int32_t sysVar73 = 0;
    std::int32_t transitionGraphicId = -1;
    std::int32_t transitionFrames = 20;
    std::uint8_t transitionFlag = 0;
    std::vector<std::string> partyNames;
    std::vector<std::int32_t> partyValues = std::vector<std::int32_t>(5, -1);   // sysvars 87..91
    std::int32_t sysVar22 = 0;
    std::int32_t panoramaValue = 0;
    std::int32_t fogValue = 0;
    std::int32_t sysVar59 = 0;
    std::int32_t sysVar60 = 0;
    KeyConfig keyConfig;                     // sysvars 52..57
    std::int32_t sysVar28 = 0;               // the map-frame counter: map frames mod 10,000,000
    std::string systemString26;
    std::string systemString27;
    std::int32_t bgmVolume = 100;            // sysvars 100..102
    std::int32_t bgsVolume = 100;
    std::int32_t seVolume = 100;
    std::string bgmFileName;                 // system string 33
    std::string bgsFileName;                 // system string 34
    std::array<std::int32_t, 3> bgmPlayValues{};
    std::array<std::int32_t, 3> bgsPlayValues{};
    std::string panoramaFileName;            // system string 30
    std::string fogFileName;                 // system string 31
    std::string reservedString1;
    std::string reservedString2;
    std::string reservedString3;
    std::uint8_t mouseCursorVisible = 1;     // sysvar 74
    std::uint8_t followersVisible = 1;
    std::int32_t sysVar49 = 0;               // the character offset: pixels added to every sprite's drawn y
    std::int32_t sysVar42 = 1;
    std::int32_t sysVar50 = 0;
    std::int32_t sysVar23 = 5;
    std::int32_t tileDrawMode = 0;           // sysvar 121
    // The tile-image map mode's settings, one entry per chip index (tile attribute index + 1),
    // all of one length: the image, its offset in pixels, its frames (stacked top to bottom)
    // and the updates each frame shows. chipSizes is the tilemap's: frame width x 10000 +
    // frame height.
    std::vector<std::string> chipImageNames;
    std::vector<std::int32_t> chipOffsetX, chipOffsetY;
    std::vector<std::int32_t> chipFrameCounts, chipFrameWaits;
    std::vector<std::int32_t> chipSizes;
    std::int32_t sysVar123 = 0;
    std::int32_t sysVar122 = 0;              // smooth map drawing: 1 draws scaled tiles with float corners
    std::int32_t sysVar125 = 5;
    std::int32_t sysVar127 = 0;              // non-zero: saves leave out the map's cell layers
    std::int32_t diagonalSpeedX = 100;       // sysvars 129, 130
    std::int32_t diagonalSpeedY = 100;
    std::int32_t screenCenterOffsetX = 0;    // sysvars 131, 132
    std::int32_t screenCenterOffsetY = 0;
    std::uint8_t inputFlag1 = 1;             // sysvar 134: the pad's hat steers
    std::uint8_t inputFlag2 = 1;             // sysvar 135: the pad's stick steers
    std::int32_t characterSortValue = 0;     // the draw queue's row flag; every tilemap draw sets it to 0
    ScreenFilterState filters;
    ScreenCapture captures;
    std::int32_t effectValue = 0;            // tiles through the screen mask: -1/0 off, 1 on
    std::int32_t sysVar26 = -999;
    std::int32_t sysVar27 = -999;
    std::string reservedString4;
    std::vector<std::string> fontSlotFaces = std::vector<std::string>(5);
    std::string fontFaceText;
    std::vector<std::int32_t> fontSlotValues = std::vector<std::int32_t>(5, 0);
    std::int32_t languageOverride = -1;
    // A state copied or moved over this one, or this one gone, changes the system strings it keeps.
    TextMarksGuard textMarks{};
};

class Game_SystemState : public SystemStateFields {
public:
    // The defaults, a main interpreter, then reset().
    Game_SystemState();
    Game_SystemState(const Game_SystemState& other);
    Game_SystemState& operator=(const Game_SystemState& other);
    Game_SystemState(Game_SystemState&& other) noexcept;
    Game_SystemState& operator=(Game_SystemState&& other) noexcept;
    ~Game_SystemState();

    // The per-game values that follow the screen, the tile size and the player's speed setting.
    // The speed setting is clamped to 0..2 and applied to the live record as well.
    void reset();

    // Appends the record's save section (the measuring pass only advances the position), with
    // the sound ids measured against the system database's sound lists.
    bool writeSave(SaveStream& stream) const;
    // The same against the given lists and in the given save version. Saves are written in the
    // latest version; older ones serve tests.
    bool writeSave(SaveStream& stream, const SaveSoundLists& soundLists,
                   std::int16_t version = kSystemStateSaveVersion) const;
    // Reads the section in the stream's save version; fields the version does not reach keep
    // their values, and so do the speed mode and factor. A short stream sets the overflow flag
    // and returns false, with the fields read so far stored. Only a live read (a load into the
    // running game) shows or hides the mouse cursor, switches the language and makes the
    // filter draw target: reading a save slot's values must leave the running game alone.
    bool readSave(SaveStream& stream, bool live = true);

    // Releases the filter draw target and the captures this record made.
    void releaseScreenHandles();

private:
    // Forgets the handles without releasing them (they belong to another record).
    void forgetScreenHandles();
};

// The live record. It is never destroyed: the kit it holds handles of may end first.
Game_SystemState& liveSystemState();
// The player's speed setting, clamped to 0..2, into the live system state (a new game and an
// applied load).
void applySpeedSetting();
