#pragma once
// The central error report. Errors found while a game runs are reported here and the game goes
// on. For now a report is written to stderr; reports made while no scene runs (before the
// first restart block has set the map scene, while returning to the title, or while ending)
// are dropped, as the full report drops them.

#include <string>

// The three lines: the message (already translated and formatted), a detail or the run
// location, and a third line that is usually empty.
void reportError(std::string line1, std::string line2, std::string line3);

// Whether a scene runs, so that reports are shown. The main loop sets it when the map scene
// starts and clears it while returning to the title and at the end.
void setErrorReportsActive(bool active);
bool errorReportsActive();
