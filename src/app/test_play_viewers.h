#pragma once
// The test-play viewers: F7's picture list and F9's variable board. Both are modal: the game
// stands still while they wait for the player, polling the live devices every 16 ms. Closing
// the window while one waits ends the program (scene -1).

#include <cstdint>
#include <string>
#include <vector>

class Game_Picture;
class Game_PictureList;
struct InputState;

struct TestPlayViewerState {
    std::int32_t savedPage = 0;          // the picture list's page at its last leaving
    std::int32_t horizontalOffset = 0;   // the variable board's shift to the left
};
TestPlayViewerState& testPlayViewerState();

// Nothing outside test play. With Shift or the middle button held, only the pictures under
// the mouse cursor are listed.
void runPictureListViewer();
// Nothing outside test play. fromStart shows the board from its left edge.
void runVariableViewer(bool fromStart);

// The first line of a picture's entry, as the list shows it.
std::string pictureListFirstLine(const Game_Picture& picture);
// The pictures the list shows: all of them, or with filterUnderMouse only those the mouse-over
// test (picture property 8) finds under the cursor, so a turned or free-transformed picture is
// listed only where it is drawn.
std::vector<const Game_Picture*> picturesToList(Game_PictureList& pictures, bool filterUnderMouse);
// The text cut to at most maxBytes, moved back to the start of a UTF-8 character.
std::string cutAtCharacter(std::string_view text, std::size_t maxBytes);
// The text with every control character (line ends, tabs, escapes) shown as a space, so that
// an entry of the tools never spills onto the lines below it: the kit starts a new line at
// "\n". What runs past the screen edge is clipped there.
std::string textOnOneLine(std::string text);

// What one poll of the picture list does. keys counts the polls a key has been held.
enum class PictureViewerStep { Stay, Next, Previous, LeaveKeepingPage, LeaveFromStart };
struct PictureViewerKeys {
    int forwardPolls = 0;   // confirm, the left button or down held
    int upPolls = 0;
};
PictureViewerStep pictureViewerStep(const InputState& input, PictureViewerKeys& keys, int page, int lastPage);
// Pictures per page of the list for a screen height and line height.
int pictureListPerPage(int screenHeight, int lineHeight);
