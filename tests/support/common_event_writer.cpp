/*
 * Serialises common event records into a byte body, then wraps it as a data file with a header and
 * checksum, or puts it behind a bare magic number as an export. Both ways go through
 * writeCommonEventRecord, which writes the head and then as many blocks as the end tag allows. One
 * UTF-8 flag drives the text conversion as well as the header flag or magic, so the texts and the
 * announced encoding agree.
 */
#include "support/common_event_writer.h"

#include "support/event_command_writer.h"

namespace support {

namespace {

void writeTexts(DataBodyWriter& out, const std::vector<std::string>& texts, bool utf8) {
    out.i32(static_cast<std::int32_t>(texts.size()));
    for (const std::string& text : texts) out.string(storedText(text, utf8));
}

void writeNumbers(DataBodyWriter& out, const std::vector<std::int32_t>& numbers) {
    out.i32(static_cast<std::int32_t>(numbers.size()));
    for (std::int32_t number : numbers) out.i32(number);
}

void writeHead(DataBodyWriter& out, const CommonEventData& record, bool utf8) {
    out.u8(0x8A).i32(record.id).u8(record.trigger).i32(record.conditionVariable).i32(record.conditionValue);
    out.u8(record.settingByte1).u8(record.settingByte2).string(storedText(record.name, utf8));
    out.i32(static_cast<std::int32_t>(record.commands.size()));
    for (const EventCommand& command : record.commands) writeEventCommand(out, command, utf8);
    out.i32(static_cast<std::int32_t>(record.extraBytes.size()));
    for (std::uint8_t b : record.extraBytes) out.u8(b);
    // The memo exists only behind a non-empty extra byte list: with a count of 0 the record goes
    // straight on to its tag, and a memo set in the record is not written.
    if (!record.extraBytes.empty()) out.string(storedText(record.memo, utf8));
}

// Each list is led by its own count, and nested lists by an outer count first: a text list {"一",
// "二"} is stored as 2 and two strings, an empty one as just 0.
void writeBlockA(DataBodyWriter& out, const CommonEventData& record, bool utf8) {
    writeTexts(out, record.blockTexts, utf8);
    out.i32(static_cast<std::int32_t>(record.blockBytes.size()));
    for (std::uint8_t b : record.blockBytes) out.u8(b);
    out.i32(static_cast<std::int32_t>(record.blockTextLists.size()));
    for (const auto& list : record.blockTextLists) writeTexts(out, list, utf8);
    out.i32(static_cast<std::int32_t>(record.blockNumberLists.size()));
    for (const auto& list : record.blockNumberLists) writeNumbers(out, list);
    writeNumbers(out, record.blockNumbers);
}

}  // namespace

// Each tag after the head tells whether another block follows, and the last tag is repeated to
// close the record. With endTag 0x90 the order is head, 0x90, block A, 0x90, slot value and texts,
// 0x90; with 0x8F it is head, 0x8F, block A, 0x8F. Values below 0x8E act as 0x8E, and values above
// 0x92 act as 0x92.
void writeCommonEventRecord(DataBodyWriter& out, const CommonEventData& record, std::uint8_t endTag, bool utf8File) {
    writeHead(out, record, utf8File);
    if (endTag <= 0x8E) {
        out.u8(0x8E);
        return;
    }
    out.u8(endTag == 0x8F ? 0x8F : 0x90);
    writeBlockA(out, record, utf8File);
    if (endTag == 0x8F) {
        out.u8(0x8F);
        return;
    }
    out.u8(0x90);
    out.i32(record.slotTextsValue);
    // No count precedes these texts, unlike the lists of block A, so a reader has to know their
    // number beforehand.
    for (const std::string& text : record.slotTexts) out.string(storedText(text, utf8File));
    out.u8(endTag == 0x90 ? 0x90 : 0x91);
    if (endTag == 0x90) return;
    out.string(storedText(record.noteText, utf8File));
    out.u8(endTag == 0x91 ? 0x91 : 0x92);
    if (endTag == 0x91) return;
    out.string(storedText(record.resultText, utf8File)).i32(record.resultSlot).u8(0x92);
}

std::vector<std::uint8_t> writeCommonEventFile(const std::vector<CommonEventData>& records,
                                               const CommonEventFileOptions& options) {
    DataBodyWriter body;
    body.u8(options.version).i32(static_cast<std::int32_t>(records.size()));
    for (const CommonEventData& record : records) writeCommonEventRecord(body, record, options.endTag, options.utf8);
    body.u8(options.endByte);
    // The braces fill DataFileOptions by position: kind, scrambled, seeds, utf8. Reordering its
    // fields would change what is passed here.
    return writeDataFile({DataFileKind::CommonEvent, options.scrambled, options.seeds, options.utf8}, body.data());
}

std::vector<std::uint8_t> writeCommonEventExport(const std::vector<CommonEventData>& records, bool utf8,
                                                 std::uint8_t endTag) {
    DataBodyWriter out;
    out.i32(static_cast<std::int32_t>(utf8 ? kCommonExportMagicUtf8 : kCommonExportMagicLegacy));
    out.i32(static_cast<std::int32_t>(records.size()));
    for (const CommonEventData& record : records) writeCommonEventRecord(out, record, endTag, utf8);
    return out.data();
}

CommonEventData sampleCommonEvent(int index, int commandCount) {
    CommonEventData record;
    record.id = index;
    record.name = "コモン" + std::to_string(index);
    record.trigger = 0x21;
    record.conditionVariable = 2000000 + index;
    record.conditionValue = index * 2;
    record.settingByte1 = 1;
    record.settingByte2 = 2;
    record.commands.clear();
    // The condition leaves room for the end line: commandCount 4 gives codes 121, 122, 123 at
    // indents 0, 1, 2 and then the end. Counts of 0 and 1 both give the end line alone.
    for (int c = 0; c + 1 < commandCount; ++c)
        record.commands.push_back(makeCommand(121 + c % 5, {1000000 + c, c, 0}, {"文字列" + std::to_string(c)},
                                              static_cast<std::uint8_t>(c % 3)));
    record.commands.push_back(makeCommand(kEndOfListCode));
    record.extraBytes = {1, 2};
    record.memo = "メモ";
    record.blockTexts[0] = "引数";
    record.blockBytes = {5, 6, 7};
    record.blockTextLists[1] = {"一", "二"};
    record.blockNumberLists[2] = {10, 20, 30};
    record.blockNumbers = {1, 2, 3, 4, 5, 6};
    record.slotTextsValue = 7;
    record.slotTexts[99] = "最後";
    record.noteText = "注記";
    record.resultText = "戻り値";
    record.resultSlot = 12;
    return record;
}

}  // namespace support
