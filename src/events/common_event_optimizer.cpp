#include "events/common_event_optimizer.h"

#include "events/common_event_starts.h"
#include "gamedata/common_event.h"
#include "kit/kit_core.h"

namespace {

constexpr std::size_t kEventsBetweenMessagePumps = 40;

}  // namespace

void optimizeCommonEvents() {
    const CommonEventList& list = commonEventList();
    for (std::size_t index = 0; index < list.size(); ++index) {
        if (index % kEventsBetweenMessagePumps == 0) kitPumpMessages();
        // No fast codes are written yet: every list runs correctly as written.
    }
    // Reserved and Auto starts take the lists as they are now.
    dropSharedCommonEventCommands();
}
