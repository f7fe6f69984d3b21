/*
 * Writes common event records with the support writers, loads the bytes back and compares them
 * with what each record length can carry. The data file loader gives 1 for success and 0 for a
 * refusal; the export importer gives the number of records taken in, or -1 with the list
 * unchanged. Earlier entries of the target list matter, because a block the file does not store
 * may keep the entry's old value.
 */
#include "gamedata/common_event.h"

#include <gtest/gtest.h>

#include "support/common_event_writer.h"
#include "support/event_command_writer.h"

namespace {

// The loader numbers records by position, so the sample for position i must carry id i for the
// round trips to compare equal.
std::vector<CommonEventData> sampleList(int count, int commandsEach = 3) {
    std::vector<CommonEventData> records;
    for (int i = 0; i < count; ++i) records.push_back(support::sampleCommonEvent(i, commandsEach));
    return records;
}

int loadCommonEvents(CommonEventList& list, const std::vector<std::uint8_t>& file) {
    return loadCommonEventBytes(file, "Data/BasicData/CommonEvent.dat", list);
}

// What a record of the given length keeps of the written one: the blocks it does not store
// hold their reset values (A) or what a fresh record holds (B to D).
CommonEventData expectedAfterRead(CommonEventData written, std::uint8_t endTag) {
    const CommonEventData fresh;
    // The conditions cascade, because a record ending at one tag also lacks the later blocks: 0x8F
    // loses the slot texts, note and result, 0x91 only the result, 0x92 nothing.
    if (endTag < 0x8F) {
        written.blockTexts = fresh.blockTexts;
        written.blockBytes = fresh.blockBytes;
        written.blockTextLists = fresh.blockTextLists;
        written.blockNumberLists = fresh.blockNumberLists;
        written.blockNumbers = fresh.blockNumbers;
    }
    if (endTag < 0x90) {
        written.slotTexts = fresh.slotTexts;
        written.slotTextsValue = fresh.slotTextsValue;
    }
    if (endTag < 0x91) written.noteText = fresh.noteText;
    if (endTag < 0x92) {
        written.resultText = fresh.resultText;
        written.resultSlot = fresh.resultSlot;
    }
    return written;
}

TEST(CommonEvent, RecordsOfEveryLengthRoundTrip) {
    for (std::uint8_t version : {0x8F, 0x90, 0xC9}) {
        for (std::uint8_t endTag = 0x8E; endTag <= 0x92; ++endTag) {
            for (bool utf8 : {true, false}) {
                SCOPED_TRACE(testing::Message() << int(version) << " " << int(endTag) << " " << utf8);
                const auto written = sampleList(3);
                // A new list per file, since a reused one would hand its old slot texts to records
                // that store none.
                CommonEventList list;
                ASSERT_EQ(loadCommonEvents(list, support::writeCommonEventFile(written, {version, endTag, 0x8F, utf8, true, {1, 2, 3}})), 1);
                ASSERT_EQ(list.size(), 3u);
                for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(list[i], expectedAfterRead(written[i], endTag));
            }
        }
    }
}

TEST(CommonEvent, ReadingResetsTheTableBlocksAndFixesIdsAndEnds) {
    auto written = sampleList(2);
    written[0].id = 77;  // stored ids are ignored
    // Code 0 in the last place has to come back as kEndOfListCode: the reader sets the final
    // command's code.
    written[1].commands.back() = support::makeCommand(0);
    written[1].extraBytes.clear();  // no memo in the stream either
    written[1].memo = "never stored";
    // Only three texts are stored, which the second load below must pad to 11.
    written[1].blockTexts.resize(3);
    CommonEventList list = sampleList(2);
    list[0].slotTexts[5] = "kept";
    // Records ending at 0x8E store none of the later blocks. The table blocks are reset to 11
    // empty texts and five zeros, yet the slot texts stay as they were.
    ASSERT_EQ(loadCommonEvents(list, support::writeCommonEventFile(written, {0x90, 0x8E})), 1);
    EXPECT_EQ(list[0].id, 0);
    EXPECT_EQ(list[0].blockTexts, std::vector<std::string>(11));
    EXPECT_EQ(list[0].blockNumbers, std::vector<std::int32_t>(5, 0));
    EXPECT_EQ(list[0].slotTexts[5], "kept");
    EXPECT_EQ(list[1].commands.back().code(), kEndOfListCode);
    EXPECT_EQ(list[1].memo, support::sampleCommonEvent(1, 3).memo);  // the memo was not read over
    EXPECT_EQ(list[1].extraBytes, (std::vector<std::uint8_t>{1, 2}));  // only grows

    // Emptied so that nothing seen after the next load can come from the first one.
    list = {};
    ASSERT_EQ(loadCommonEvents(list, support::writeCommonEventFile(written, {0x90, 0x8F})), 1);
    EXPECT_EQ(list[1].blockTexts.size(), 11u);
    EXPECT_EQ(list[1].blockTexts[0], "引数");
    EXPECT_EQ(list[1].blockTexts[3], "");
    EXPECT_EQ(list[1].blockNumbers.size(), 6u);

    ASSERT_EQ(loadCommonEvents(list, support::writeCommonEventFile({}, {})), 1);
    EXPECT_TRUE(list.empty());
}

// The offset of tag T1 of the first record in a file of the given records.
std::size_t firstTagOffset(const CommonEventData& record) {
    support::DataBodyWriter head;
    support::writeCommonEventRecord(head, record, 0x8E, true);
    // Written with end tag 0x8E the record stops at T1, so T1 is its last byte, hence the - 1.
    // Fifteen bytes precede the first record, and the last four of them, 11 to 14, hold the record
    // count.
    return 10 + 1 + 4 + head.data().size() - 1;
}

TEST(CommonEvent, NewerTagsWarnOnceAndAreReadOn) {
    const auto written = sampleList(3);
    auto file = support::writeCommonEventFile(written, {0xC9, 0x8F});
    file[firstTagOffset(written[0])] = 0x91;  // T1 from a newer editor: block A still follows
    CommonEventList list;
    testing::internal::CaptureStderr();
    ASSERT_EQ(loadCommonEvents(list, file), 1);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("message box"), std::string::npos);
    // The first and last match are the same, so the message was shown exactly once.
    EXPECT_EQ(shown.find("message box"), shown.rfind("message box"));
    EXPECT_EQ(list[0], expectedAfterRead(written[0], 0x8F));

    // A last tag other than 0x92 (0 included) only ends the record.
    support::DataBodyWriter body;
    support::writeCommonEventRecord(body, written[0], 0x92, true);
    auto bytes = body.data();
    bytes.back() = 0;
    DataFileStream stream;
    stream.load(bytes);
    // load() gets bare record bytes with no file header to tell the encoding, so it is set by
    // hand.
    stream.isUtf8 = 1;
    CommonEventData record;
    bool sawUnknownTag = false;
    // A zero T1 refuses the whole file in the next test, but a zero last tag leaves read()
    // successful and only raises the flag.
    EXPECT_TRUE(record.read(stream, &sawUnknownTag));
    EXPECT_TRUE(sawUnknownTag);
}

TEST(CommonEvent, DamagedFilesAreRefused) {
    const auto written = sampleList(2);
    const auto good = support::writeCommonEventFile(written, {0xC9, 0x92});
    auto zeroTag = good;
    zeroTag[firstTagOffset(written[0])] = 0;
    auto noCommands = written;
    noCommands[1].commands.clear();
    auto countPastTheEnd = good;
    // The highest byte of the little-endian count: 2 becomes 0x7F000002, far more records than the
    // bytes can hold.
    countPastTheEnd[14] = 0x7F;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        bool message;
    };
    // The flag tells whether the refusal names the file on stderr; an unknown version and a wrong
    // end byte are refused without that.
    const Case cases[] = {
        {"zero tag", zeroTag, true},
        {"command count 0", support::writeCommonEventFile(noCommands, {0xC9, 0x92}), true},
        {"record count past the end", countPastTheEnd, true},
        {"unknown version", support::writeCommonEventFile(written, {0x91}), false},
        {"wrong end byte", support::writeCommonEventFile(written, {0xC9, 0x92, 0x91}), false},
        {"cut short", {good.begin(), good.end() - 30}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommonEventList list;
        testing::internal::CaptureStderr();
        EXPECT_EQ(loadCommonEvents(list, c.file), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr().find("CommonEvent.dat") != std::string::npos, c.message);
    }
    // Cuts the file at every 13th byte, starting with an empty one; keep stays below the full
    // size, so each piece is incomplete and must give 0.
    for (std::size_t keep = 0; keep < good.size(); keep += 13) {
        CommonEventList list;
        testing::internal::CaptureStderr();
        EXPECT_EQ(loadCommonEvents(list, {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep)}), 0);
        testing::internal::GetCapturedStderr();
    }
    CommonEventList list;
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadCommonEventFile("no/such/CommonEvent.dat", list), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("message box"), std::string::npos);
}

TEST(CommonEventExport, AppendsOrOverwritesFromTheStartIndex) {
    const auto exported = sampleList(4);
    CommonEventList list(150);
    // Starts 50 entries past the end: the list grows to 200 + 4, and the gap from 150 to 199 is
    // filled with default entries numbered by position.
    EXPECT_EQ(loadCommonEventExportBytes(support::writeCommonEventExport(exported), 200, list), 4);
    ASSERT_EQ(list.size(), 204u);
    EXPECT_EQ(list[150], CommonEventData{150});
    EXPECT_EQ(list[199].id, 199);
    EXPECT_EQ(list[203].name, exported[3].name);
    EXPECT_EQ(list[203].id, 203);

    list = CommonEventList(300);
    list[13].noteText = "kept";  // records ending after block B keep the entry's later blocks
    list[13].blockNumbers = {9};
    // Exported records 0 to 3 land on 10 to 13, so entry 13 gets record 3 and entry 14 is
    // untouched. With end tag 0x90 the table blocks and slot texts are stored and replace the 9
    // set above, while the note is not stored and survives.
    EXPECT_EQ(loadCommonEventExportBytes(support::writeCommonEventExport(exported, false, 0x90), 10, list), 4);
    EXPECT_EQ(list.size(), 300u);
    EXPECT_EQ(list[13].name, exported[3].name);  // legacy texts converted
    EXPECT_EQ(list[13].slotTexts[99], exported[3].slotTexts[99]);
    EXPECT_EQ(list[13].blockNumbers, exported[3].blockNumbers);
    EXPECT_EQ(list[13].noteText, "kept");
    EXPECT_EQ(list[13].id, 13);
    EXPECT_EQ(list[14].name, "");
}

TEST(CommonEventExport, AFailedImportChangesNothing) {
    const auto exported = sampleList(3);
    const auto good = support::writeCommonEventExport(exported);
    auto badMagic = good;
    badMagic[0] = 0x6E;
    auto noCommands = exported;
    // Only the last record is bad; the two good ones before it must still not reach the list.
    noCommands[2].commands.clear();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::int32_t startIndex;
    };
    // In the last case three records from 0x7FFFFFFE on would need index 0x80000000, one more than
    // an int32 can hold.
    const Case cases[] = {
        {"unknown magic", badMagic, 5},
        {"last record damaged", support::writeCommonEventExport(noCommands), 5},
        {"cut short", {good.begin(), good.end() - 1}, 5},
        {"negative start", good, -1},
        {"start past the int range", good, 0x7FFFFFFE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommonEventList list = sampleList(6);
        const CommonEventList before = list;
        EXPECT_EQ(loadCommonEventExportBytes(c.file, c.startIndex, list), -1);
        EXPECT_EQ(list, before);
    }
    CommonEventList list;
    EXPECT_EQ(loadCommonEventExport("no/such/file.common", 0, 0, list), -1);
    EXPECT_EQ(loadCommonEventExport("../outside.common", 0, 0, list), -1);
    EXPECT_TRUE(list.empty());
}

TEST(CommonEvent, ResizeRenumbers) {
    CommonEventList list(2);
    // A wrong id in an entry that already exists is put right too: 40 becomes 1.
    list[1].id = 40;
    resizeCommonEventList(list, 5);
    ASSERT_EQ(list.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(list[i].id, static_cast<std::int32_t>(i));
    resizeCommonEventList(list, 1);
    EXPECT_EQ(list.size(), 1u);
}

}  // namespace
