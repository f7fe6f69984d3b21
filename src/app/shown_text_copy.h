#pragma once
// F2: the text the player points at goes to the clipboard, as plain text.

// The selected choice line while a choice runs, else the topmost string picture under the
// mouse; nothing without either. Only when Game.ini's SelectedText_to_ClipBoard_F2 and
// ClipBoard_Use are both 1 or more.
void copyShownTextToClipboard();
