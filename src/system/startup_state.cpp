/*
 * Holds the one StartupState, built with its defaults on first call.
 */
#include "system/startup_state.h"

StartupState& startupState() {
    static StartupState state;
    return state;
}
