#pragma once
// A step of the program's threads that tells a hook when a thread reaches it, so that the tests
// can hold the thread there (tests/support/held_step.h) while they check that the other threads'
// calls go on, as they must when a busy machine stops a thread below the game's priority in that
// step. The player never sets a hook: a step costs it one load and one branch that always goes
// the same way, and it holds no code that holds a thread.

#include <atomic>

template <class Step>
class KitStepHook {
public:
    using Function = void (*)(Step step);

    void reached(Step step) const {
        const Function hook = hook_.load(std::memory_order_relaxed);
        if (hook != nullptr) hook(step);
    }
    void set(Function hook) { hook_.store(hook, std::memory_order_relaxed); }

private:
    std::atomic<Function> hook_{nullptr};
};
