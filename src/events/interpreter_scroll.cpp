// The screen scroll command: scrolls the map view by an offset or back to the player, or locks
// and unlocks the view's following of the player.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "map/game_character.h"
#include "map/game_map.h"
#include "system/event_interpreter.h"
#include "system/startup_state.h"
#include "system/system_state.h"

namespace {

enum ScrollMode : std::int32_t { ScrollByOffset = 0, ScrollToPlayer = 1, ScrollLock = 2, ScrollUnlock = 3 };
constexpr std::int32_t kScrollWaitBit = 0x100;
constexpr std::int32_t kScrollPixelsBit = 0x200;
// The view limits of the scroll back count the screen as 20 x 15 tiles whatever its size, as
// the system variables that move the view do.
constexpr std::int64_t kLimitTilesAcross = 20;
constexpr std::int64_t kLimitTilesDown = 15;

std::int32_t clampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::int32_t argumentAt(const EventCommand& command, std::size_t index) {
    return index < command.arguments.size() ? command.arguments[index] : 0;
}

// The view position (quarter pixels) that centres the player's cell on one axis, offset by the
// centre offset and limited on a map that does not loop.
std::int64_t playerTarget(std::int32_t half, std::int32_t screenPixels, std::int32_t centreOffset, std::int32_t tiles,
                          std::int64_t limitTiles, bool loops) {
    const std::int64_t tile = startupState().tileSize;
    const std::int64_t target = 2 * ((std::int64_t{half} + 1) * tile - screenPixels - 2 * std::int64_t{centreOffset});
    if (loops) return target;
    const std::int64_t limited = std::min(target, (tiles - limitTiles) * tile * 4);
    return limited < 0 ? 0 : limited;
}

}  // namespace

bool EventInterpreter::cmdScrollScreen() {
    const EventCommand* command = currentCommand();
    if (!command) return true;
    const std::int32_t flags = argumentAt(*command, 1);
    const std::int32_t speed = (flags >> 4) & 0xF;
    Game_Map& map = liveMap();
    Game_SystemState& system = liveSystemState();
    const StartupState& s = startupState();
    switch (flags & 0xF) {
        case ScrollByOffset: {
            const std::int64_t vy = readNumber(argumentAt(*command, 3));
            const std::int64_t vx = readNumber(argumentAt(*command, 2));
            const std::int64_t unit = (flags & kScrollPixelsBit) ? 4 : std::int64_t{s.tileSize} * 4;
            map.startScroll(clampToInt32(vx * unit), clampToInt32(vy * unit), speed);
            waitScroll = (flags & kScrollWaitBit) ? 1 : 0;
            break;
        }
        case ScrollToPlayer: {
            const Game_Player& player = livePlayer();
            const int scale = std::max(1, s.screenScale);
            const std::int64_t tx = playerTarget(player.x, s.screenWidth / scale, system.screenCenterOffsetX, map.width,
                                                 kLimitTilesAcross, map.loopX != 0);
            const std::int64_t ty = playerTarget(player.y, s.screenHeight / scale, system.screenCenterOffsetY,
                                                 map.height, kLimitTilesDown, map.loopY != 0);
            map.startScroll(clampToInt32(tx - map.displayX), clampToInt32(ty - map.displayY), speed);
            waitScroll = (flags & kScrollWaitBit) ? 1 : 0;
            break;
        }
        case ScrollLock: system.scrollLocked = 1; break;
        case ScrollUnlock: system.scrollLocked = 0; break;
        default: break;
    }
    return true;
}
