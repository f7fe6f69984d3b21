/*
 * Blocks the first thread that arrives at a step on a condition variable until the test releases
 * it. Threads arrive through HeldStep::pass(), or through a program hook whose Seat looks up the
 * hold for that step; both end in State::hold(). The test waits on the same variable for an
 * arrival or for the end of its worker. Letting go is final, so one object holds at most one
 * thread in its life.
 */
#include "support/held_step.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "kit/midi.h"

namespace support {

// Shared by the HeldStep, its worker and any thread inside a hook, and kept alive by whichever
// lets go of it last. The flags are read and written under lock.
struct HeldStep::State {
    int step = -1;   // of the seat's kind of step
    mutable std::mutex lock;
    std::condition_variable changed;
    bool taken = false, inside = false, letGo = false, workEnded = false;

    void hold() {
        std::unique_lock guard(lock);
        // taken stays set after the held thread has left, which is what lets later threads
        // through.
        if (taken || letGo) return;
        taken = inside = true;
        changed.notify_all();
        // Waiting gives up the lock, so held(), letGo() and other arriving threads are not blocked
        // meanwhile.
        changed.wait(guard, [this] { return letGo; });
        inside = false;
    }
};

// The holds on one hook of the program, and the hook set while there is one. A thread at the step
// takes its hold's state out under the seat's lock and is held outside it, so a hold ending
// meanwhile leaves it a state that is still there.
struct HeldStep::Seat {
    std::mutex lock;
    std::vector<std::shared_ptr<State>> holds;
    void (*setHook)(bool set);

    void pass(int step) {
        std::shared_ptr<State> hold;
        {
            std::lock_guard guard(lock);
            const auto found = std::find_if(holds.begin(), holds.end(), [&](const auto& h) { return h->step == step; });
            if (found != holds.end()) hold = *found;
        }
        if (hold) hold->hold();
    }
    void join(std::shared_ptr<State> state) {
        std::lock_guard guard(lock);
        holds.push_back(std::move(state));
        setHook(true);
    }
    void leave(const std::shared_ptr<State>& state) {
        std::lock_guard guard(lock);
        std::erase(holds, state);
        // Holds on other steps may still need the hook, so it is cleared only with the last one.
        if (holds.empty()) setHook(false);
    }
};

namespace {

void holdArchiveStep(ArchiveSlowStep step);
void holdMidiStep(KitMidiStep step);

HeldStep::Seat archiveSeat{{}, {}, [](bool set) {
    archiveSlowSteps.set(set ? holdArchiveStep : nullptr);
}};
HeldStep::Seat midiSeat{{}, {}, [](bool set) {
    kitMidiSteps.set(set ? holdMidiStep : nullptr);
}};

void holdArchiveStep(ArchiveSlowStep step) { archiveSeat.pass(static_cast<int>(step)); }
void holdMidiStep(KitMidiStep step) { midiSeat.pass(static_cast<int>(step)); }

}  // namespace

HeldStep::HeldStep() : state_(std::make_shared<State>()) {}

HeldStep::HeldStep(ArchiveSlowStep step) : HeldStep() {
    state_->step = static_cast<int>(step);
    seat_ = &archiveSeat;
    seat_->join(state_);
}

HeldStep::HeldStep(KitMidiStep step) : HeldStep() {
    // Waiting before joining the seat keeps a loader already under way from being the thread that
    // is caught.
    kitMidiWaitUntilLoaded();
    state_->step = static_cast<int>(step);
    seat_ = &midiSeat;
    seat_->join(state_);
}

HeldStep::~HeldStep() {
    // The held thread is released before the seat drops the hold.
    letGo();
    if (seat_) seat_->leave(state_);
}

void HeldStep::pass() { state_->hold(); }

bool HeldStep::runUntilHeld(std::function<void()> work) {
    worker_ = std::jthread([state = state_, work = std::move(work)] {
        work();
        // Wakes waitUntilHeld() when the work finishes without meeting the step, instead of
        // leaving it to wait out the minute.
        std::lock_guard guard(state->lock);
        state->workEnded = true;
        state->changed.notify_all();
    });
    return waitUntilHeld();
}

bool HeldStep::waitUntilHeld() {
    State& s = *state_;
    std::unique_lock guard(s.lock);
    return s.changed.wait_for(guard, std::chrono::minutes(1), [&] { return s.inside || s.workEnded; }) && s.inside;
}

bool HeldStep::held() const {
    std::lock_guard guard(state_->lock);
    return state_->inside;
}

void HeldStep::letGo() {
    {
        std::lock_guard guard(state_->lock);
        state_->letGo = true;
        state_->changed.notify_all();
    }
    // The lock must be free by now: the held thread needs it to return from its wait, and joining
    // under it would never end. A second call finds nothing to join, so the destructor may follow
    // an explicit letGo().
    if (worker_.joinable()) worker_.join();
}

}  // namespace support
