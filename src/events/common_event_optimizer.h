#pragma once
// The speed-up pass over the common events, run after every reading of CommonEvent.dat, after
// a save is applied and after ".common" files are added. It rewrites the lists in place: runs
// of comments jump over themselves, loop and branch lines learn their target lines, and simple
// conditions, variable operations and database lines get compiled operands and fast codes the
// run loop carries out itself. A line it does not rewrite runs the same, only slower.
//
// A rerun turns the compiled conditions, variable operations and database lines back and
// compiles them again (their store cells are taken anew), and keeps every other fast code.
// Compiled lines hold store cells by address: the pass must run again whenever the variable
// store is rebuilt. In test play a "ValWatch:" debug text undoes the whole pass, since the watch
// log sees only the writes made through the command handlers.

// Rewrites the command lists of the common-event list for faster running. Window messages are
// processed before every 40th common event, so a long list keeps the window responsive.
void optimizeCommonEvents();
