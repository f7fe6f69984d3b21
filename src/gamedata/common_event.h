#pragma once
// Common events: the game's shared, numbered scripts with their start trigger, read from
// BasicData/CommonEvent.dat at every start and return to the title, and from ".common" export
// files that an event command adds to the list.
//
// A record: tag (non-zero), id, trigger, condition variable and value, two setting bytes,
// name, command count (at least 1) and commands, int32 n and n extra bytes, the memo when n is
// 1 or more, then tag T1. Later editor versions append blocks, each announced by the tag
// before it: 0x8E ends after the head, 0x8F after block A (text, byte, list and number
// tables), 0x90 after block B (100 slot texts), 0x91 after block C (a note text), 0x92 after
// block D (result text and slot). A zero tag is damage; an unknown one draws the newer-data
// warning and ends the record (after T1, block A is still read).
//
// CommonEvent.dat: 10-byte header, version byte 0x8F/0x90/0xC9, int32 record count, the
// records, end byte 0x8F/0x90. An export file: uint32 magic (0x030C386C legacy texts,
// 0x030C386D UTF-8), int32 count n, n records; no header scheme, never scrambled.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/event_command.h"

class DataFileStream;

enum class CommonEventTrigger : std::uint8_t { CallOnly = 0, Auto = 1, Parallel = 2, ParallelAlways = 3 };

inline constexpr std::uint32_t kCommonExportMagicLegacy = 0x030C386C;
inline constexpr std::uint32_t kCommonExportMagicUtf8 = 0x030C386D;
inline constexpr int kCommonEventSlotCount = 100;

struct CommonEventData {
    std::int32_t id = 0;  // always its index in the list
    std::string name;
    std::u16string nameWide;
    // Low 4 bits CommonEventTrigger; high 4 bits the comparison of the condition (0 >, 1 >=,
    // 2 =, 3 <=, 4 <, 5 !=, 6 all bits of the value set).
    std::uint8_t trigger = 0x20;
    std::int32_t conditionVariable = 2000000;
    std::int32_t conditionValue = 0;
    std::uint8_t settingByte1 = 0;
    std::uint8_t settingByte2 = 0;
    std::vector<EventCommand> commands{1};
    std::vector<std::uint8_t> extraBytes{0};  // the memo is stored only when it is not empty
    std::string memo;
    std::u16string memoWide;
    std::vector<std::string> blockTexts = std::vector<std::string>(11);
    std::vector<std::u16string> blockTextsWide = std::vector<std::u16string>(11);
    std::vector<std::uint8_t> blockBytes = std::vector<std::uint8_t>(10, 0);
    std::vector<std::vector<std::string>> blockTextLists = std::vector<std::vector<std::string>>(10);
    std::vector<std::vector<std::u16string>> blockTextListsWide = std::vector<std::vector<std::u16string>>(10);
    std::vector<std::vector<std::int32_t>> blockNumberLists = std::vector<std::vector<std::int32_t>>(10);
    std::vector<std::int32_t> blockNumbers = std::vector<std::int32_t>(5, 0);
    std::vector<std::string> slotTexts = std::vector<std::string>(kCommonEventSlotCount);
    std::vector<std::u16string> slotTextsWide = std::vector<std::u16string>(kCommonEventSlotCount);
    std::int32_t slotTextsValue = 0;
    std::string noteText;
    std::u16string noteTextWide;
    std::int32_t resultSlot = -1;  // the common self variable (0-99) a call returns, or -1
    std::string resultText;
    std::u16string resultTextWide;

    // Reads one record over this one. False for a zero tag, a command count of 0 or a stream
    // that ran out; what was read before stays. sawUnknownTag is set when a block tag is one
    // this runtime does not know (data from a newer editor).
    bool read(DataFileStream& in, bool* sawUnknownTag = nullptr);

    bool operator==(const CommonEventData&) const = default;
};

using CommonEventList = std::vector<CommonEventData>;

// Makes the program's common-event list at its first use (commonEventList).
CommonEventList& makeCommonEventList();

// The program's common events; one default record at program start. Inline, a test of the
// guard and no call: the event interpreter looks a running common event's list up through it
// at every line that leaves its run loop.
inline CommonEventList& commonEventList() {
    static CommonEventList& list = makeCommonEventList();
    return list;
}

// Appends default records or drops records at the end until the list holds count, then sets
// every record's id to its index.
void resizeCommonEventList(CommonEventList& list, std::int32_t count);

inline constexpr std::string_view kCommonEventFileName = "BasicData/CommonEvent.dat";

// Reads CommonEvent.dat at path (the data folder followed by kCommonEventFileName) into list.
// 1 when read; 0 when the file is missing or damaged (with a message box) or has a wrong
// version or end byte (silently).
int loadCommonEventFile(std::string_view path, CommonEventList& list = commonEventList());
int loadCommonEventBytes(std::vector<std::uint8_t> file, std::string_view path, CommonEventList& list);

// Reads the export file at path into the list from startIndex on (the list grows to hold them,
// new entries in between are default records). The number of records read; -1 when the file
// cannot be opened, its name would leave the game folder, it has no export magic, or any of its
// records fails to read: then the list is left exactly as it was. Shows no message.
std::int32_t loadCommonEventExport(std::string_view path, std::int32_t startIndex, std::int32_t unused = 0,
                                   CommonEventList& list = commonEventList());
std::int32_t loadCommonEventExportBytes(std::vector<std::uint8_t> file, std::int32_t startIndex, CommonEventList& list);
