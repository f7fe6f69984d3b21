#pragma once
// The speed-up pass over the common events, run after every reading of CommonEvent.dat and
// after a save is applied. The run loop executes the lists as the editor wrote them, so the
// pass may leave any line as it is: a line it does not rewrite runs the same, only slower.

// Rewrites the command lists of the common-event list for faster running. Window messages are
// processed before every 40th common event, so a long list keeps the window responsive.
void optimizeCommonEvents();
