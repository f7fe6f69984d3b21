/*
 * Builds five action-key map events that save, load, read single values from a save, keep a count
 * in a shared file and add coins. Each is a short command list that actionEvent wraps into a
 * one-trigger page, and addSaveEvents appends them all to the map.
 */
#include "support/sample_game_save.h"

#include <string>

#include "support/event_command_writer.h"

namespace support {

namespace {

constexpr int kSaveShowMessage = 101;
constexpr int kVariableOperation = 121;
constexpr int kStringOperation = 122;
constexpr int kSaveLoad = 220;
constexpr int kReadSaveData = 221;
constexpr int kWriteSaveData = 222;
constexpr int kVarSystem = 9000000;
constexpr int kPlayTimeSystemVariable = kVarSystem + 29;
constexpr int kSharedFileString = 3000005;
// Both operands literal, "+=", "+": target += args[2] + args[3].
constexpr int kAddLiterals = 0x4 | 0x8 | 0x100;

// Fills the first page a new MapEventData already has. The end-of-list command is added here, so
// callers leave it out, and the count is taken afterwards to include it.
MapEventData actionEvent(int id, const std::string& name, int x, int y, std::vector<EventCommand> commands) {
    MapEventData event;
    event.id = id;
    event.name = name;
    event.x = x;
    event.y = y;
    EventPageData& page = event.pages.front();
    page.trigger = 0;   // the action key
    commands.push_back(makeCommand(0));
    page.commands = std::move(commands);
    page.commandCount = static_cast<std::int32_t>(page.commands.size());
    return event;
}

}  // namespace

void addSaveEvents(MapData& map) {
    map.events.push_back(actionEvent(kSavePointEvent, "Save point", 4, 8, {makeCommand(kSaveLoad, {0, 1})}));
    map.events.push_back(actionEvent(kLoadCrystalEvent, "Load crystal", 15, 8, {makeCommand(kSaveLoad, {1, 1})}));
    // Copies two values out of slot 1 into the board's variables without loading the save, then
    // prints them.
    map.events.push_back(actionEvent(
        kNoticeBoardEvent, "Notice board", 9, 5,
        {makeCommand(kReadSaveData, {kBoardTimeVariable, 1, kPlayTimeSystemVariable}),
         makeCommand(kReadSaveData, {kBoardCoinsVariable, 1, kCoinsVariable}),
         makeCommand(kSaveShowMessage, {}, {"Slot 1: \\v[10] seconds, \\v[11] coins"})}));
    // The file name must be set first, since the read and the write both take it from that string.
    // Reading before the += makes the count go on from the file: a stored 4 becomes 5 and is
    // written back.
    map.events.push_back(actionEvent(
        kGuestBookEvent, "Guest book", 11, 8,
        {makeCommand(kStringOperation, {kSharedFileString, 0, 0}, {"Save/Shared.sav"}),
         makeCommand(kReadSaveData, {kVisitsVariable, kSharedFileString, kVisitsVariable}),
         makeCommand(kVariableOperation, {kVisitsVariable, 1, 0, kAddLiterals}),
         makeCommand(kWriteSaveData, {kVisitsVariable, kSharedFileString, kVisitsVariable}),
         makeCommand(kSaveShowMessage, {}, {"Visits: \\v[12]"})}));
    map.events.push_back(actionEvent(kCoinEvent, "Coin", 6, 8,
                                     {makeCommand(kVariableOperation, {kCoinsVariable, 1, 0, kAddLiterals})}));
    // Taken from the whole list, so events that were on the map before are counted too.
    map.header.eventCount = static_cast<std::int32_t>(map.events.size());
}

}  // namespace support
