#pragma once
// The message and choice windows of the map scene. The message window types out the pending
// message, waits for the confirm key and releases the interpreter that waits for it; the
// choice window lets the player pick one line of the pending choices and hands the result to
// the waiting interpreter as a branch state. The frame update calls the choice window's update
// first, then the message window's; the frame draw draws the message first.

#include <cstdint>
#include <vector>

#include "text/text_draw_state.h"

class Game_MessageWindow {
public:
    TextDrawState text;
    bool active = false;          // a message is picked up and not closed
    bool waitingAtEnd = false;    // waiting for a key; the cursor shows
    std::int32_t cursorHandle = -1;
    std::int32_t positioned = 0;
    std::int32_t startDelay = 0;
    std::int32_t cursorFrame = 0;
    std::int32_t cursorCells = 1;
    std::int32_t cursorWidth = 0, cursorHeight = 0;
    bool cursorLoaded = false;

    Game_MessageWindow() = default;
    Game_MessageWindow(const Game_MessageWindow&) = delete;
    Game_MessageWindow& operator=(const Game_MessageWindow&) = delete;
    ~Game_MessageWindow();

    // (Re)loads the wait cursor (system database type 10, record 0) and resets the window.
    void setup();
    void update();
    void draw();
    // Ends the message: the waiting interpreter goes on with its next command.
    void close();

private:
    void place();
    bool keyTaken() const;
};

class Game_ChoiceWindow {
public:
    TextDrawState text;
    std::int32_t skinShown = 0;
    bool active = false;
    std::vector<int> skinHandles;     // the whole skin, then its 3 x 3 cells
    std::vector<int> cursorHandles;   // the whole cursor, then 3 columns x (3 x cursorCells) rows
    std::int32_t skinCellWidth = 0, cursorCellWidth = 0, skinCellHeight = 0, cursorCellHeight = 0;
    std::int32_t cursorCells = 1;
    std::int32_t cursorFrame = 0;
    std::int32_t cursorImage = -1;
    std::int32_t alpha = 0;
    std::int32_t blinkCounter = 0, blinkValue = 255;
    std::int32_t selection = 0;
    std::int32_t visible = 0;
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::int32_t startDelay = 0;
    bool skinLoaded = false, cursorLoaded = false;

    Game_ChoiceWindow() = default;
    Game_ChoiceWindow(const Game_ChoiceWindow&) = delete;
    Game_ChoiceWindow& operator=(const Game_ChoiceWindow&) = delete;
    ~Game_ChoiceWindow();

    // Releases and loads the skin (type 10, record 1) and the cursor (record 2).
    void loadGraphics();
    void releaseGraphics();
    // Takes the pending choice text and sizes the window.
    void open();
    void update();
    void draw();
    // Writes the result into the waiting interpreter's branch state and ends the choice; with
    // nobody waiting it writes nothing.
    void close();

private:
    void place();
    void moveSelection(int step);
    bool lineIsEmpty(int line) const;
    std::int32_t lineTop(int line) const;
    std::int32_t lineHeight(int line) const;
    void drawFrame(const std::vector<int>& handles, int firstCell, int cellWidth, int cellHeight, int left, int top,
                   int right, int bottom) const;
    void handleKeys();
};

// The windows of the map scene (null before it is built).
extern Game_MessageWindow* messageWindow;
extern Game_ChoiceWindow* choiceWindow;
