/*
 * Closing either window zeroes its owner field in the live run state, which both share.
 */
#include "text/message_windows.h"

#include "shell/run_state.h"

Game_MessageWindow* messageWindow = nullptr;
Game_ChoiceWindow* choiceWindow = nullptr;

void Game_MessageWindow::setup() { open = false; }

void Game_MessageWindow::close() {
    open = false;
    Game_RunState& run = liveRunState();
    // Busy and owner are cleared together, so neither outlasts the message.
    run.messageBusy = 0;
    run.messageOwner = 0;
}

void Game_ChoiceWindow::loadGraphics() {}

void Game_ChoiceWindow::close() {
    open = false;
    liveRunState().choiceOwner = 0;
}
