/*
 * Takes the choice string when choiceResult is 0 to 9, otherwise asks the pictures, and converts
 * control text to plain text just before copying.
 */
#include "app/shown_text_copy.h"

#include <optional>
#include <string>

#include "base/file_utilities.h"
#include "gamedata/control_text.h"
#include "picture/picture_list.h"
#include "system/game_ini.h"
#include "system/run_state.h"

void copyShownTextToClipboard() {
    const PlayerSettings& player = playerSettings();
    if (player.selectedTextToClipBoardF2 < 1 || player.clipBoardUse < 1) return;
    const Game_RunState& run = liveRunState();
    std::optional<std::string> text;
    if (run.choiceResult >= 0 && run.choiceResult <= 9)
        text = run.choiceStrings[static_cast<std::size_t>(run.choiceResult)];
    else
        text = stringPictureTextUnderMouse();
    // When neither source has a text, the clipboard keeps what it held.
    if (text) copyTextToClipboard(controlTextToPlain(*text));
}
