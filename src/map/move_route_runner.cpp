// The move-route runners: the general one for commanded (forced) routes and the player's own
// route, and the one for a map event's own page route, whose moves check touches on the way.
// Movement steps hold their place until the character has moved (unless the route skips
// blocked steps), facing steps end the call, and the other steps run on in the same call.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/error_report.h"
#include "catalogue/translate.h"
#include "gamedata/database_load.h"
#include "gamedata/game_settings.h"
#include "gamedata/variable_id.h"
#include "map/game_character.h"
#include "map/game_event.h"
#include "map/game_map.h"
#include "sound/sound_manager.h"
#include "system/event_interpreter.h"
#include "system/game_random.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "variables/variable_effects.h"

namespace {

constexpr std::uint8_t kRepeatBit = 0x1;
constexpr std::uint8_t kSkipBlockedBit = 0x2;
constexpr int kRouteInputDirectionsSetting = 2;
constexpr std::int32_t kRouteGraphicType = 8;     // system database: graphics a route can set
constexpr int kPatternStepsVersion = 305;         // later data also show the new rest column
constexpr std::int32_t kSoundEffectKind = 2;

enum class StepGroup { Move, Facing, Setting };

// The group decides how runRoute goes on after the step. Codes 53 and 54 are movements although
// they lie among the settings, so they are listed singly. A code above 54 that nothing handles
// counts as Setting, so the route passes over it in the same call instead of stalling on it.
StepGroup groupOf(std::int32_t code) {
    if (code <= 7 || (code >= 16 && code <= 21) || code == 53 || code == 54) return StepGroup::Move;
    if ((code >= 8 && code <= 15) || (code >= 22 && code <= 27)) return StepGroup::Facing;
    return StepGroup::Setting;
}

// An operand below kVarLiteralLimit is the number itself; from there on it names a variable, read
// through the interpreter's hook, or 0 while no hook is set.
std::int32_t value(std::int32_t operand) {
    if (operand < kVarLiteralLimit) return operand;
    const auto& get = interpreterServices().getNumber;
    return get ? get(operand, -1) : 0;
}

// Takes 64 bits so that the sum made by code 55 reaches the clamp without overflowing: 2147483647
// plus 1 is stored as 2147483647. The map refresh is requested even when no hook is set.
void setVariable(std::int32_t id, std::int64_t v) {
    const auto& set = interpreterServices().setNumber;
    const auto clamped = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    if (set) set(id, clamped, -1);
    liveMap().needsRefresh = 1;
}

void reportRouteError(const char* message) {
    reportVariableError(translateText(message), describeRunLocation(), "");
}

// An id computed from a character's id; one past int32 names nothing the store holds, and the
// store reports it as it reports any missing variable.
std::int32_t ownedId(std::int64_t base, std::int32_t characterId, std::int32_t operand) {
    // The character's id picks a block of ten variables and the operand's last digit the one
    // within it: character 12 with an operand ending in 3 gives base + 123. The sum is made in 64
    // bits so that a huge id cannot wrap round to some other variable.
    const std::int64_t id = base + std::int64_t{characterId} * 10 + operand % 10;
    return id > std::numeric_limits<std::int32_t>::max() || id < std::numeric_limits<std::int32_t>::min()
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(id);
}

// The step's arguments for this run: "this event" variables become the character's own.
std::vector<std::int32_t> resolveArguments(const Game_Character& c, const std::vector<std::int32_t>& arguments) {
    // Works on a copy: the stored step keeps its "this event" form and is resolved afresh for
    // whichever character runs it.
    std::vector<std::int32_t> out(arguments);
    for (std::int32_t& v : out) {
        if (v >= kVarThisMapSelf && v < kVarThisMapSelf + 100000) {
            if (c.isPlayer || c.isFollower) {
                reportRouteError("[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。");
                // The refused argument becomes 0 and the step itself still runs.
                v = 0;
            } else {
                v = ownedId(kVarMapSelf, c.id, v);
            }
        } else if (v >= kVarThisEventInfo && v < kVarThisEventInfo + 10000) {
            // Unlike the self variables above, these are open to the player and followers too,
            // under their own id.
            v = ownedId(kVarMapEventInfo, c.id, v);
        }
        if (v >= kVarThisCommonSelf && v < kVarThisCommonSelf + 100000) {
            reportRouteError("[動作指定]ではコモンセルフ変数を利用できません。");
            v = 0;
        }
    }
    return out;
}

void faceRandomly(Game_Character& c) {
    static constexpr std::int32_t kEight[8] = {DirUp, DirRight, DirLeft, DirDown, DirDownLeft, DirDownRight, DirUpLeft, DirUpRight};
    // Both returns come before the draw, so a step that cannot turn the character uses up no
    // random number.
    if (c.directionFix) return;
    const int mode = gameSettings().byte(kRouteInputDirectionsSetting);
    if (mode != 8 && mode != 4) return;
    // The table lists the four straight directions first and the diagonals after them, so one
    // table serves both settings. A draw of 13 gives index 5 (DirDownRight) with eight directions
    // and index 1 (DirRight) with four.
    c.face(kEight[gameRandom(kRandomNext) & (mode == 8 ? 7 : 3)]);
}

// The resting column is stored for any data version, but the column shown at this moment changes
// only for data later than kPatternStepsVersion.
void setRestPattern(Game_Character& c, std::int16_t column) {
    c.originalPattern = column;
    if (startupState().gameDataVersion > kPatternStepsVersion) c.pattern = column;
}

// The moves of codes 0 to 7, 16, 17 and 19 that an event's own route takes with touch checks.
bool takeTouchingMove(Game_Event& e, std::int32_t code) {
    // A false result hands the code back to takeStep. The movements left out here (18, 20, 21, 53
    // and 54) therefore use the same character calls on an event's own route as on a commanded
    // one.
    switch (code) {
        case 0: e.moveDownWithTouch(true); return true;
        case 1: e.moveLeftWithTouch(true); return true;
        case 2: e.moveRightWithTouch(true); return true;
        case 3: e.moveUpWithTouch(true); return true;
        case 4: e.moveDownLeftWithTouch(true); return true;
        case 5: e.moveDownRightWithTouch(true); return true;
        case 6: e.moveUpLeftWithTouch(true); return true;
        case 7: e.moveUpRightWithTouch(true); return true;
        case 16: e.moveRandomWithTouch(); return true;
        case 17: e.moveTowardPlayerWithTouch(); return true;
        case 19: e.moveForwardWithTouch(); return true;
        default: return false;
    }
}

// Arguments the step does not have read as 0, so a short argument list is never read past its end.
// Operands that may name a variable go through value(); the others are used as they stand.
void takeStep(Game_Character& c, Game_Event* touching, std::int32_t code, const std::vector<std::int32_t>& args) {
    const std::int32_t a0 = args.empty() ? 0 : args[0];
    const std::int32_t a1 = args.size() < 2 ? 0 : args[1];
    // touching is null for the general runner, which then goes straight to the plain moves below.
    if (touching && takeTouchingMove(*touching, code)) return;
    switch (code) {
        case 0: c.moveDown(true); break;
        case 1: c.moveLeft(true); break;
        case 2: c.moveRight(true); break;
        case 3: c.moveUp(true); break;
        case 4: c.moveDownLeft(true); break;
        case 5: c.moveDownRight(true); break;
        case 6: c.moveUpLeft(true); break;
        case 7: c.moveUpRight(true); break;
        case 8: c.face(DirDown); break;
        case 9: c.face(DirLeft); break;
        case 10: c.face(DirRight); break;
        case 11: c.face(DirUp); break;
        case 12: c.face(DirDownLeft); break;
        case 13: c.face(DirDownRight); break;
        case 14: c.face(DirUpLeft); break;
        case 15: c.face(DirUpRight); break;
        case 16: c.moveRandom(); break;
        case 17: c.moveTowardPlayer(); break;
        case 18: c.moveAwayFromPlayer(); break;
        case 19: c.moveInDirection(c.direction, false); break;
        case 20: c.moveBackward(); break;
        case 21: c.jump(value(a0), value(a1)); break;
        case 22: c.turnRight(); break;
        case 23: c.turnLeft(); break;
        case 24:
            if (gameRandom(kRandomNext) % 2 == 0) c.turnRight();
            else c.turnLeft();
            break;
        case 25: faceRandomly(c); break;
        case 26: c.turnTowardPlayer(); break;
        case 27: c.turnAwayFromPlayer(); break;
        // The first argument is the id to write to, so it is passed on unread; only the second is
        // turned into a number.
        case 28: setVariable(a0, value(a1)); break;
        case 29: c.moveSpeed = static_cast<std::int16_t>(a0); break;
        case 30: c.moveFrequency = static_cast<std::int16_t>(a0); break;
        case 31: c.animSpeed = static_cast<std::int16_t>(a0); break;
        case 32: c.stepAnime = 1; break;
        case 33: c.stepAnime = 0; break;
        case 34: c.walkAnime = 1; break;
        case 35: c.walkAnime = 0; break;
        case 36: c.directionFix = 1; break;
        case 37: c.directionFix = 0; break;
        case 38: c.through = 1; break;
        case 39: c.through = 0; break;
        case 40: c.drawAbove = 1; break;
        case 41: c.drawAbove = 0; break;
        case 44: c.setGraphic(SystemDatabase.getString(kRouteGraphicType, value(a0), 0)); break;
        // The clamp has to come before the narrowing: 70000 cut to 16 bits would turn into 4464
        // instead of 255.
        case 45: c.opacity = static_cast<std::int16_t>(std::clamp(value(a0), 0, 255)); break;
        case 46: liveSoundManager().play(kSoundEffectKind, value(a0), 1, 0, -1); break;
        // A positive wait stops runRoute at its next pass, when routeStep already points past this
        // step. With 0 or less the following steps run on in the same call.
        case 47: c.routeWait = value(a0); break;
        case 48: c.stepSize = 1; break;
        case 49: c.stepSize = 2; break;
        case 50: setRestPattern(c, 0); break;
        case 51: setRestPattern(c, 1); break;
        case 52: setRestPattern(c, 2); break;
        case 53: c.moveTowardTarget(true, value(a0)); break;
        case 54: c.moveTowardTarget(false, value(a0), value(a1)); break;
        // The first argument serves twice, as the target id and, through value(), as the number it
        // holds now: a variable holding 7 with a second argument of 5 ends up at 12. One side is
        // widened first so that the addition is done in 64 bits.
        case 55: setVariable(a0, std::int64_t{value(a1)} + value(a0)); break;
        case 56: setRestPattern(c, 3); break;
        case 57: setRestPattern(c, 4); break;
        case 58: c.height = value(a0); break;
        default: break;   // 42, 43 and unknown codes do nothing
    }
}

// The end of the route: a repeating route starts again; a commanded one gives the character
// its own route back where it left it.
void endRoute(Game_Character& c) {
    // Only the index is reset here, and runRoute returns straight afterwards, so the next round
    // begins with the next call. This keeps an empty repeating route, or one made of settings
    // alone, from looping forever inside one call.
    if (c.route.routeFlags & kRepeatBit) {
        c.routeStep = 0;
        return;
    }
    if (c.forcedRoute) {
        c.forcedRoute = 0;
        // The saved route must be copied back before its command list is emptied below.
        c.route = c.savedRoute;
        c.routeStep = c.savedRouteStep;
        c.savedRoute.commands.clear();
    }
    c.stopCount = 0;
}

// One call runs any number of setting steps but at most one movement or facing step. Each pass
// resolves the arguments, carries out the step and only then decides from the character's state
// whether the index moves on.
void runRoute(Game_Character& c, Game_Event* touching) {
    // An event's own route waits until the character stands still; the general runner does so only
    // while sysVar50 is 0, and otherwise takes steps during a movement as well.
    const bool waitsForStill = touching || liveSystemState().sysVar50 == 0;
    if (waitsForStill && (c.jumpCount > 0 || c.isMoving())) return;
    if (c.routeStep < 0) c.routeStep = 0;   // a damaged save's index starts the route again
    // An index equal to the number of commands is let through on purpose, because that is how the
    // loop reaches endRoute. Only an index beyond that is turned away.
    if (static_cast<std::size_t>(c.routeStep) > c.route.commands.size() || c.routeWait > 0) return;
    for (;;) {
        // Checked again on each pass, since the step just taken may have set a wait.
        if (c.routeWait > 0) return;
        const std::size_t count = c.route.commands.size();
        const auto index = static_cast<std::size_t>(c.routeStep);
        if (index >= count) {
            endRoute(c);
            return;
        }
        // The code and the resolved arguments are copied out before the step runs, and the
        // reference is not used after it.
        const MoveCommand& step = c.route.commands[index];
        const std::int32_t code = step.code;
        const std::vector<std::int32_t> args = resolveArguments(c, step.arguments);
        takeStep(c, touching, code, args);
        switch (groupOf(code)) {
            case StepGroup::Move: {
                // A move counts as blocked when the character neither moves nor jumps afterwards.
                // The index then stays, so the next call tries the same step again, unless the
                // skip bit lets the route go on.
                const bool blocked = !c.isMoving() && c.jumpCount <= 0;
                if (!blocked || (c.route.routeFlags & kSkipBlockedBit)) ++c.routeStep;
                return;
            }
            case StepGroup::Facing: ++c.routeStep; return;
            // This break leaves only the switch, so the loop carries on with the next step.
            case StepGroup::Setting: ++c.routeStep; break;
        }
    }
}

}  // namespace

void Game_Character::runMoveRoute() { runRoute(*this, nullptr); }

void Game_Event::runCustomRoute() { runRoute(*this, this); }
