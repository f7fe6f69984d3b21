// The move-route command: gives a character a route whose operands are read now, parks the
// character's own route, and takes the first step at once.

#include <cstdint>

#include "map/game_character.h"
#include "system/event_interpreter.h"
#include "system/startup_state.h"
#include "system/system_state.h"

namespace {

constexpr std::uint8_t kWaitForRouteBit = 0x4;
// Data of this version and later read every step argument when the command runs.
constexpr int kResolvedArgumentsVersion = 230;
constexpr std::uint8_t kSetVariableStep = 28;
constexpr std::uint8_t kAddVariableStep = 55;

}  // namespace

bool EventInterpreter::cmdMoveRoute() {
    const EventCommand* line = currentCommand();
    if (!line) return true;
    const std::int32_t reference = argument(1);
    Game_Character* c = findCharacter(reference);
    if (!c || line->moveRoute.empty()) return true;
    MoveRoute route = line->moveRoute.front();
    if (route.routeFlags & kWaitForRouteBit) moveWaitCharacter = reference;

    if (startupState().gameDataVersion >= kResolvedArgumentsVersion) {
        // "This event" operands name the moved character, not the running one.
        const std::int32_t runningEvent = mapEventId;
        mapEventId = c->id;
        for (MoveCommand& step : route.commands) {
            const bool variableStep = step.code == kSetVariableStep || step.code == kAddVariableStep;
            for (std::size_t i = variableStep ? 1 : 0; i < step.arguments.size(); ++i) {
                std::int32_t v = readNumber(step.arguments[i]);
                if (variableStep && v >= kVarLiteralLimit) v = readNumber(v);
                step.arguments[i] = v;
            }
        }
        mapEventId = runningEvent;
    }

    if (c->savedRoute.commands.empty()) {
        c->savedRoute = c->route;
        c->savedRouteStep = c->routeStep;
    }
    c->route = std::move(route);
    c->routeStep = 0;
    c->forcedRoute = 1;
    c->prelockDirection = 0;
    c->routeWait = 0;
    c->runMoveRoute();
    if (liveSystemState().sysVar50 != 0) c->runMoveRoute();
    return true;
}
