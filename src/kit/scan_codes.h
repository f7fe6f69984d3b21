#pragma once
// The kit's keyboard scan codes: one code per physical key, as the game's key numbers count
// them (Escape 1, Enter 28, Space 57, Up 200, ...). Index 0..255 into the keyboard state.

#include <string_view>

namespace kitkey {
enum : int {
    Escape = 0x01, Key1 = 0x02, Key2, Key3, Key4, Key5, Key6, Key7, Key8, Key9, Key0 = 0x0B,
    Minus = 0x0C, Equals = 0x0D, Backspace = 0x0E, Tab = 0x0F,
    Q = 0x10, W, E, R, T, Y, U, I, O, P, LeftBracket = 0x1A, RightBracket = 0x1B, Enter = 0x1C,
    LeftCtrl = 0x1D, A = 0x1E, S, D, F, G, H, J, K, L, Semicolon = 0x27, Apostrophe = 0x28,
    Grave = 0x29, LeftShift = 0x2A, Backslash = 0x2B, Z = 0x2C, X, C, V, B, N, M,
    Comma = 0x33, Period = 0x34, Slash = 0x35, RightShift = 0x36, NumpadMultiply = 0x37,
    LeftAlt = 0x38, Space = 0x39, CapsLock = 0x3A,
    F1 = 0x3B, F2, F3, F4, F5, F6, F7, F8, F9, F10 = 0x44, NumLock = 0x45, ScrollLock = 0x46,
    Numpad7 = 0x47, Numpad8, Numpad9, NumpadMinus = 0x4A, Numpad4 = 0x4B, Numpad5, Numpad6,
    NumpadPlus = 0x4E, Numpad1 = 0x4F, Numpad2, Numpad3, Numpad0 = 0x52, NumpadPeriod = 0x53,
    NonUsBackslash = 0x56, F11 = 0x57, F12 = 0x58, F13 = 0x64, F14 = 0x65, F15 = 0x66,
    Kana = 0x70, Ro = 0x73, Convert = 0x79, NoConvert = 0x7B, Yen = 0x7D, AbntC2 = 0x7E,
    NumpadEquals = 0x8D,
    // On a Japanese keyboard the keys beside P, L and 0 and the half/full-width key.
    Circumflex = 0x90, At = 0x91, Colon = 0x92, Underline = 0x93, Kanji = 0x94,
    PrevTrack = 0x90,   // media keyboards reuse the code
    Stop = 0x95, Ax = 0x96, Unlabeled = 0x97, NextTrack = 0x99,
    NumpadEnter = 0x9C, RightCtrl = 0x9D, Mute = 0xA0, Calculator = 0xA1, PlayPause = 0xA2,
    MediaStop = 0xA4, VolumeDown = 0xAE, VolumeUp = 0xB0, WebHome = 0xB2,
    NumpadComma = 0xB3, NumpadDivide = 0xB5, SysRq = 0xB7, RightAlt = 0xB8, Pause = 0xC5,
    Home = 0xC7, Up = 0xC8, PageUp = 0xC9, Left = 0xCB, Right = 0xCD, End = 0xCF, Down = 0xD0,
    PageDown = 0xD1, Insert = 0xD2, Delete = 0xD3, LeftWin = 0xDB, RightWin = 0xDC, Apps = 0xDD,
    Power = 0xDE, Sleep = 0xDF, Wake = 0xE3, WebSearch = 0xE5, WebFavorites = 0xE6, WebRefresh = 0xE7,
    WebStop = 0xE8, WebForward = 0xE9, WebBack = 0xEA, MyComputer = 0xEB, Mail = 0xEC, MediaSelect = 0xED,
};
}  // namespace kitkey

// The scan code of a key named in input scripts and tools ("Z", "Enter", "Up", "F5", "Kanji",
// or a number such as "0x2C" or "44"); -1 for an unknown name. Letter case is ignored.
int kitScanCodeFromName(std::string_view name);
