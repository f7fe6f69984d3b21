// The transfer command: places a character on the current map, or asks the map scene to move
// the player to a position of any map, optionally with a screen transition.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "gamedata/database_load.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "system/event_interpreter.h"
#include "system/run_state.h"
#include "system/transitions.h"

namespace {

constexpr std::int32_t kWhoPlayer = -1;          // literal: the player, to any map
constexpr std::int32_t kWhoThisEvent = -2;       // literal: the running map event
constexpr std::int32_t kWhoPlayerFromDatabase = -10001;
constexpr std::int32_t kValuePlayerHere = -2;    // a value: the player on the current map
constexpr std::int32_t kValueNobody = -1000;     // values this low name nobody
constexpr std::int32_t kCurrentMap = -1;
constexpr std::int32_t kTransferPlaceType = 7;   // system database: map, x, y of a place
constexpr std::int32_t kThisMapEventReference = -1;
constexpr std::int32_t kHalfTileBit = 0x1;
constexpr std::int32_t kTransitionPlain = 1;
constexpr std::int32_t kTransitionFade = 2;
constexpr std::size_t kArgumentsWithSettings = 6;

std::int32_t toTile(std::int64_t halfTiles) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(halfTiles, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

bool EventInterpreter::cmdTransfer() {
    const EventCommand* line = currentCommand();
    if (!line) return true;
    const bool hasSettings = line->arguments.size() >= kArgumentsWithSettings;
    const std::int32_t settings = hasSettings ? argument(5) : 0;
    const bool halfTiles = (settings & kHalfTileBit) != 0;
    const std::int32_t who = argument(1);
    Game_RunState& run = liveRunState();

    bool playerTransfer = who == kWhoPlayer || who == kWhoPlayerFromDatabase;
    bool currentMapOnly = false;
    Game_Character* character = nullptr;
    if (who == kWhoThisEvent) {
        // Run by a common event there is no "this event": nothing moves and no transition starts.
        character = findCharacter(kThisMapEventReference);
        if (!character) return true;
    } else if (!playerTransfer) {
        const std::int32_t value = readNumber(who);
        if (value == kValuePlayerHere) {
            playerTransfer = currentMapOnly = true;
        } else if (value > kValueNobody && value < kVarLiteralLimit) {
            character = findCharacter(value);   // read as a literal: the value itself
        }
        if (!playerTransfer && !character) return true;
    }

    if (character) {
        character->moveTo(readNumber(argument(2)), readNumber(argument(3)), halfTiles);
    } else if (playerTransfer) {
        if (run.transferPending || run.transitionActive) return false;   // this line runs again next frame
        run.transferPending = 1;
        std::int32_t map = 0;
        std::int64_t x = 0, y = 0;
        if (who == kWhoPlayerFromDatabase) {
            const std::int32_t place = readNumber(argument(2));
            map = readNumber(SystemDatabase.getNumber(kTransferPlaceType, place, 0));
            x = 2 * std::int64_t{readNumber(SystemDatabase.getNumber(kTransferPlaceType, place, 1))};
            y = 2 * std::int64_t{readNumber(SystemDatabase.getNumber(kTransferPlaceType, place, 2))};
        } else {
            map = readNumber(argument(4));
            if (map == kCurrentMap || currentMapOnly) map = liveMap().mapId;
            const std::int64_t scale = halfTiles ? 1 : 2;
            x = scale * readNumber(argument(2));
            y = scale * readNumber(argument(3));
        }
        run.transferRequest = {map, toTile(x), toTile(y), livePlayer().direction};
        waitFrames = 1;
    }

    const std::int32_t transition = (settings >> 4) & 0xF;
    if (transition == kTransitionFade) run.captureRequested = 1;
    if ((transition == kTransitionPlain || transition == kTransitionFade) && !run.messageBusy && !run.transitionActive)
        executeTransition(run);
    return true;
}
