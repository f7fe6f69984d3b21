#include "system/run_state.h"

#include "system/error_report_box.h"
#include "system/startup_state.h"

std::int32_t titleReturnReason = 0;

namespace {

// Game data up to this version was laid out by the older text drawing.
constexpr int kLastOldTextLayoutVersion = 202;

}  // namespace

Game_RunState::Game_RunState() {
    const bool oldData = startupState().gameDataVersion <= kLastOldTextLayoutVersion;
    oldTextLayout = oldData ? 1 : 0;
    oldTextValue = oldData ? -1 : 0;
}

// Never destroyed: interpreters that outlive it at exit still look at its running reference.
// The error report reads the record through its hooks, installed when the record is made.
Game_RunState& liveRunState() {
    static Game_RunState* state = [] {
        installErrorReportBox();
        return new Game_RunState();
    }();
    return *state;
}

void resetRunState() {
    liveRunState() = Game_RunState();
}
