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
constexpr std::int32_t kPiece = 3000043;
// Changeable-database type 1 (the guest book), record 2, item 0: a text item, made by the
// first read.
constexpr std::int32_t kCellType = 1, kCellRecord = 2;
constexpr std::int32_t kCell = 1101000200;
constexpr std::int32_t kDatabaseForm = 1100000000;
constexpr std::int32_t kSystemString = 9900026;
constexpr std::int32_t kDatabaseAppendText = 0x2 | 0x10;   // the line's own text, +=
constexpr std::int32_t kStringAdd = 0x100;                  // variable operation +=, first operand only

std::int32_t textOf(AppendPath path) {
    switch (path) {
        case AppendPath::DatabaseCommand:
        case AppendPath::VariableOperationCell: return kCell;
        case AppendPath::SystemString: return kSystemString;
        default: return kText;
    }
}

}  // namespace

bool writeAppendLoopGame(const std::filesystem::path& gameFolder, int rounds, AppendPath path) {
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
    const std::int32_t text = textOf(path);
    if (path == AppendPath::VariableOperationCell || path == AppendPath::VariableOperationJoin) list.add(EventCommandCode::StringOperation, {kPiece, 0, 0}, {literal});
    list.add(EventCommandCode::LoopCount, {rounds}).indent(2);
    switch (path) {
        case AppendPath::DatabaseCommand:
            list.add(EventCommandCode::DatabaseOperation, {kCellType, kCellRecord, 0, kDatabaseAppendText, 0},
                     {literal, "", "", ""});
            break;
        case AppendPath::VariableOperationCell:
            list.add(EventCommandCode::VariableOperation,
                     {kDatabaseForm, kPiece, 0, kStringAdd, kCellType, kCellRecord, 0});
            break;
        case AppendPath::VariableOperationJoin:
            list.add(EventCommandCode::VariableOperation, {text, text, kPiece, 0});
            break;
        default: list.add(EventCommandCode::StringOperation, {text, kStringAppend, 0}, {literal}); break;
    }
    list.indent(1).add(EventCommandCode::LoopEnd);
    // The text is written out ten frames after the one that built it.
    list.add(EventCommandCode::Wait, {10});
    list.add(EventCommandCode::StringOperation, {text, kStringSaveFile, 0}, {kAppendedTextFile});
    list.indent(0).add(EventCommandCode::BranchEnd);
    return editSampleMap(gameFolder / "Data", [&](MapData& map) {
        map.events.push_back(parallelMapEvent(static_cast<std::int32_t>(map.events.size()), "Appends", 1, 1, list.build()));
    });
}

}  // namespace support
