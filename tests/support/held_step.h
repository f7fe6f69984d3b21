#pragma once
// A step of another thread held until the test lets it go, so that the test can check what the
// rest of the program does while that thread is stopped there, as a busy machine may stop a
// thread below the game's priority anywhere. The first thread to reach the step stays there;
// every thread after it, and every one once the step is let go, goes straight through.
//
// The step is where the test's own code calls pass() (in a stream or a frame source of its
// making), or a step of the program that asks a hook the player leaves empty: the archive
// reader's slow steps (src/gamedata/archive_slow_steps.h) and those of MIDI loading
// (src/kit/midi/midi_steps.h). A hold on one of those sets its hook while the hold lasts; one
// hold at a time per step.

#include <functional>
#include <memory>
#include <thread>

#include "gamedata/archive_slow_steps.h"
#include "kit/midi/midi_steps.h"

namespace support {

class HeldStep {
public:
    // Held where the test calls pass().
    HeldStep();
    // Held in the archive reader's step, on whichever thread reaches it first.
    explicit HeldStep(ArchiveSlowStep step);
    // Held in the MIDI step, on whichever thread reaches it first once the loader running now,
    // if any, has ended (waited for here).
    explicit HeldStep(KitMidiStep step);
    // Lets go and takes the hook back.
    ~HeldStep();
    HeldStep(const HeldStep&) = delete;
    HeldStep& operator=(const HeldStep&) = delete;

    // The step: the first thread to call it stays until letGo().
    void pass();
    // Runs work on a thread of its own; true once that thread is held at the step, false when the
    // work ended without reaching it.
    bool runUntilHeld(std::function<void()> work);
    // True once a thread is held at the step; false after a minute without one, a bound far above
    // any wait that can succeed, which only a fault reaches.
    bool waitUntilHeld();
    // Whether a thread is held at the step now.
    bool held() const;
    // Lets the held thread go, and every later one through; waits for runUntilHeld's thread.
    void letGo();

    struct State;
    struct Seat;

private:
    std::shared_ptr<State> state_;
    Seat* seat_ = nullptr;   // the program's step it holds; null for pass() alone
    std::jthread worker_;
};

}  // namespace support
