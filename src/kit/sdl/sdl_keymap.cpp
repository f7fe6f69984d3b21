/*
 * Translates an SDL scan code, which names a physical key position, into the kit's own key code.
 * The pair list is unpacked once into an array indexed by SDL code, so an ordinary lookup is a
 * single read. A short list of Japanese exceptions is searched ahead of that array when the caller
 * asks for that layout. The layout arrives with each call and isn't stored, so a change of layout
 * takes effect on the next key without rebuilding anything. A result of 0 means the position has
 * no mapping.
 */
#include "kit/sdl/sdl_keymap.h"

#include <SDL.h>

#include <array>

#include "kit/scan_codes.h"

namespace {

using namespace kitkey;

// Keys are mapped by position; the few keys a Japanese layout gives codes of their own are in
// the second table.
constexpr std::pair<SDL_Scancode, int> kPairs[] = {
    {SDL_SCANCODE_ESCAPE, Escape}, {SDL_SCANCODE_1, Key1}, {SDL_SCANCODE_2, Key2},
    {SDL_SCANCODE_3, Key3}, {SDL_SCANCODE_4, Key4}, {SDL_SCANCODE_5, Key5}, {SDL_SCANCODE_6, Key6},
    {SDL_SCANCODE_7, Key7}, {SDL_SCANCODE_8, Key8}, {SDL_SCANCODE_9, Key9}, {SDL_SCANCODE_0, Key0},
    {SDL_SCANCODE_MINUS, Minus}, {SDL_SCANCODE_EQUALS, Equals}, {SDL_SCANCODE_BACKSPACE, Backspace},
    {SDL_SCANCODE_TAB, Tab}, {SDL_SCANCODE_Q, Q}, {SDL_SCANCODE_W, W}, {SDL_SCANCODE_E, E},
    {SDL_SCANCODE_R, R}, {SDL_SCANCODE_T, T}, {SDL_SCANCODE_Y, Y}, {SDL_SCANCODE_U, U},
    {SDL_SCANCODE_I, I}, {SDL_SCANCODE_O, O}, {SDL_SCANCODE_P, P},
    {SDL_SCANCODE_LEFTBRACKET, LeftBracket}, {SDL_SCANCODE_RIGHTBRACKET, RightBracket},
    {SDL_SCANCODE_RETURN, Enter}, {SDL_SCANCODE_LCTRL, LeftCtrl}, {SDL_SCANCODE_A, A},
    {SDL_SCANCODE_S, S}, {SDL_SCANCODE_D, D}, {SDL_SCANCODE_F, F}, {SDL_SCANCODE_G, G},
    {SDL_SCANCODE_H, H}, {SDL_SCANCODE_J, J}, {SDL_SCANCODE_K, K}, {SDL_SCANCODE_L, L},
    {SDL_SCANCODE_SEMICOLON, Semicolon}, {SDL_SCANCODE_APOSTROPHE, Apostrophe},
    {SDL_SCANCODE_GRAVE, Grave}, {SDL_SCANCODE_LSHIFT, LeftShift},
    {SDL_SCANCODE_BACKSLASH, Backslash}, {SDL_SCANCODE_NONUSHASH, Backslash}, {SDL_SCANCODE_Z, Z},
    {SDL_SCANCODE_X, X}, {SDL_SCANCODE_C, C}, {SDL_SCANCODE_V, V}, {SDL_SCANCODE_B, B},
    {SDL_SCANCODE_N, N}, {SDL_SCANCODE_M, M}, {SDL_SCANCODE_COMMA, Comma},
    {SDL_SCANCODE_PERIOD, Period}, {SDL_SCANCODE_SLASH, Slash}, {SDL_SCANCODE_RSHIFT, RightShift},
    {SDL_SCANCODE_KP_MULTIPLY, NumpadMultiply}, {SDL_SCANCODE_LALT, LeftAlt},
    {SDL_SCANCODE_SPACE, Space}, {SDL_SCANCODE_CAPSLOCK, CapsLock}, {SDL_SCANCODE_F1, F1},
    {SDL_SCANCODE_F2, F2}, {SDL_SCANCODE_F3, F3}, {SDL_SCANCODE_F4, F4}, {SDL_SCANCODE_F5, F5},
    {SDL_SCANCODE_F6, F6}, {SDL_SCANCODE_F7, F7}, {SDL_SCANCODE_F8, F8}, {SDL_SCANCODE_F9, F9},
    {SDL_SCANCODE_F10, F10}, {SDL_SCANCODE_NUMLOCKCLEAR, NumLock},
    {SDL_SCANCODE_SCROLLLOCK, ScrollLock}, {SDL_SCANCODE_KP_7, Numpad7}, {SDL_SCANCODE_KP_8, Numpad8},
    {SDL_SCANCODE_KP_9, Numpad9}, {SDL_SCANCODE_KP_MINUS, NumpadMinus}, {SDL_SCANCODE_KP_4, Numpad4},
    {SDL_SCANCODE_KP_5, Numpad5}, {SDL_SCANCODE_KP_6, Numpad6}, {SDL_SCANCODE_KP_PLUS, NumpadPlus},
    {SDL_SCANCODE_KP_1, Numpad1}, {SDL_SCANCODE_KP_2, Numpad2}, {SDL_SCANCODE_KP_3, Numpad3},
    {SDL_SCANCODE_KP_0, Numpad0}, {SDL_SCANCODE_KP_PERIOD, NumpadPeriod},
    {SDL_SCANCODE_NONUSBACKSLASH, NonUsBackslash}, {SDL_SCANCODE_F11, F11}, {SDL_SCANCODE_F12, F12},
    {SDL_SCANCODE_F13, F13}, {SDL_SCANCODE_F14, F14}, {SDL_SCANCODE_F15, F15},
    // Japanese keys: ro, katakana/hiragana, yen, henkan, muhenkan, hankaku/zenkaku.
    {SDL_SCANCODE_INTERNATIONAL1, Ro}, {SDL_SCANCODE_INTERNATIONAL2, Kana},
    {SDL_SCANCODE_INTERNATIONAL3, Yen}, {SDL_SCANCODE_INTERNATIONAL4, Convert},
    {SDL_SCANCODE_INTERNATIONAL5, NoConvert}, {SDL_SCANCODE_LANG3, Kana}, {SDL_SCANCODE_LANG4, Kana},
    {SDL_SCANCODE_LANG5, Kanji}, {SDL_SCANCODE_KP_EQUALS, NumpadEquals},
    {SDL_SCANCODE_KP_ENTER, NumpadEnter}, {SDL_SCANCODE_RCTRL, RightCtrl}, {SDL_SCANCODE_MUTE, Mute},
    {SDL_SCANCODE_VOLUMEDOWN, VolumeDown}, {SDL_SCANCODE_VOLUMEUP, VolumeUp},
    {SDL_SCANCODE_KP_COMMA, NumpadComma}, {SDL_SCANCODE_KP_DIVIDE, NumpadDivide},
    {SDL_SCANCODE_PRINTSCREEN, SysRq}, {SDL_SCANCODE_SYSREQ, SysRq}, {SDL_SCANCODE_RALT, RightAlt},
    {SDL_SCANCODE_PAUSE, Pause}, {SDL_SCANCODE_HOME, Home}, {SDL_SCANCODE_UP, Up},
    {SDL_SCANCODE_PAGEUP, PageUp}, {SDL_SCANCODE_LEFT, Left}, {SDL_SCANCODE_RIGHT, Right},
    {SDL_SCANCODE_END, End}, {SDL_SCANCODE_DOWN, Down}, {SDL_SCANCODE_PAGEDOWN, PageDown},
    {SDL_SCANCODE_INSERT, Insert}, {SDL_SCANCODE_DELETE, Delete}, {SDL_SCANCODE_LGUI, LeftWin},
    {SDL_SCANCODE_RGUI, RightWin}, {SDL_SCANCODE_APPLICATION, Apps},
    // A Mac JIS keyboard's kana key.
    {SDL_SCANCODE_LANG1, Kana},
    // Media and browser keys.
    {SDL_SCANCODE_AUDIOPREV, PrevTrack}, {SDL_SCANCODE_AUDIONEXT, NextTrack}, {SDL_SCANCODE_STOP, Stop},
    {SDL_SCANCODE_CALCULATOR, Calculator}, {SDL_SCANCODE_AUDIOPLAY, PlayPause},
    {SDL_SCANCODE_AUDIOSTOP, MediaStop}, {SDL_SCANCODE_AC_HOME, WebHome}, {SDL_SCANCODE_POWER, Power},
    {SDL_SCANCODE_SLEEP, Sleep}, {SDL_SCANCODE_AC_SEARCH, WebSearch}, {SDL_SCANCODE_AC_BOOKMARKS, WebFavorites},
    {SDL_SCANCODE_AC_REFRESH, WebRefresh}, {SDL_SCANCODE_AC_STOP, WebStop}, {SDL_SCANCODE_AC_FORWARD, WebForward},
    {SDL_SCANCODE_AC_BACK, WebBack}, {SDL_SCANCODE_COMPUTER, MyComputer}, {SDL_SCANCODE_MAIL, Mail},
    {SDL_SCANCODE_MEDIASELECT, MediaSelect},
};

// The same positions on a Japanese layout.
constexpr std::pair<SDL_Scancode, int> kJapanesePairs[] = {
    {SDL_SCANCODE_EQUALS, Circumflex}, {SDL_SCANCODE_LEFTBRACKET, At},
    {SDL_SCANCODE_APOSTROPHE, Colon}, {SDL_SCANCODE_GRAVE, Kanji},
};

// Returns a reference to one array that lives until the program ends, so callers can index it
// without copying. The entries in kPairs may stand in any order, because each is placed by its SDL
// code.
const std::array<std::uint8_t, SDL_NUM_SCANCODES>& table() {
    // A function-local static is initialised on the first call only, and the language makes other
    // threads wait until that is done. The array is const afterwards, so later reads need no lock.
    static const auto built = [] {
        // The empty braces set every slot to 0. Without them, positions missing from kPairs would
        // hold indeterminate values instead of reading as unmapped.
        std::array<std::uint8_t, SDL_NUM_SCANCODES> t{};
        // Several SDL codes may share one kit code, as LANG1, LANG3, LANG4 and INTERNATIONAL2 all
        // give Kana. If one SDL code were listed twice, the later pair would win. Slots are one
        // byte, so a kit code has to lie within 0 to 255: 0x101 would be stored as 1.
        for (auto [sdl, kit] : kPairs) t[sdl] = static_cast<std::uint8_t>(kit);
        return t;
    }();
    return built;
}

}  // namespace

// The order of the steps matters: range check, then layout exceptions, then the shared table.
int kitScanCodeFromSdl(int sdlScancode, bool japaneseLayout) {
    // The array's operator[] checks no bounds, and a negative index would turn into a huge
    // unsigned one. SDL_NUM_SCANCODES is itself one past the last slot, so it is refused too.
    if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES) return 0;
    // This has to run before the table lookup, since kPairs also lists these four positions.
    // SDL_SCANCODE_EQUALS returns Circumflex here but Equals without the flag, while
    // SDL_SCANCODE_Q matches nothing and falls through to the same Q on both layouts.
    if (japaneseLayout)
        for (auto [sdl, kit] : kJapanesePairs)
            if (sdl == sdlScancode) return kit;
    // Widens the stored byte back to int, with 0 for a valid SDL code that kPairs doesn't list.
    return table()[sdlScancode];
}
