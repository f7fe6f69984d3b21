#pragma once
// The headless backend's input: a text file of device events, each tagged with the number of
// frames presented before it arrives. One event per line; "#" starts a comment, at the start of
// a line or of a word (text and compose lines take everything to the end of the line).
//
//   <frame> key <name> down|up        scan code by name ("Z", "Enter", "Up") or number ("0x2C")
//   <frame> press <name>              down at <frame>, up one frame later
//   <frame> mouse <x> <y>             back-buffer pixels
//   <frame> mouse-down left|right|middle
//   <frame> mouse-up left|right|middle
//   <frame> wheel <steps>
//   <frame> touch-down <id> <x> <y>   a finger with that id touches, at back-buffer pixels
//   <frame> touch-move <id> <x> <y>
//   <frame> touch-up <id>
//   <frame> pad-connect [triggers]    a pad appears (with analogue triggers)
//   <frame> pad-button <n> down|up    button n from 1
//   <frame> pad-axis x|y|z|rx|ry|rz <-1000..1000>
//   <frame> pad-pov <hundredths of a degree, -1 centred>
//   <frame> pad-trigger left|right <0..255>
//   <frame> text <committed text to the end of the line>
//   <frame> compose <IME composition to the end of the line>
//   <frame> focus on|off
//   <frame> close
//   <frame> wait-file <path>          the frame waits, in real time, until the file exists
//                                     (a relative path is the game folder's; at most a minute,
//                                     then the log says so): a run can wait for a worker's
//                                     file instead of guessing its frame
//   <frame> wait-midi                 the frame waits, in real time, until the MIDI loader is
//                                     done: a MIDI song played before it sounds from then on
//   <frame> tool <event>              key, press, mouse, mouse-down/-up, wheel or close, for the
//                                     tool window opened last (its own pixels)

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/events.h"

struct ScriptedEvent {
    long long frame = 0;
    KitEvent event;
    std::string waitForFile;   // set for a wait-file line, whose event is empty
    bool waitForMidi = false;  // a wait-midi line, whose event is empty
};

// Events in frame order (lines of one frame keep their order). On a bad line, nothing, and
// error says which line and why.
std::optional<std::vector<ScriptedEvent>> parseInputScript(std::string_view text, std::string& error);
