#include "support/append_loop_game.h"

#include <string>

#include "events/event_command_code.h"
#include "support/command_list_builder.h"
#include "support/headless_player.h"
#include "support/sample_game.h"
#include "support/sample_game_events.h"

namespace support {

namespace {

constexpr std::int32_t kDoneOnce = 2000061;
constexpr std::int32_t kText = 3000042;

}  // namespace

bool writeAppendLoopGame(const std::filesystem::path& gameFolder, int rounds) {
    writeSampleGame(gameFolder / "Data");
    // Letters only: no text code, and the file is written without line ends to convert.
    std::string literal;
    while (literal.size() < kAppendedLiteralBytes) literal += "abcdefghijklmnopqrstuvwxyz";
    literal.resize(kAppendedLiteralBytes);
    CommandListBuilder list;
    list.add(EventCommandCode::NumberCondition, {1, kDoneOnce, 0, kConditionEqualsLiteral}).add(EventCommandCode::CaseLabel, {1}).indent(1);
    list.add(EventCommandCode::VariableOperation, {kDoneOnce, 1, 0, kLiteralOperands});
    // A key an input script holds from the first frame is down by then.
    list.add(EventCommandCode::Wait, {kAppendLoopStartFrame});
    list.add(EventCommandCode::LoopCount, {rounds}).indent(2);
    list.add(EventCommandCode::StringOperation, {kText, kStringAppend, 0}, {literal});
    list.indent(1).add(EventCommandCode::LoopEnd);
    // The text is written out ten frames after the one that built it.
    list.add(EventCommandCode::Wait, {10});
    list.add(EventCommandCode::StringOperation, {kText, kStringSaveFile, 0}, {kAppendedTextFile});
    list.indent(0).add(EventCommandCode::BranchEnd);
    return editSampleMap(gameFolder / "Data", [&](MapData& map) {
        map.events.push_back(parallelMapEvent(static_cast<std::int32_t>(map.events.size()), "Appends", 1, 1, list.build()));
    });
}

}  // namespace support
