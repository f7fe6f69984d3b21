// Message and choice commands: they hand a text or a list of choices to the windows through
// the per-run state's requests and make the interpreter wait until the window closes. The
// choice's result comes back as the branch state of the choice line's indent: the chosen line
// + 2, the cancel value, 100 and 101 for the extra keys, 102 for a forced end.

#include <algorithm>

#include "base/file_utilities.h"
#include "gamedata/control_text.h"
#include "system/event_interpreter.h"
#include "system/game_ini.h"
#include "system/run_state.h"
#include "system/system_state.h"
#include "text/text_codes.h"
#include "text/window_requests.h"

namespace {

constexpr std::int32_t kShowChoicesCode = 102;

bool pendingWindowText(const Game_RunState& run) { return !run.messageText.empty() || !run.choiceText.empty(); }

}  // namespace

bool EventInterpreter::cmdShowMessage() {
    Game_RunState& run = liveRunState();
    if (pendingWindowText(run)) return false;
    const EventCommand* line = currentCommand();
    const std::string source = line && !line->strings.empty() ? line->strings[0] : std::string();
    const Game_SystemState& system = liveSystemState();
    TextExpandOptions options;
    options.affixes = true;
    options.prefix = system.systemString26;
    options.suffix = system.systemString27;
    options.atLine = true;
    std::string text = expandTextCodes(source, mapEventId, mapId, commonEventId, false, options);
    if (text.empty()) text.push_back(' ');
    waitMessage = 1;
    messageWaitMode(run) = 1;
    run.messageOwner = this;
    run.messageText = text;
    lastMessageText(run) = text;
    run.messageSubText.clear();
    const PlayerSettings& player = playerSettings();
    if (player.mainTextToClipBoard >= 1 && player.clipBoardUse >= 1) copyTextToClipboard(controlTextToPlain(text));
    closeMessageRequest(run) = 0;
    // Choices right after the message show with it.
    const std::vector<EventCommand>* list = commands();
    const std::size_t next = static_cast<std::size_t>(pc) + 1;
    if (list && pc >= 0 && next < list->size() && !(*list)[next].arguments.empty() &&
        (*list)[next].arguments[0] == kShowChoicesCode) {
        pc += 1;
        choiceValue(run) = 0;
        messageFollowedByChoice(run) = 1;
        closeWithChoice(run) = 0;
        if (!setUpChoices((*list)[next])) messageFollowedByChoice(run) = 0;
    }
    return true;
}

bool EventInterpreter::cmdShowChoices() {
    Game_RunState& run = liveRunState();
    if (pendingWindowText(run)) return false;
    choiceValue(run) = 0;
    messageFollowedByChoice(run) = 0;
    closeWithChoice(run) = 0;
    if (const EventCommand* line = currentCommand()) setUpChoices(*line);
    return true;
}

bool EventInterpreter::setUpChoices(EventCommand line) {
    Game_RunState& run = liveRunState();
    const std::int32_t setting = line.arguments.size() > 1 ? line.arguments[1] : 0;
    choiceCount(run) = setting & 0xF;
    closeChoiceRequest(run) = 0;
    run.choiceStrings.fill(std::string());
    std::string joined;
    bool allEmpty = true;
    for (std::size_t i = 0; i < line.strings.size(); ++i) {
        std::string expanded = expandTextCodes(line.strings[i], mapEventId, mapId, commonEventId);
        if (!expanded.empty()) allEmpty = false;
        joined += expanded + "\n";
        // Only ten lines have a slot; a longer list still shows every line.
        if (i < run.choiceStrings.size()) run.choiceStrings[i] = std::move(expanded);
    }
    waitMessage = 1;
    choiceCancelIndex(run) = ((setting >> 4) & 0xF) - 2;
    choiceExitFlags(run) = (setting >> 8) & 0xF;
    const EventCommand* current = currentCommand();
    const std::int32_t indent = current ? current->indent : line.indent;
    choiceResultIndent(run) = indent;
    run.choiceOwner = this;
    if (!allEmpty) {
        run.choiceText = std::move(joined);
        return true;
    }
    // Nothing to show: the choice settles at once with the cancel value.
    closeChoiceRequest(run) = 1;
    closeMessageRequest(run) = 0;
    run.choiceText.clear();
    branchStates[static_cast<std::size_t>(std::clamp(indent, 0, kBranchLevels - 1))] = choiceCancelIndex(run) + 2;
    waitMessage = 0;
    return false;
}

bool EventInterpreter::cmdCloseChoices() {
    closeChoiceRequest(liveRunState()) = 1;
    return true;
}

bool EventInterpreter::cmdCloseMessage() {
    closeMessageRequest(liveRunState()) = 1;
    return true;
}
