// The party command: the player and its five followers are party members 1 to 6, present while
// they have a character graphic. It adds, replaces, removes and reorders members by their
// graphic names, and gathers, stops, hides or shows the whole party.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error_report.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "map/game_character.h"
#include "system/event_interpreter.h"
#include "system/system_state.h"
#include "variables/variable_effects.h"

namespace {

// Changes the party by moving graphic names between fixed places: no character is created or
// destroyed, and an empty name marks an empty place. cmdChangeParty first marks the followers for
// new sheets, then checks the member number, prepares the name and applies the operation, handing
// those on the whole party to runWholePartyOperation. Operations that shift names copy them all
// with memberNames first, since each setMemberName overwrites one. The remembered party and the
// followers' visibility are kept in the system state, not in the characters.
constexpr int kMembers = 6;
constexpr std::int32_t kNameFromStringVariable = 0x100;
constexpr std::string_view kBackslashSequence = "\x01\x02\x01";

// Read from bits 0 to 3 of the flag word, so the order of these names is tied to the event data.
enum PartyOperation : std::int32_t { RemoveMember, InsertMember, SetMember, RemoveByGraphic, WholeParty };
// Read from bits 4 to 7 when the operation is WholeParty: flags 0x24 mean Gather.
enum WholePartyOperation : std::int32_t {
    CloseGaps, ClearAll, Gather, StopFollowing, ResumeFollowing, Hide, Show, RememberGraphics, RestoreGraphics,
    FollowersOn, FollowersOff,
};

// Member 1 is the player, 2 to 6 its followers; null for a follower the player lacks.
Game_Character* member(Game_Player& player, int number) {
    if (number == 1) return &player;
    const auto follower = static_cast<std::size_t>(number - 2);
    // The pointer leads into the followers' list and holds only while that list keeps its size.
    return follower < player.followers.size() ? &player.followers[follower] : nullptr;
}

// Returns copies, which later setGraphic calls cannot alter; a lacking follower counts as an empty
// name.
std::array<std::string, kMembers> memberNames(Game_Player& player) {
    std::array<std::string, kMembers> names;
    for (int m = 1; m <= kMembers; ++m)
        if (const Game_Character* c = member(player, m)) names[static_cast<std::size_t>(m - 1)] = c->graphicName;
    return names;
}

void setMemberName(Game_Player& player, int number, std::string_view name) {
    // A name meant for a follower the player lacks is dropped without a report.
    if (Game_Character* c = member(player, number)) c->setGraphic(name);
}

void reportMemberNumber(bool tooLow) {
    if (tooLow) {
        reportVariableError(translateText("キャラ操作エラー：「0」人目以下の値が指定されました"),
                            translateText("この指定は「1」人目以上でなければなりません"), describeRunLocation());
    } else {
        reportVariableError(translateText("キャラ操作エラー：「7」人目以上の値が指定されました"),
                            translateText("この指定は「6」人目以下でなければなりません"), describeRunLocation());
    }
}

void runWholePartyOperation(Game_Player& player, std::int32_t operation) {
    Game_SystemState& system = liveSystemState();
    switch (operation) {
        case CloseGaps: {
            // With A, empty, B, empty, C, empty the loop writes A, B, C to members 1 to 3 and
            // leaves next at 4, so members 4 to 6 are cleared.
            const auto names = memberNames(player);
            int next = 1;
            for (const std::string& name : names)
                if (!name.empty()) setMemberName(player, next++, name);
            if (next == 1) return;
            for (; next <= kMembers; ++next) setMemberName(player, next, "");
            return;
        }
        case ClearAll:
            for (int m = 1; m <= kMembers; ++m) setMemberName(player, m, "");
            return;
        case Gather: player.gatherFollowers(); return;
        case StopFollowing:
            player.followersInStep = 1;
            player.pendingStep = 0;
            return;
        case ResumeFollowing:
            player.followersInStep = 0;
            player.pendingStep = 0;
            return;
        case Hide:
        case Show:
            // The values are fixed: Show gives full opacity even to a member that was half
            // transparent before Hide.
            for (int m = 1; m <= kMembers; ++m)
                if (Game_Character* c = member(player, m)) c->opacity = operation == Hide ? 0 : 255;
            return;
        case RememberGraphics: {
            const auto names = memberNames(player);
            // Stores six entries, empty ones included, so a restore brings gaps back in the same
            // places.
            system.partyNames.assign(names.begin(), names.end());
            return;
        }
        case RestoreGraphics:
            for (int m = 1; m <= kMembers; ++m) {
                const auto entry = static_cast<std::size_t>(m - 1);
                // Entries that were not stored count as empty, so a restore with nothing
                // remembered clears the party.
                setMemberName(player, m, entry < system.partyNames.size() ? system.partyNames[entry] : std::string());
            }
            return;
        case FollowersOn: system.followersVisible = 1; return;
        case FollowersOff: system.followersVisible = 0; return;
        default: return;
    }
}

}  // namespace

bool EventInterpreter::cmdChangeParty() {
    Game_Player& player = livePlayer();
    // Every run makes the followers' sprites build their sheets again with the party's shadow.
    const auto shadow = static_cast<std::uint8_t>(liveSystemState().partySetting & 0xFF);
    for (Game_Character& follower : player.followers) {
        follower.loadedShadowNumber = -1;
        if (!follower.hitRange.empty()) follower.hitRange[0] = shadow;   // an empty list has no byte to set
    }

    const std::int32_t flags = argument(1);
    const std::int32_t operation = flags & 0xF;
    std::int32_t number = 0;
    // Only these operations use a member number, and a bad one ends the command before any graphic
    // changes.
    if (operation == RemoveMember || operation == InsertMember || operation == SetMember) {
        number = readNumber(argument(2));
        if (number < 1 || number >= 7) {
            reportMemberNumber(number < 1);
            return true;
        }
    }
    std::string name;
    if (operation == InsertMember || operation == SetMember || operation == RemoveByGraphic) {
        if (flags & kNameFromStringVariable) {
            name = readString(argument(3));
            // The operand is first taken as the string's reference itself; if that gives the error
            // text, the number it stands for is tried as the reference.
            if (name == "<<ERROR>>") name = readString(readNumber(argument(3)));
        } else {
            name = stringArgument(0);
        }
        foldEverywhere(name, kBackslashSequence, "\\");
        // Runs second, so that neighbouring backslashes left by the step above are folded as well.
        foldEverywhere(name, "\\\\", "\\");
    }

    switch (operation) {
        case RemoveMember: setMemberName(player, number, ""); break;
        case InsertMember: {
            const auto names = memberNames(player);
            // Inserting X at 2 into A, B, C moves C to 4 and B to 3, then X takes place 2. The old
            // sixth name drops out; at number 6 the loop does not run.
            for (int m = kMembers - 1; m >= number; --m) setMemberName(player, m + 1, names[static_cast<std::size_t>(m - 1)]);
            setMemberName(player, number, name);
            break;
        }
        case SetMember: setMemberName(player, number, name); break;
        case RemoveByGraphic:
            // Clears every member with this graphic, not just the first, and leaves the gaps open
            // until CloseGaps is run.
            for (int m = 1; m <= kMembers; ++m)
                if (Game_Character* c = member(player, m); c && c->graphicName == name) c->setGraphic("");
            break;
        case WholeParty: runWholePartyOperation(player, (flags >> 4) & 0xF); break;
        default: break;
    }
    return true;
}
