#pragma once
// Values start-up fixes once, before the first frame, and that the shell, the input polling
// and the records read from then on. Start-up fills them in; until then they hold the
// defaults below, which are also what a game without Game.dat runs with.

struct StartupState {
    bool testPlay = false;      // "Test_Of_Main" was given
    int screenWidth = 640;      // game screen in pixels
    int screenHeight = 480;
    int screenScale = 1;        // 2 when a 320 x 240 game is shown doubled
    int tileSize = 32;
    int frameStep = 1;          // 60 Hz frames one game frame stands for
    int gameDataVersion = 0;    // from Game.dat; decides older layout defaults
    int startupFlags = 0;       // bit 0: the last start in test play did not finish
};

StartupState& startupState();
