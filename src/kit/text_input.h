#pragma once
// Text-entry fields: the player types a line of text that the game reads when it is confirmed.
//
// One field at a time is active and receives what is typed: committed text (from SDL's text
// input or an IME, or a headless input script's "text" lines) is inserted at the cursor, and
// the keys edit it: Left and Right move by one character, Home and End to the ends, Backspace
// and Delete remove one character, Ctrl+V pastes the clipboard's first line, Enter confirms
// and Esc cancels (when the field allows it). Keys act on being pressed and repeat after being
// held 500 ms, every 50 ms. While the IME composes, its keys belong to it.
//
// A field's input is taken whenever the game asks for its state or draws it, so a game that
// does either once a frame sees every key. Keys already held when a field is activated do
// nothing until pressed again, and text typed before it is dropped.

#include <cstdint>
#include <string>
#include <string_view>

// maxBytes: the most bytes the text may hold (at least 1); characters that would pass it are
// not inserted. singleByteOnly takes ASCII only, digitsOnly digits (and a leading "-"),
// doubleByteOnly everything but ASCII. Returns a handle, or -1.
int kitCreateTextInput(int maxBytes, int cancelAllowed, int singleByteOnly, int digitsOnly, int doubleByteOnly = 0);
int kitDeleteTextInput(int input);
int kitDeleteAllTextInputs();
// Makes the field the active one (and editing again if it was confirmed or cancelled); -1
// leaves no field active. SDL text input is on exactly while a field is active.
int kitActivateTextInput(int input);
// Replaces the text (cut to the maximum at a character boundary) and puts the cursor at its end.
int kitSetTextInputString(int input, std::string_view text);
// The text; empty for an unknown handle.
std::string kitGetTextInputString(int input);
// 0 editing, 1 confirmed, 2 cancelled; -1 for an unknown handle.
int kitGetTextInputState(int input);
// The cursor as a byte offset into the text; -1 for an unknown handle.
int kitGetTextInputCursor(int input);
int kitSetTextInputCursor(int input, int byteOffset);

// The colours of every field, 0xRRGGBB each; -1 keeps a colour as it was. In order: normal
// text, normal cursor, IME conversion background, IME cursor, IME underline, IME selected
// text, IME mode text, the edges of the normal text, of the IME selected text and of the IME
// mode text, the candidate window's edge and face, the selection's background, text and edge,
// and the composed text and its edge.
int kitSetTextInputColors(std::int64_t normalText, std::int64_t normalCursor, std::int64_t imeConversionBack,
                          std::int64_t imeCursor, std::int64_t imeUnderline, std::int64_t imeSelectedText,
                          std::int64_t imeModeText, std::int64_t normalTextEdge, std::int64_t imeSelectedTextEdge,
                          std::int64_t imeModeTextEdge, std::int64_t candidateWindowEdge,
                          std::int64_t candidateWindowFace, std::int64_t selectionBack, std::int64_t selectionText,
                          std::int64_t selectionTextEdge, std::int64_t imeText, std::int64_t imeTextEdge);

// Draws the field with the default font: its text with the top-left at (x, y), the IME's
// composition at the cursor on its background and underlined, and the cursor as a bar one
// font size high. The cursor does not blink, so frames stay the same. The IME's own window
// shows the candidates; drawCandidates is accepted for the game's call.
int kitDrawTextInput(int x, int y, int input, int drawCandidates);

// Whether composition from the IME is shown in fields; committed text arrives either way.
int kitUseIme(int use);
