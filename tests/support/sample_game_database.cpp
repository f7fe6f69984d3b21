/*
 * Sets up the guest book type and the event that fills it in. The commands find the type by name
 * and keep the innkeeper in record 0, while each visit's new record goes in at position 1. The
 * count passes from the visit to the message through one variable.
 */
#include "support/sample_game_database.h"

#include "support/event_command_writer.h"

namespace support {

namespace {

constexpr int kShowMessage = 101;
constexpr int kDatabaseOperation = 250;
constexpr int kDatabaseCsv = 251;
constexpr int kInsertRemove = 252;
constexpr int kTypeByName = 1 << 16, kRecordByName = 1 << 17, kItemByName = 1 << 18;
constexpr int kTextSource = 2;
constexpr int kRead = 1 << 12;
constexpr const char* kBook = "Guest book";

}  // namespace

void addGuestBookType(std::vector<SampleType>& changeableTypes) {
    SampleType book = sampleType(kBook, {2000, 1000}, 1);
    book.def.itemNames = {"Guest", "Visits"};
    book.def.recordNames = {"Innkeeper"};
    book.table.records[0].strings = {"Innkeeper"};
    book.table.records[0].numbers = {0};
    changeableTypes.push_back(std::move(book));
}

// The order carries the data: the new record must exist before a name is written to it, the count
// is read before it is stored, and the CSV comes last so that it holds both. The four strings of a
// command are the value or file name, then the type, record and item names.
std::vector<EventCommand> sampleGuestBookVisitCommands() {
    return {
        // A blank record after the innkeeper's, in the player's name.
        makeCommand(kInsertRemove, {0, 1, 0, kTypeByName, 1}, {"", kBook, "", ""}),
        makeCommand(kDatabaseOperation, {0, 1, 0, kTypeByName | kItemByName | kTextSource, 0},
                    {"Hero", kBook, "", "Guest"}),
        // The names in the book, noted in the innkeeper's own record.
        makeCommand(kDatabaseOperation, {0, -1, 0, kTypeByName | kRead, kGuestCountVariable}, {"", kBook, "", ""}),
        makeCommand(kDatabaseOperation, {0, 0, 0, kTypeByName | kRecordByName | kItemByName, kGuestCountVariable},
                    {"", kBook, "Innkeeper", "Visits"}),
        makeCommand(kDatabaseCsv, {0, 0, 0, kTypeByName | 1 << 12, 9999}, {"GuestBook.csv", kBook, "", ""}),
    };
}

std::vector<EventCommand> sampleInnkeeperCommands() {
    std::vector<EventCommand> commands = sampleGuestBookVisitCommands();
    // The 94 is kGuestCountVariable without its 2000000 base, so the two must change together.
    commands.push_back(makeCommand(kShowMessage, {}, {"Names in the book: \\v[94]"}));
    // The visit list carries no closing command, which lets the message be appended to it first.
    commands.push_back(makeCommand(0));
    return commands;
}

void addInnkeeperEvent(MapData& map) {
    MapEventData event;
    event.id = static_cast<std::int32_t>(map.events.size());
    event.name = "Innkeeper";
    event.x = 13;
    event.y = 6;
    EventPageData& page = event.pages.front();
    page.trigger = 0;   // the action key
    page.commands = sampleInnkeeperCommands();
    page.commandCount = static_cast<std::int32_t>(page.commands.size());
    map.events.push_back(std::move(event));
    map.header.eventCount = static_cast<std::int32_t>(map.events.size());
}

}  // namespace support
