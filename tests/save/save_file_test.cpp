// Writing save files: the frame, the round trip, the seeds, the free-space rule, failed writes
// and the golden scenario.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "save_fixture.h"
#include "kit/platform.h"
#include "system/game_random.h"

namespace {

// Saves a known game through the live save manager or the encoder, then checks the resulting
// bytes, the reports and what a fresh manager loads back. The encoder takes a snapshot and a clock
// value and yields the whole file; the same snapshot, clock and random generator state give
// identical bytes, which is what lets tests compare complete files. Failures are provoked through
// a faked free space, a folder in the way, a file-size limit and a kill, the last two in forked
// children. After a failed or interrupted write, the slot must still hold a complete file.
constexpr const char* kSlot1 = "Save/SaveData01.sav";

// The last n bytes; n must not exceed the size, or the start would fall before the first byte.
std::vector<std::uint8_t> tail(const std::vector<std::uint8_t>& bytes, std::size_t n) {
    return {bytes.end() - static_cast<std::ptrdiff_t>(n), bytes.end()};
}

// Searching backwards from position 0 can match only at the start of the name, so this is a prefix
// test. Subfolders are not searched.
bool noTemporaryFiles(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".zoka-write", 0) == 0) return false;
    return true;
}

// Each region of the file in plain bytes, its place in the layout named, for review.
void writeAnnotatedListing(const std::string& path, const std::vector<std::uint8_t>& file, Game_SaveSnapshot& snapshot) {
    const support::SaveFrame frame = support::decodeSaveFrame(file);
    struct Region {
        std::string name;
        std::size_t length;
    };
    // Runs a section's own writer on a scratch stream and takes the end position as its length, so
    // the listing follows a section whose layout changes without a table of sizes to maintain.
    const auto measure = [](const auto& write) {
        SaveStream stream;
        stream.beginWrite(true);
        write(stream);
        return static_cast<std::size_t>(stream.position);
    };
    // Regions stand in file order without gaps, since each one's place is the sum of the lengths
    // before it; one left out would shift every later label. The title block starts at 21, after
    // 20 header bytes and the marker: for "Sample Game" it takes 2 + 12 + 2 = 16 bytes, the NUL
    // included.
    const std::vector<Region> regions = {
        {"header: seed 1, filler, checksum, seed 2, filler, 0x55, filler, 0, seed 3, filler", 20},
        {"format marker 25", 1},
        {"title block: int16 count, title, NUL, int16 version", frame.sectionsStart - 21},
        {"map section: id, view, size, cells, tile images, attributes, event character blocks, zoom, value list",
         measure([&](SaveStream& s) { snapshot.map.writeSave(s, snapshot.system.sysVar127 != 0); })},
        {"system-state section", measure([&](SaveStream& s) { snapshot.system.writeSave(s); })},
        {"variables section", measure([&](SaveStream& s) { snapshot.variables.writeSave(s); })},
        {"player section: the player's character block, five followers, step flags, move and pixel histories", measure([&](SaveStream& s) { snapshot.player.writeSave(s); })},
        {"int16 picture count, picture entries: head with the text, body blocks, filters, cut-out",
         measure([&](SaveStream& s) {
             // The count has to be measured together with the entries, or the regions after the
             // pictures would start two bytes early.
             s.writeI16(static_cast<std::int16_t>(snapshot.pictures.pictures.size()));
             for (const Game_Picture& p : snapshot.pictures.pictures) p.writeSave(s);
         })},
        {"changeable database: tag 111, int32 table count, tables", measure([&](SaveStream& s) { snapshot.database.writeSave(s); })},
        {"replay flag 0", 1},
        {"end marker 25", 1},
    };
    std::ofstream out(path);
    out << "Plain bytes of scenario.sav (the body unscrambled). Seeds " << int(frame.seeds[0]) << " "
        << int(frame.seeds[1]) << " " << int(frame.seeds[2]) << ", checksum " << int(frame.checksum) << ", title \""
        << frame.title << "\", version " << frame.version << ", " << file.size() << " bytes.\n";
    std::size_t at = 0;
    for (const Region& region : regions) {
        char line[64];
        // The second offset is exclusive: the 20-byte header prints as 000000..000014.
        std::snprintf(line, sizeof line, "\n%06zx..%06zx  ", at, at + region.length);
        out << line << region.name << "\n";
        for (std::size_t i = 0; i < region.length; ++i) {
            // Starts a new row every 16 bytes; the first row needs no line break because the
            // heading has just ended its own line.
            std::snprintf(line, sizeof line, "%s%02x", i % 16 == 0 ? (i == 0 ? "  " : "\n  ") : " ", frame.plain[at + i]);
            out << line;
        }
        if (region.length > 0) out << "\n";
        at += region.length;
    }
}

// Adds a fixed game state to the save fixture. Everything it sets ends up in the golden file, so
// changing a value here means writing that file anew.
class SaveFile : public SaveGame {
protected:
    // A game with something in every section the save holds today.
    void fillScenario() {
        // The generator's state is part of the saved bytes, so without a fixed seed the file would
        // not be repeatable.
        gameRandom(kRandomSet, 123456);
        Game_Variables& v = liveVariables();
        // Sized here rather than by the sample game's databases and common events, which grow.
        v.numberSets.assign(10, std::vector<std::int32_t>(20, 0));
        v.mapSelfNumbers.assign(1, std::vector<std::vector<std::int32_t>>(2, std::vector<std::int32_t>(10, 0)));
        // Two common events, to agree with the two rows of self numbers and self strings set up
        // next.
        resizeCommonEventList(commonEventList(), 2);
        v.commonSelfNumbers.assign(2, std::vector<std::int32_t>(kCommonSelfNumberCount, 0));
        v.commonSelfStrings.assign(2, std::vector<std::string>(kCommonSelfStringCount));
        v.commonSelfNumbers[1][4] = 9;
        v.setVariable(kVarNumberSet + 0, 42);
        v.setVariable(kVarNumberSet + 3, -7);
        if (v.strings.size() < 3) v.strings.resize(3);
        v.strings[2] = "宝箱の鍵";
        liveSystemState().playTimeSeconds = 3725;
        liveSystemState().bgmFileName = "Field.ogg";
        // Numbers 1, 2 and 5 leave a gap, so a saved count of three shows that entries are counted
        // and not the highest number.
        livePictureList().pictures = {makePicture(1, "Picture/a.png"), makePicture(2, "Picture/b.png"), makePicture(5, "Picture/c.png")};
        ChangeableDatabase.tables[0].records[0].numbers = {11, 22};
        fillScenarioMap(liveMap());
    }

    // A 3 x 2 map with a tile on two layers and two events.
    static void fillScenarioMap(Game_Map& map) {
        map.mapId = 0;
        // The size is kept both in the map and in its data header. The header must be filled
        // before resizeLayers, which is given no size and can only take it from the data.
        map.width = map.data.header.width = 3;
        map.height = map.data.header.height = 2;
        map.data.resizeLayers();
        // The first argument is the layer; cells (1, 1) and (2, 0) both lie inside the 3 x 2 map.
        map.setCell(0, 1, 1, 4);
        map.setCell(2, 2, 0, 300012);
        map.baseTileImage = "MapChip/base.png";
        // Sized 33 so that index 32, set next, is the last entry.
        map.tileAttributes.assign(33, 0);
        map.tileAttributes[32] = 0x10;
        map.events.resize(2);
        map.events[0].id = 0;
        map.events[0].x = 2;
        map.events[1].id = 1;
        map.events[1].setGraphic("Chara/npc.png");
        map.mapValueList = {5};
    }
};

TEST_F(SaveFile, RoundTripGivesTheSameBytesAndTheMeasuredLength) {
    fillScenario();
    ASSERT_TRUE(saveGameToFile(1, "Save/SaveData"));
    const auto written = fileBytes(pathOf(kSlot1));
    const support::SaveFrame frame = support::decodeSaveFrame(written);
    ASSERT_TRUE(frame.ok()) << frame.error;
    EXPECT_EQ(frame.title, "Sample Game");
    EXPECT_EQ(frame.version, 139);

    // Replacing the manager discards the snapshot kept from saving, so everything checked below
    // was decoded from the file.
    liveSaveManager() = Game_SaveManager();
    ASSERT_TRUE(liveSaveManager().loadSaveFile(1, false, false, "Save/SaveData"));
    Game_SaveSnapshot& snapshot = liveSaveManager().snapshotFor(fullName(kSlot1));
    EXPECT_EQ(snapshot.system.fileSynced, 1);
    // Passes the snapshot's own database, so the lookup does not depend on the running game's.
    EXPECT_EQ(snapshot.variables.getVariable(kVarNumberSet + 0, 0, &snapshot.database), 42);
    EXPECT_EQ(snapshot.variables.strings[2], "宝箱の鍵");
    ASSERT_EQ(snapshot.pictures.pictures.size(), 3u);
    EXPECT_EQ(snapshot.pictures.pictures[2].fileName, "Picture/c.png");
    EXPECT_EQ(snapshot.database.tables[0].records[0].numbers[1], 22);

    gameRandom(kRandomSet, 123456);   // the variables section starts with the generator's state
    // Uses the same clock as the first write, since a different second would draw other seeds and
    // change the bytes.
    const auto again = encodeSaveFile(snapshot, clock);
    EXPECT_EQ(again, written);
    EXPECT_EQ(measureSaveFile(snapshot), written.size());
}

TEST_F(SaveFile, FrameOfAnEmptySnapshotAndAnEmptyTitle) {
    Game_SaveSnapshot empty;
    const auto file = encodeSaveFile(empty, clock);
    const support::SaveFrame frame = support::decodeSaveFrame(file);
    ASSERT_TRUE(frame.ok()) << frame.error;
    // No pictures, the tag 111, no tables, replay flag 0, end marker.
    const std::vector<std::uint8_t> expectedTail = {0x00, 0x00, 0x6F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x19};
    // The nine bytes are 2 for the picture count, 1 for the tag (0x6F is 111), 4 for the table
    // count, 1 for the replay flag and 1 for the end marker (0x19 is 25).
    EXPECT_EQ(tail(frame.plain, expectedTail.size()), expectedTail);
    // These two header bytes are fixed and are read from the file as written, not from the
    // unscrambled copy.
    EXPECT_EQ(file[6], 0x55);
    EXPECT_EQ(file[8], 0);

    gameSettings().texts[kGameTitle] = "";
    const support::SaveFrame untitled = support::decodeSaveFrame(encodeSaveFile(empty, clock));
    ASSERT_TRUE(untitled.ok()) << untitled.error;
    // Offset 21 follows the header and the marker. An empty title is stored as count 1, which
    // covers its NUL: 01 00, then 00.
    EXPECT_EQ(std::vector<std::uint8_t>(untitled.plain.begin() + 21, untitled.plain.begin() + 24),
              (std::vector<std::uint8_t>{0x01, 0x00, 0x00}));
}

TEST_F(SaveFile, SeedsFollowTheClockAndZeroSeedsLeaveTheFilePlain) {
    Game_SaveSnapshot snapshot;
    const auto first = encodeSaveFile(snapshot, clock);
    EXPECT_EQ(encodeSaveFile(snapshot, clock), first) << "two writes within one second draw the same seeds";
    const auto later = encodeSaveFile(snapshot, clock + 1);
    EXPECT_EQ(later.size(), first.size());
    EXPECT_NE(later, first);

    auto plain = support::decodeSaveFrame(first).plain;
    auto file = plain;
    // Zero seeds change nothing from byte 20 on. The header is filled in by the scrambling itself,
    // so the comparison leaves the first 20 bytes out.
    scrambleSaveFile(file, {0, 0, 0});
    EXPECT_TRUE(std::equal(file.begin() + 20, file.end(), plain.begin() + 20));
    EXPECT_EQ(file[2], 0);
    writeBytes(pathOf(kSlot1), file);
    // A file with zero seeds must load like any other, though its body is plain.
    EXPECT_TRUE(liveSaveManager().loadSaveFile(1, false, false, "Save/SaveData"));
}

TEST_F(SaveFile, FreeSpaceOfTheLengthLessTwoHundredIsEnough) {
    Game_SaveSnapshot& snapshot = liveSaveManager().snapshotFor(fullName(kSlot1));
    const auto length = static_cast<std::int64_t>(encodeSaveFile(snapshot, clock).size());
    // A write is accepted when the free space plus 200 reaches the length. For a file of 1000
    // bytes, 799 free are refused and 800 are enough; the two halves of this test sit on either
    // side of that edge.
    available = length - 201;
    EXPECT_FALSE(liveSaveManager().writeSaveFile(fullName(kSlot1)));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "セーブ処理エラー：ハードディスク容量が足りませんでした");
    EXPECT_FALSE(std::filesystem::exists(pathOf(kSlot1)));
    EXPECT_FALSE(liveSaveManager().loaded[fullName(kSlot1)]);
    EXPECT_EQ(snapshot.system.fileSynced, 1) << "encoded for writing, even though the write failed";

    available = length - 200;
    EXPECT_TRUE(liveSaveManager().writeSaveFile(fullName(kSlot1)));
    EXPECT_TRUE(std::filesystem::exists(pathOf(kSlot1)));
}

TEST_F(SaveFile, AFileNameTheSystemRefusesGivesTheAccessMessage) {
    // A folder under the file's name blocks the write even for root, whom permission bits would
    // not stop.
    std::filesystem::create_directories(pathOf("Save/SaveData01.sav"));   // a folder in the way
    EXPECT_FALSE(saveGameToFile(1, "Save/SaveData"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください");
    EXPECT_EQ(reports[0].line2, fullName(kSlot1));
    EXPECT_TRUE(noTemporaryFiles(pathOf("Save")));

    const std::string longName(300, 'n');   // no limit of our own: the file system's answers
    // Slot 0 takes the text as the full file name instead of a prefix. This one is 204 characters
    // long, within the usual limit of 255 for one name; the next has 304 and is refused.
    EXPECT_TRUE(saveGameToFile(0, "Save/" + longName.substr(0, 200) + ".sav"));
    EXPECT_FALSE(saveGameToFile(0, "Save/" + longName + ".sav"));
    // One report from the blocked slot and one from the overlong name; the accepted name added
    // none.
    EXPECT_EQ(reports.size(), 2u);
}

// The save is in place once renamed, so a folder whose sync fails (EIO from the disk, or a file
// system that cannot sync folders) shows no failure and leaves the slot saved.
TEST_F(SaveFile, AFolderSyncThatFailsAfterTheRenameIsNoFailure) {
    int syncs = 0;
    kitSetFolderSyncForTests([&](const std::string&) {
        ++syncs;
        return EIO;
    });
    const bool saved = liveSaveManager().writeSaveFile(fullName(kSlot1));
    // The hook refers to the local counter, so it must be gone before this test ends, or a later
    // save would write through a dead reference.
    kitSetFolderSyncForTests({});
    EXPECT_TRUE(saved);
    // Proves the failing hook was really reached; without it the test could pass with no sync
    // attempted.
    EXPECT_EQ(syncs, 1);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(liveSaveManager().loaded[fullName(kSlot1)]);
    EXPECT_TRUE(liveSaveManager().loadSaveFile(1, false, false, "Save/SaveData"));
}

// A write cut off by the file-size limit (as a full disk would) fails whole: the old file stays
// and no temporary file is left. Run in a child so the limit binds nothing else.
TEST_F(SaveFile, AWriteThatFailsPartwayLeavesTheOldFile) {
    ASSERT_TRUE(saveGameToFile(1, "Save/SaveData"));
    const auto old = fileBytes(pathOf(kSlot1));
    // Some 200,000 bytes of text, far beyond the limit set in the child, which inherits this state
    // through the fork.
    liveVariables().strings.assign(2000, std::string(100, 'x'));   // a much longer file
    const pid_t child = fork();
    if (child == 0) {
        // By default this signal kills the process. Ignored, it lets the write return an error,
        // which is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit counts the size of a single file: 4096 bytes more than the old save let the
        // new one begin and then cut it off.
        const rlimit limit{static_cast<rlim_t>(old.size() + 4096), static_cast<rlim_t>(old.size() + 4096)};
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool written = saveGameToFile(1, "Save/SaveData");
        // The child's reports are its own copy, so they are judged here and passed on as the exit
        // code. _exit skips destructors and exit handlers, leaving the parent's fixture and files
        // alone.
        _exit(!written && reports.size() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Tells a child that ended by itself from one killed by a signal, whose exit code would mean
    // nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fileBytes(pathOf(kSlot1)), old);
    EXPECT_TRUE(noTemporaryFiles(pathOf("Save")));
}

// A child saves a 2 MB game over and over and is killed at seeded moments: the file is always
// one of the two complete files, and it loads.
TEST_F(SaveFile, KilledDuringAWriteTheFileIsTheOldOrTheNewOne) {
    liveVariables().strings.assign(20000, std::string(100, 'a'));
    ASSERT_TRUE(saveGameToFile(1, "Save/SaveData"));
    const auto first = fileBytes(pathOf(kSlot1));
    // Same lengths, other letters: the two files differ throughout the strings, so a mixture of
    // both could not equal either.
    liveVariables().strings.assign(20000, std::string(100, 'b'));
    ASSERT_TRUE(saveGameToFile(1, "Save/SaveData"));
    const auto second = fileBytes(pathOf(kSlot1));
    ASSERT_GT(second.size(), 2'000'000u);

    // A fixed seed repeats the same series of delays; the exact point of each kill still depends
    // on scheduling.
    std::srand(26);
    for (int round = 0; round < 50; ++round) {
        const pid_t child = fork();
        if (child == 0) {
            // Has no end of its own, so the child never returns into the test framework; only the
            // kill stops it.
            for (int i = 0;; ++i) {
                liveVariables().strings.assign(20000, std::string(100, i % 2 == 0 ? 'a' : 'b'));
                saveGameToFile(1, "Save/SaveData");
            }
        }
        // Waits from 0 to 39,999 microseconds, so kills fall at varying points of the child's
        // repeated saves.
        usleep(static_cast<useconds_t>(std::rand() % 40000));
        kill(child, SIGKILL);
        // Waiting reaps the child and makes sure it is gone before the file is read, so no write
        // is still running.
        waitpid(child, nullptr, 0);
        const auto now = fileBytes(pathOf(kSlot1));
        // Whole files can be compared because the seeds come from the fixture's clock, which stays
        // the same in parent and child.
        ASSERT_TRUE(now == first || now == second) << "round " << round;
    }
    liveSaveManager() = Game_SaveManager();
    EXPECT_TRUE(liveSaveManager().loadSaveFile(1, false, false, "Save/SaveData"));
    EXPECT_TRUE(reports.empty());
}

// The fixed scenario against the file kept beside this test; ZOKA_UPDATE_GOLDEN=1 writes it and
// its annotated listing anew.
TEST_F(SaveFile, GoldenScenario) {
    fillScenario();
    ASSERT_TRUE(saveGameToFile(1, "Save/SaveData"));
    const auto written = fileBytes(pathOf(kSlot1));
    const std::filesystem::path golden = std::filesystem::path(ZOKA_TEST_SOURCE_DIR) / "save/golden/scenario.sav";
    // Only the presence of the variable counts, so even a value of 0 rewrites the file. The check
    // at the end then compares the new file with itself.
    if (std::getenv("ZOKA_UPDATE_GOLDEN")) {
        writeBytes(golden, written);
        // Takes the snapshot the save has just written, so the section lengths measured from it
        // fit the bytes being listed.
        writeAnnotatedListing(golden.string() + ".txt", written, liveSaveManager().snapshotFor(fullName(kSlot1)));
    }
    EXPECT_EQ(written, fileBytes(golden));
}

}  // namespace
