/*
 * Builds data files in memory or in a temporary folder and takes them through the loading order:
 * open, bring the cursor to the end of the body, then verify. Opening fills the header, sets the
 * text encoding and leaves the body readable even if it was scrambled. Verifying a damaged file
 * renames it and raises a fatal error; that error and its handler outlive a test, so the tests
 * clear them again.
 */
#include "gamedata/data_file_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include "base/error_report.h"
#include "base/fatal_error.h"
#include "kit/platform.h"
#include "support/data_file_writer.h"
#include "support/temp_folder.h"

namespace {

std::vector<std::uint8_t> sampleBody() {
    support::DataBodyWriter body;
    body.i32(7).string("名前").i16(-2).u8(0x64);  // the last byte stands for the body's end byte
    return body.data();
}

// Reads the sample body back and leaves the stream after its end byte.
void readSampleBody(DataFileStream& stream) {
    EXPECT_EQ(stream.readI32(), 7);
    EXPECT_EQ(stream.readString(), "名前");
    EXPECT_EQ(stream.readI16(), -2);
    EXPECT_EQ(stream.readU8(), 0x64);
    EXPECT_TRUE(stream.ok());
}

// Drops a pending fatal error on entry and on exit, so that neither an earlier test's error nor
// one raised here is carried over.
class FatalErrorCatcher {
public:
    FatalErrorCatcher() { takePendingFatalError(); }
    ~FatalErrorCatcher() { takePendingFatalError(); }
};

TEST(DataFileStream, ReadsPlainAndScrambledFilesOfEveryKind) {
    for (DataFileKind kind : {DataFileKind::CommonEvent, DataFileKind::Database, DataFileKind::Tileset,
                              DataFileKind::GameSettings, DataFileKind::Map}) {
        for (bool scrambled : {false, true}) {
            // One number for each pair: kind times two, plus one when scrambled.
            SCOPED_TRACE(static_cast<int>(kind) * 2 + scrambled);
            const auto file = support::writeDataFile({kind, scrambled, {0x21, 0x42, 0x63}, true}, sampleBody());
            DataFileStream stream;
            DataFileHeader header;
            ASSERT_TRUE(openDataFileBytes(stream, file, kind, header));
            EXPECT_EQ(header.plain, !scrambled);
            // Opening leaves the cursor on the first body byte, past a header whose length is
            // looked up by kind.
            EXPECT_EQ(stream.position(), dataFileHeaderLayout(kind).length);
            readSampleBody(stream);
            FatalErrorCatcher catcher;
            EXPECT_EQ(verifyDataFile(stream, kind, header, "unused"), DescrambleResult::Done);
        }
    }
}

TEST(DataFileStream, LegacyTextsAreConvertedWithTheDataLanguage) {
    support::DataBodyWriter body;
    // The two bytes are Shift-JIS for あ; with the header's UTF-8 flag off, readString() turns them
    // into three bytes of UTF-8.
    body.string("\x82\xA0");
    const auto file = support::writeDataFile({DataFileKind::Database, false, {}, /*utf8=*/false}, body.data());
    DataFileStream stream;
    DataFileHeader header;
    ASSERT_TRUE(openDataFileBytes(stream, file, DataFileKind::Database, header));
    EXPECT_EQ(stream.isUtf8, 0);
    EXPECT_EQ(stream.readString(), "\xE3\x81\x82");
}

TEST(DataFileStream, StringsAndCountsNeverReadPastTheEnd) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
    };
    // The counts are 1000 with two bytes left, then -5, then one with only two of its four bytes.
    const Case cases[] = {
        {"count past the end", support::DataBodyWriter().i32(1000).bytes("ab").data()},
        {"negative count", support::DataBodyWriter().i32(-5).bytes("abcdef").data()},
        {"cut count", {0x05, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataFileStream stream;
        stream.isUtf8 = 1;
        stream.load(c.body);
        EXPECT_EQ(stream.readString(), "");
        EXPECT_FALSE(stream.ok());
        // The failure sticks: in the negative case six bytes follow the count, yet this read gives
        // 0.
        EXPECT_EQ(stream.readI32(), 0);
    }
    DataFileStream stream;
    stream.load(support::DataBodyWriter().i32(1).u8(0).data());
    EXPECT_EQ(stream.readString(), "");  // only the NUL: empty, and 5 bytes read
    EXPECT_EQ(stream.position(), 5u);
    DataFileHeader header;
    EXPECT_FALSE(openDataFileBytes(stream, {'Z', 'O'}, DataFileKind::Map, header));
}

TEST(DescrambleDataFile, ScramblesAndVerifiesWithTheRuntimeSequence) {
    std::vector<std::uint8_t> file(100);
    std::iota(file.begin(), file.end(), 0);
    const auto plain = file;
    const std::array<std::uint8_t, 3> seeds = {1, 0, 0};  // a zero seed still runs its pass
    std::uint8_t check = 0;
    // With -1 the call scrambles bytes 20 to 99 and stores the sum of their plain values, cut to 8
    // bits. Here the sum is 4760, so check becomes 0x98.
    EXPECT_EQ(descrambleDataFile(file, 20, 100, 3, seeds, -1, check, ""), DescrambleResult::Done);
    unsigned sum = 0;
    for (std::size_t i = 20; i < 100; ++i) sum += plain[i];
    EXPECT_EQ(check, static_cast<std::uint8_t>(sum));
    EXPECT_NE(file, plain);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 20, plain.begin()));
    // The first byte of the range is XORed by (rand() >> 12) of seed 1's first number, and so on.
    crtSrand(1);
    // Shifting a 15-bit number by 12 leaves 0 to 7. The ^ 0 stands for the two zero-seed passes,
    // which together leave this byte as it is.
    EXPECT_EQ(file[20], plain[20] ^ (crtRand() >> 12) ^ 0);
    FatalErrorCatcher catcher;
    // Scrambling is an XOR, so the same seeds applied again restore the plain bytes, which the
    // comparison confirms after both calls.
    EXPECT_EQ(descrambleDataFile(file, 20, 100, 3, seeds, 0, check, ""), DescrambleResult::Done);
    EXPECT_EQ(descrambleDataFile(file, 20, 100, 0, seeds, 1, check, ""), DescrambleResult::Done);
    EXPECT_EQ(file, plain);
    // All seeds zero: nothing is changed or computed; a range past the buffer is clamped.
    std::uint8_t untouched = 9;
    EXPECT_EQ(descrambleDataFile(file, 20, 5000, 3, {0, 0, 0}, -1, untouched, ""), DescrambleResult::Done);
    EXPECT_EQ(untouched, 9);
    EXPECT_EQ(file, plain);
}

TEST(DescrambleDataFile, PlainFileWithoutSeedsIsNotVerified) {
    auto file = support::writeDataFile({DataFileKind::CommonEvent, false, {0, 0, 0}, true}, sampleBody());
    file[2] ^= 0xFF;  // a wrong check byte
    DataFileStream stream;
    DataFileHeader header;
    ASSERT_TRUE(openDataFileBytes(stream, file, DataFileKind::CommonEvent, header));
    readSampleBody(stream);
    // For a plain file with three zero seeds the check is skipped, so even a wrong check byte
    // gives Done.
    EXPECT_EQ(verifyDataFile(stream, DataFileKind::CommonEvent, header, "x"), DescrambleResult::Done);
    // Game.dat is never verified, whatever its seeds.
    auto settings = support::writeDataFile({DataFileKind::GameSettings, true, {5, 6, 7}, true}, sampleBody());
    ASSERT_TRUE(openDataFileBytes(stream, settings, DataFileKind::GameSettings, header));
    // Spoiled in the header after opening, so verifyDataFile() itself is handed the mismatch.
    header.check ^= 0xFF;
    EXPECT_EQ(verifyDataFile(stream, DataFileKind::GameSettings, header, "x"), DescrambleResult::Done);
}

TEST(DescrambleDataFile, DamagedFileIsRenamedReportedAndEndsTheProgram) {
    support::TempFolder folder(/*enter=*/true);
    // One seed other than zero is enough for the file to be verified.
    auto file = support::writeDataFile({DataFileKind::CommonEvent, true, {0, 9, 0}, true}, sampleBody());
    file.back() ^= 0x40;  // damage outside the low three bits the scrambling touches
    std::ofstream("CommonEvent.dat", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    // Takes the first choice of name, which forces the rename on to .brokenx.
    std::ofstream("CommonEvent.dat.broken") << "earlier";

    std::optional<FatalError> handled;
    // Keeps the error for the checks below. The lambda refers to a local, so the handler has to be
    // removed again before the test returns.
    setFatalErrorHandler([&](const FatalError& error) { handled = error; });
    testing::internal::CaptureStderr();
    DataFileStream stream;
    DataFileHeader header;
    // The name differs from the file's in case only, and opening must still find it.
    ASSERT_TRUE(openDataFile(stream, "commonevent.DAT", DataFileKind::CommonEvent, header));
    // The body is not parsed here, so the cursor is moved to where a full read would have left it.
    stream.cursor.seek(stream.buffer.size());
    EXPECT_EQ(verifyDataFile(stream, DataFileKind::CommonEvent, header, "CommonEvent.dat"),
              DescrambleResult::ChecksumFailed);
    const std::string shown = testing::internal::GetCapturedStderr();
    setFatalErrorHandler(nullptr);

    EXPECT_TRUE(std::filesystem::exists("CommonEvent.dat.brokenx"));
    EXPECT_FALSE(std::filesystem::exists("CommonEvent.dat"));
    ASSERT_TRUE(handled);
    EXPECT_EQ(handled->exitCode, 1);
    EXPECT_NE(handled->message.find("CommonEvent.dat"), std::string::npos);
    // No scene runs yet, so the report is dropped and the message box (stderr here) says why.
    EXPECT_NE(shown.find(handled->message), std::string::npos);
    // Confirms that the error is pending and also takes it, so later tests start without it.
    EXPECT_TRUE(takePendingFatalError());
}

TEST(RenameDamagedFile, GivesUpWhenTheFileCannotBeRenamed) {
    support::TempFolder folder(/*enter=*/true);
    EXPECT_EQ(renameDamagedFile("missing.dat"), "");
    std::filesystem::create_directory("folder.dat");
    EXPECT_EQ(renameDamagedFile("folder.dat"), "");  // damaged files only, never a folder
    EXPECT_TRUE(std::filesystem::is_directory("folder.dat"));
    std::ofstream("a.dat") << "x";
    EXPECT_EQ(renameDamagedFile("a.dat"), "a.dat.broken");
    // Every name taken: the tries end and the file stays where it is.
    std::string taken = "b.dat.broken";
    // Occupies 200 names, from no trailing x up to 199 of them.
    for (int i = 0; i < 200; ++i, taken += 'x') std::ofstream(taken) << "";
    std::ofstream("b.dat") << "x";
    EXPECT_EQ(renameDamagedFile("b.dat"), "");
    EXPECT_TRUE(std::filesystem::exists("b.dat"));
}

}  // namespace
