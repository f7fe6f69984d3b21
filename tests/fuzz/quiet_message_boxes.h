#pragma once
// Damaged inputs make the readers show message boxes, and thousands of them only slow a fuzz run
// down. They go to the headless backend's log, pointed at /dev/null, so that stderr keeps
// libFuzzer's statistics and the sanitizers' reports. Call it before the kit is first used
// (from LLVMFuzzerInitialize): the backend is chosen once.

#include <cstdlib>

inline void quietMessageBoxes() {
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    setenv("ZOKA_HEADLESS_LOG", "/dev/null", 1);
}
