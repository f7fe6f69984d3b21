// The extended variable operation: one number about the running game (a character, a map
// cell, the sound, the mouse, the map, the running event, memory, or a picture property)
// combined into a numeric variable by an assignment operator. The character and map-cell
// queries are in interpreter_variables_plus_map.cpp.

#include <algorithm>
#include <array>
#include <cstdint>

#include "events/variables_plus.h"
#include "gamedata/game_settings.h"
#include "kit/platform.h"
#include "kit/sound.h"
#include "map/game_map.h"
#include "picture/picture_list.h"
#include "sound/sound_manager.h"
#include "system/event_interpreter.h"
#include "system/input_state.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "variables/game_variables.h"

namespace {

constexpr std::int64_t kPlusResultLimit = 2000000000;
constexpr std::int64_t kPlusLimitedResult = 999999;

namespace plus_flag {
constexpr std::int32_t Limit = 0x1;
constexpr std::int32_t IndirectTarget = 0x10;
constexpr std::int32_t HalfTiles = 0x20;
}  // namespace plus_flag

enum PlusSourceKind : std::int32_t { FromCharacter = 1, FromPosition = 2, FromGameState = 3, FromPicture = 4 };
enum PlusAssign : std::int32_t { PlusSet, PlusAdd, PlusSub, PlusMul, PlusDiv, PlusMod, PlusMax, PlusMin, PlusAbs };

std::int64_t plusLimited(std::int64_t value, std::int64_t bound = kPlusResultLimit) {
    return std::clamp(value, -bound, bound);
}

// Every operator works in 64 bits, so INT32_MIN / -1 and |INT32_MIN| give a limited number
// instead of trapping or wrapping.
std::int64_t combined(std::int32_t assign, std::int64_t old, std::int64_t v) {
    const std::int64_t divisor = v == 0 ? 1 : v;
    switch (assign) {
        case PlusAdd: return plusLimited(old + v);
        case PlusSub: return plusLimited(old - v);
        case PlusMul: return plusLimited(old * v);
        case PlusDiv: return plusLimited(old / divisor);
        case PlusMod: return old % divisor;
        case PlusMax: return std::max(old, v);
        case PlusMin: return std::min(old, v);
        case PlusAbs: return plusLimited(v < 0 ? -v : v);
        default: return v;
    }
}

// 2 pressed this frame, 1 held, else 0.
std::int32_t mouseButton(const InputState& input, int button) {
    const auto b = static_cast<std::size_t>(button);
    if (input.mousePressed[b]) return 2;
    return input.mouseHeld[b] ? 1 : 0;
}

std::int32_t wrappedInto(std::int64_t value, std::int64_t span) {
    if (span <= 0) return static_cast<std::int32_t>(value);
    return static_cast<std::int32_t>(((value % span) + span) % span);
}

// The smallest id of the map events whose drawn tile lies under the cursor: 0..tile - 1 to
// the right of its drawn position and the lower half of the tile below it (the whole tile for
// a tall event). -1 when none.
std::int32_t mapEventUnderMouse(const InputState& input) {
    const Game_Map& map = liveMap();
    const std::int64_t tile = startupState().tileSize;
    const std::int32_t mx = wrappedInto(std::int64_t{input.mouseX} + map.displayX / 4, map.width * tile);
    const std::int32_t my = wrappedInto(std::int64_t{input.mouseY} + map.displayY / 4, map.height * tile);
    std::int32_t found = -1;
    for (const Game_Event& e : map.events) {
        const std::int64_t dx = mx - std::int64_t{e.realX} / 4, dy = my - std::int64_t{e.realY} / 4;
        const std::int64_t top = e.tallCollision ? 0 : tile / 2;
        if (dx < 0 || dx >= tile || dy < top || dy >= tile) continue;
        if (found == -1 || e.id < found) found = e.id;
    }
    return found;
}

// The innermost interpreter of the main call stack, or null while the main one runs nothing.
const EventInterpreter* innermostMainInterpreter() {
    const EventInterpreter* in = &liveSystemState().mainInterpreter;
    if (in->idle()) return nullptr;
    while (!in->children.empty()) in = &in->children.front();
    return in;
}

// A current sound id of the system database's list, or -1 when it lies among the spare rows
// of sounds played by file name (or no sound plays).
std::int32_t listedSoundId(std::int32_t id, int kind) {
    const std::int32_t base = liveRunState().soundListCounts[static_cast<std::size_t>(kind)];
    return id >= 0 && id < base ? id : -1;
}

std::int32_t bgsLengthMs() {
    const std::int32_t handle = liveSoundManager().channels[kSoundBgs].currentHandle;
    return handle != 0 ? std::max(0, kitGetSoundLength(handle)) : 0;
}

// Query 24's table, by Game.dat byte 17 read as a signed byte. The remainder keeps the byte's
// sign, so a negative byte lies outside the table: it answers 0.
std::int32_t settingTableValue() {
    static constexpr std::array<std::int32_t, 8> kTable = {1, 1, 6, 5, 4, 2, 3, 0};
    const int r = gameSettings().signedByte(17) % 100;
    return r >= 0 && r < static_cast<int>(kTable.size()) ? kTable[static_cast<std::size_t>(r)] : 0;
}

}  // namespace

std::int32_t gameStateQuery(const EventInterpreter& in, std::int32_t query) {
    const Game_Map& map = liveMap();
    const InputState& input = inputState();
    switch (query) {
        case 0: {
            const Game_RunState& run = liveRunState();
            return run.transferPending ? run.transferRequest[0] : map.mapId;
        }
        case 1: return listedSoundId(liveSystemState().currentBgmId, kSoundBgm);
        case 2: return listedSoundId(liveSystemState().currentBgsId, kSoundBgs);
        case 3: return liveSoundManager().musicPositionMs(kSoundBgm);
        case 4: return liveSoundManager().musicPositionMs(kSoundBgs);
        case 5: return liveSoundManager().musicLengthMs();
        case 6: return bgsLengthMs();
        case 7: return mouseButton(input, kMouseLeft);
        case 8: return mouseButton(input, kMouseRight);
        case 9: return mouseButton(input, kMouseMiddle);
        case 10: return input.wheel;
        case 11: return input.mouseDeltaX;
        case 12: return input.mouseDeltaY;
        case 13: return mapEventUnderMouse(input);
        case 14: return in.mapEventId;
        case 15: return map.width;
        case 16: return map.height;
        case 17: return in.commonEventId;
        case 18: {
            const EventInterpreter* inner = innermostMainInterpreter();
            if (!inner) return -1;
            return inner->commonEventId >= 0 ? inner->commonEventId + 500000 : inner->mapEventId;
        }
        case 19: {
            const EventInterpreter* inner = innermostMainInterpreter();
            return inner && (inner->commonEventId >= 0 || inner->mapEventId >= 0) ? inner->pc : -1;
        }
        case 20: return input.mouseX;
        case 21: return input.mouseY;
        case 22: return static_cast<std::int32_t>(memoryFigures().processResident >> 20);
        case 23: return static_cast<std::int32_t>(memoryFigures().availablePhysical >> 20);
        case 24: return settingTableValue();
        case 25: return map.data.header.tilesetId;
        case 26: return static_cast<std::int32_t>(map.events.size());
        default: return 0;
    }
}

std::int32_t pictureQuery(std::int32_t number, std::int32_t kind) {
    const std::int32_t missing = kind == 9 ? 0 : -1;
    Game_PictureList& list = livePictureList();
    if (list.pictures.empty()) return missing;
    const std::int32_t last = static_cast<std::int32_t>(list.pictures.size()) - 1;
    Game_Picture& picture = list.pictures[static_cast<std::size_t>(std::min(findPictureIndex(number), last))];
    return picture.number == number ? picture.queryProperty(kind) : missing;
}

bool EventInterpreter::quickVariableOperationPlus(const EventCommand& line, Game_Variables& store) const {
    const std::vector<std::int32_t>& a = line.arguments;
    if (a.size() < 5) return false;
    const std::int32_t flags = a[2];
    std::int32_t* target = store.normalVariable(a[1]);
    if ((flags & plus_flag::IndirectTarget) || !target) return false;
    const std::int32_t kind = (flags >> 12) & 0x0F;
    std::int32_t v = 0;
    if (kind == FromCharacter) {
        std::int32_t which = 0;
        if (!store.literalOrNormal(a[3], which)) return false;
        v = characterQuery(characterByNumber(which), a[4]);
    } else if (kind == FromPosition) {
        const bool halfTiles = (flags & plus_flag::HalfTiles) != 0;
        std::int32_t x = 0, y = 0;
        // A cell outside the map may bring the test-play warning, which names the line.
        if (!store.literalOrNormal(a[3], x) || !store.literalOrNormal(a[4], y) || cellOutsideMap(x, y, halfTiles))
            return false;
        v = cellQuery(x, y, halfTiles, (flags >> 16) & 0xFF);
    } else {
        return false;
    }
    store.mapOverride = -1;
    liveMap().needsRefresh = 1;
    const std::int32_t assign = (flags >> 8) & 0x0F;
    if (assign > PlusAbs) return true;
    std::int64_t result = combined(assign, *target, v);
    if (flags & plus_flag::Limit) result = plusLimited(result, kPlusLimitedResult);
    *target = static_cast<std::int32_t>(result);
    return true;
}

void EventInterpreter::cmdVariableOperationPlus() {
    const std::int32_t flags = argument(2);
    VariableId target = argument(1);
    if (flags & plus_flag::IndirectTarget) {
        const std::int32_t v = readNumber(target);
        target = v >= kVarLiteralLimit ? v : kVarNumberSet + v;
    }
    const std::int64_t old = readNumber(target);
    const std::int32_t kind = (flags >> 12) & 0x0F;
    std::int32_t v = 0;
    switch (kind) {
        case FromCharacter: v = characterQuery(findCharacter(argument(3)), argument(4)); break;
        case FromPosition: {
            const bool halfTiles = (flags & plus_flag::HalfTiles) != 0;
            v = positionQuery(readNumber(argument(3)), readNumber(argument(4)), halfTiles, (flags >> 16) & 0xFF);
            break;
        }
        case FromGameState: v = gameStateQuery(*this, argument(3)); break;
        case FromPicture: v = pictureQuery(readNumber(argument(3)), argument(4)); break;
        default: return;   // no source: nothing stored, nothing refreshed
    }
    liveMap().needsRefresh = 1;
    const std::int32_t assign = (flags >> 8) & 0x0F;
    if (assign > PlusAbs) return;
    std::int64_t result = combined(assign, old, v);
    if (flags & plus_flag::Limit) result = plusLimited(result, kPlusLimitedResult);
    writeNumber(target, static_cast<std::int32_t>(result));
}
