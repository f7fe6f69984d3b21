#pragma once
// The message and choice requests of the per-run state, under the names the message commands
// and the windows use. The message command writes them; the windows take and clear them.

#include <cstdint>

#include "system/run_state.h"

// 1 while an interpreter waits for the message, -1 once the window closed.
inline std::int32_t& messageWaitMode(Game_RunState& r) { return r.messageRequest[0]; }
// Reset to 0 before every choice.
inline std::int32_t& choiceValue(Game_RunState& r) { return r.messageRequest[1]; }
inline std::int32_t& choiceCount(Game_RunState& r) { return r.messageRequest[2]; }
// -1: cancel is not allowed.
inline std::int32_t& choiceCancelIndex(Game_RunState& r) { return r.messageRequest[3]; }
// Bit 0: the first extra key ends the choice with 98; bit 1: the second with 99; bit 2: a
// close request gives 100.
inline std::int32_t& choiceExitFlags(Game_RunState& r) { return r.messageRequest[4]; }
// The owner's branch level the result goes to; -1 nobody waits.
inline std::int32_t& choiceResultIndent(Game_RunState& r) { return r.messageRequest[5]; }
// The message command set up the choice that follows it at once; the choice window's close
// copies it into closeWithChoice, on which the message closes.
inline std::uint8_t& messageFollowedByChoice(Game_RunState& r) { return r.windowFlags[0]; }
inline std::uint8_t& closeWithChoice(Game_RunState& r) { return r.windowFlags[1]; }
inline std::uint8_t& closeMessageRequest(Game_RunState& r) { return r.windowFlags2[0]; }
inline std::uint8_t& closeChoiceRequest(Game_RunState& r) { return r.windowFlags2[1]; }
// Written by the message window every frame, read by the choice window.
inline std::int32_t& messageFullyShown(Game_RunState& r) { return r.windowValue; }
inline std::int32_t& messageActiveValue(Game_RunState& r) { return r.messageValue; }
// The last message text (system string 25).
inline std::string& lastMessageText(Game_RunState& r) { return r.texts[2]; }
