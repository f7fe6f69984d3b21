#pragma once
// SDL's scan codes (physical key positions) to the kit's scan codes. With a Japanese layout
// the keys that carry "^", "@", ":" and the half/full-width key report their own codes
// (Circumflex, At, Colon, Kanji), as the game's key names expect of a Japanese keyboard.
int kitScanCodeFromSdl(int sdlScancode, bool japaneseLayout);
