#pragma once
// The per-run state of the running game that is never saved: which scene the main loop runs,
// the message and choice texts waiting for their windows, a pending map transfer, the screen
// transition and its captured image, the frame and command counters, timing values for the
// test-play overlay, and values the sound, map and text code keep between frames. A fresh
// record replaces it at every start of a game and return to the title.

#include <array>
#include <cstdint>
#include <string>

class EventInterpreter;

enum SceneId : std::int32_t { SceneQuit = -1, SceneReturnToTitle = 0, SceneMap = 1 };

// Why the game last returned to the title: 1 the F12 key, 2 the return-to-title command. It
// outlives the run record, which a return to the title replaces.
extern std::int32_t titleReturnReason;

// The commands run in one frame by all interpreters together stop here.
inline constexpr std::int32_t kStepLimit = 5000000;

struct ScreenTransition {
    std::int32_t kind = -1;         // -1 none, 0 through the rule graphic, else a cross-fade
    std::int32_t graphic = -1;      // kit handle of the rule graphic, -1 none
    std::int32_t framesLeft = -1;   // -1 idle
    std::int32_t totalFrames = -1;
};

// The operating-system version the text code asks about; this platform answers as the
// Windows release the game's texts were laid out on.
struct OsVersion {
    std::int32_t major = 6;
    std::int32_t minor = 2;
    std::int32_t build = 9200;
    std::int32_t platformId = 2;
};

struct Game_RunState {
    std::int32_t scene = SceneReturnToTitle;
    // Set with SceneQuit where the game cannot go on (a map that cannot be read): the program
    // then ends with a failure status, not as when the player closes it.
    std::uint8_t stoppedOnError = 0;
    std::string reservedText;
    std::string messageText;          // waiting for the message window
    std::string messageSubText;
    std::string transitionGraphicPath;
    std::string choiceText;           // waiting for the choice window
    std::array<std::int32_t, 10> messageRequest = {-1, 99, 0, 0, 0, -1, -1, 99, 0, 0};
    std::int32_t reservedCommonEvent = -1;
    std::uint8_t messageBusy = 0;     // blocks transitions and player input
    std::array<std::uint8_t, 4> runFlags{};
    std::uint8_t transferPending = 0;
    std::uint8_t transitionActive = 0;
    std::array<std::uint8_t, 2> runFlags2{};
    std::array<std::int32_t, 4> transferRequest{};
    std::array<std::int32_t, 3> transferExtra{};
    EventInterpreter* messageOwner = nullptr;   // waits for the message window
    EventInterpreter* choiceOwner = nullptr;    // waits for the choice window
    std::int32_t windowValue = 0;
    std::array<std::uint8_t, 2> windowFlags{};
    std::uint8_t screenHeld = 0;      // the screen is frozen: the last frame stays
    std::uint8_t transitionOption = 0;
    std::uint8_t transitionPlain = 1;
    std::int32_t transitionCounter = 20;
    std::int32_t transitionFrames = 20;
    std::int32_t transitionGraphic = 0;
    std::int32_t captureImage = 0;
    std::uint8_t captureRequested = 0;
    std::uint8_t returningToTitle = 0;   // the error report shows nothing while set
    std::int32_t spareImage = 0;
    std::int32_t runValue1 = 0;
    std::int32_t messageValue = 0;
    std::array<std::uint8_t, 2> windowFlags2{};
    std::int32_t infoMode = 0;        // title bar: 0 plain, -10 plain anew, 1 frame rate
    std::int32_t choiceResult = -1;
    std::array<std::uint8_t, 2> choiceFlags{};
    std::int32_t loopValue = 0;
    std::uint8_t tilesetChanged = 0;
    // Microseconds, for the overlay: [0..4] the last five updates, newest first; [5] the draw.
    std::array<std::int64_t, 10> timings{};
    OsVersion osVersion;
    std::array<std::string, 3> texts;
    std::uint8_t textChanged = 0;
    std::array<std::string, 10> choiceStrings;
    std::int32_t stringInputPending = 0;
    std::int32_t soundValue = -1;
    std::uint8_t soundFlag = 0;
    std::array<std::int32_t, 2> systemValues{};   // [0] the clock's UTC switch
    std::array<std::int32_t, 3> soundListCounts{};
    std::array<std::int32_t, 3> soundNameSlots{};
    std::uint8_t panoramaChanged = 0;
    std::uint8_t fogChanged = 0;
    std::array<std::int32_t, 2> soundValues2{};
    std::int32_t stepCount = 0;       // commands run in this frame
    // A save was loaded during this frame: every interpreter update stops until the next frame.
    std::uint8_t loadedThisFrame = 0;
    std::int64_t frameStartUs = 0;    // when the frame's update began (kit clock)
    std::int32_t oldTextLayout = 0;   // 1 for game data of version 202 or older
    std::int32_t oldTextValue = 0;
    std::int32_t soundValue3 = 0;
    std::int32_t cursorClipOn = 1;
    std::int32_t cursorClipAllowed = 0;
    std::int32_t downloadValue = 0;
    std::uint8_t mapLoadedFlag = 0;
    std::string lastErrorText;
    std::uint8_t tileDrawFlag = 1;
    EventInterpreter* runningInterpreter = nullptr;
    std::string reservedText2;
    std::array<std::int32_t, 2> drawValues{};
    std::array<std::int32_t, 6> tileCache = {-99999, -99999, -99999, -99999, -99999, -99999};
    std::int32_t secondStart = 0;
    ScreenTransition transition;
    std::int32_t keyValue = 0;
    std::array<std::int32_t, 2> frameValues{};
    std::uint8_t panoramaByName = 0;     // the map gave its panorama by file name
    std::uint8_t layersStale = 0;        // a load left cells the map file must give again
    std::uint8_t clearScreenRequest = 0; // the next restart step clears and shows the screen
    std::uint8_t textEntryActive = 0;
    std::int32_t waitDebtMs = 0;         // ms the frame pacer already waited ahead (<= 0)
    std::uint8_t mapCellsChanged = 0;    // the tile-image map draw must rebuild its skip table

    // The defaults; the text-layout values follow the game data's version.
    Game_RunState();
};

// The live record.
Game_RunState& liveRunState();
// Replaces the live record by a fresh one (start of a game, return to the title).
void resetRunState();
