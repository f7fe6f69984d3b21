// Loading save files: every damaged and foreign kind with its result, flags, rename, message and
// the running game left alone; the save versions; applied and replayed loads.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <limits>

#include "save_fixture.h"
#include "kit/files.h"
#include "support/counting_file_streams.h"
#include "map/game_character.h"
#include "base/fatal_error.h"
#include "catalogue/text_encoding.h"
#include "system/game_random.h"
#include "sound/sound_manager.h"
#include "text/font_cache.h"

namespace {

constexpr const char* kFirstSlotFile = "Save/SaveData01.sav";
constexpr const char* kSlot2 = "Save/SaveData02.sav";
using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first, so 30000 (0x7530) becomes 30 75 and -1 becomes FF FF. There is no
// bounds check: at + 1 must lie inside the vector.
void putI16(Bytes& b, std::size_t at, std::int16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
}

// Low byte first, as in putI16: 1000000 (0x000F4240) becomes 40 42 0F 00. The shift is done on the
// unsigned value, so negative numbers such as the smallest int32 keep their bit pattern.
void putI32(Bytes& b, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

// Runs a section writer into a scratch stream and takes the final position as the section's size,
// so offsets follow the real writers instead of fixed numbers.
std::size_t measured(const std::function<void(SaveStream&)>& write) {
    SaveStream stream;
    stream.beginWrite(true);
    write(stream);
    return static_cast<std::size_t>(stream.position);
}

class SaveLoad : public SaveGame {
protected:
    // Saves slot 1 while variable 1 holds 77, then sets the live variable to 1234. From then on 77
    // means the save reached the running game and 1234 means it did not. The assertions in here
    // stop the setup early, in which case gtest skips the test body.
    void SetUp() override {
        SaveGame::SetUp();
        Game_Variables& v = liveVariables();
        v.numberSets.assign(10, std::vector<std::int32_t>(20, 0));
        v.strings.assign(4, "text");
        v.setVariable(kVarNumberSet + 1, 77);
        livePictureList().pictures = {makePicture(3, "Picture/x.png")};
        ChangeableDatabase.tables[0].records[0].numbers = {5, 6};
        ASSERT_TRUE(saveGameToFile(1, "Save/SaveData"));
        good = fileBytes(pathOf(kFirstSlotFile));
        const support::SaveFrame frame = support::decodeSaveFrame(good);
        ASSERT_TRUE(frame.ok()) << frame.error;
        plain = frame.plain;

        // Offsets of the counts the damage rows lie about, found by measuring the sections.
        Game_SaveSnapshot& s = liveSaveManager().snapshotFor(fullName(kFirstSlotFile));
        // The sections follow one another as map, system, variables, player, pictures, database
        // and replay block, so each offset is the start plus the sizes of what comes before.
        const std::size_t variablesAt = frame.sectionsStart + measured([&](SaveStream& o) { s.map.writeSave(o); }) +
                                        measured([&](SaveStream& o) { s.system.writeSave(o); });
        // With these three lists emptied, the section ends in their three four-byte counts.
        // Stepping back 12 bytes from its end therefore lands on the first of them, the string
        // count. Everything ahead of the counts keeps its real size because the rest of the copy
        // is unchanged.
        Game_Variables head = s.variables;
        head.strings.clear();
        head.commonSelfNumbers.clear();
        head.commonSelfStrings.clear();
        stringCountAt = variablesAt + measured([&](SaveStream& o) { head.writeSave(o); }) - 12;
        picturesAt = variablesAt + measured([&](SaveStream& o) { s.variables.writeSave(o); }) +
                     measured([&](SaveStream& o) { s.player.writeSave(o); });
        // Measured from the end of the file: the last two bytes come after the database section,
        // and the table count starts one byte into it. With 1000 plain bytes and a section of 300,
        // the section starts at 698 and the count at 699.
        tableCountAt = plain.size() - 2 - measured([&](SaveStream& o) { s.database.writeSave(o); }) + 1;

        // Drops the snapshot and flags the save left behind, so that the tests' loads start from
        // empty tables and have to go to the disk.
        liveSaveManager() = Game_SaveManager();
        reports.clear();
        liveVariables().setVariable(kVarNumberSet + 1, 1234);   // the running game differs from the save
    }

    // A plain file (no seeds, no checksum) from patched plain bytes.
    Bytes plainFile(Bytes bytes) const {
        // The first 20 bytes are the old header. The encoder puts a new one of its own in front,
        // so an offset measured in plain also holds in the result, and a patched byte reaches the
        // section readers instead of failing the checksum.
        return support::encodeSaveFrame(Bytes(bytes.begin() + 20, bytes.end()), {0, 0, 0});
    }

    bool liveGameUntouched() { return liveVariables().getVariable(kVarNumberSet + 1) == 1234; }

    // good is the file as it lies on the disk, plain the same file decoded. Offsets agree between
    // the two, which is why the cuts can use positions measured in plain on good.
    Bytes good, plain;
    std::size_t stringCountAt = 0, picturesAt = 0, tableCountAt = 0;
};

// Runs each damaged or foreign file twice, without flags and as an applied load, and expects the
// same outcome, rename and report both times.
TEST_F(SaveLoad, DamagedAndForeignFiles) {
    struct Row {
        const char* name;
        // A function, not the bytes, so that each run builds its file afresh from the untouched
        // good or plain.
        std::function<Bytes()> file;
        SaveLoadOutcome outcome;
        const char* renamedTo;   // nullptr: the file keeps its name
        const char* message;     // first line of the report, nullptr: none
        // Rows that leave this out have only the first line of their report checked.
        bool wholeNameInMessage = false;
    };
    // Cuts the encoded file, original header included, whereas the patched rows are rebuilt from
    // plain bytes. n must not exceed the size of good.
    const auto cut = [this](std::size_t n) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)); };
    // Answers a function that patches its own copy of plain, so one row's change never shows in
    // another. The patch is captured by value because the returned function is called long after
    // this one has ended.
    const auto patched = [this](std::function<void(Bytes&)> patch) {
        return [this, patch] {
            Bytes b = plain;
            patch(b);
            return plainFile(b);
        };
    };
    // The row names count one byte more than is appended: 199 added bytes make the row of 200,
    // which still loads, and 200 added bytes make the row of 201, the first to be refused.
    const auto trailing = [this](std::size_t n) {
        return [this, n] {
            Bytes b = plain;
            b.insert(b.end(), n, 0xAB);
            return plainFile(b);
        };
    };
    const char* damaged = "セーブデータが破損しています、.brokenファイルに置き換えました";
    // Files cut in the header or title, or lacking just the end marker, keep their name and raise
    // no report. Unreadable sections and wrong markers lead to .broken, another title or a version
    // above 139 to .anotherGame. The format marker is byte 20, the title's first letter byte 23,
    // and the version the two bytes right before the sections. The lying counts claim far more
    // entries than the file holds, such as 30000 pictures where one was saved.
    const Row rows[] = {
        {"0 bytes", [&] { return cut(0); }, SaveLoadOutcome::CutShort, nullptr, nullptr},
        {"20 bytes", [&] { return cut(20); }, SaveLoadOutcome::CutShort, nullptr, nullptr},
        {"21 bytes: the marker, no title", [&] { return cut(21); }, SaveLoadOutcome::CutShort, nullptr, nullptr},
        {"cut in the title block", [&] { return cut(30); }, SaveLoadOutcome::CutShort, nullptr, nullptr},
        {"cut in the system state", [&] { return cut(200); }, SaveLoadOutcome::Damaged, ".broken", damaged, true},
        {"cut in the variables", [&] { return cut(stringCountAt + 2); }, SaveLoadOutcome::Damaged, ".broken", damaged, true},
        {"cut in the pictures", [&] { return cut(picturesAt + 5); }, SaveLoadOutcome::Damaged, ".broken", damaged, true},
        {"cut before the end marker", [&] { return cut(good.size() - 1); }, SaveLoadOutcome::CutShort, nullptr, nullptr},
        {"bad format marker", patched([](Bytes& b) { b[20] = 24; }), SaveLoadOutcome::WrongMarker, ".broken", damaged},
        {"bad end marker", patched([](Bytes& b) { b.back() = 24; }), SaveLoadOutcome::WrongMarker, ".broken", damaged},
        {"200 trailing bytes", trailing(199), SaveLoadOutcome::Loaded, nullptr, nullptr},
        {"201 trailing bytes", trailing(200), SaveLoadOutcome::Damaged, ".broken", damaged, true},
        {"lying picture count", patched([this](Bytes& b) { putI16(b, picturesAt, 30000); }), SaveLoadOutcome::Damaged,
         ".broken", damaged, true},
        {"negative picture count", patched([this](Bytes& b) { putI16(b, picturesAt, -1); }), SaveLoadOutcome::Damaged,
         ".broken", damaged, true},
        {"lying string count", patched([this](Bytes& b) { putI32(b, stringCountAt, 0x7FFFFFF0); }),
         SaveLoadOutcome::Damaged, ".broken", damaged, true},
        {"lying table count", patched([this](Bytes& b) { putI32(b, tableCountAt, 1000000); }), SaveLoadOutcome::Damaged,
         ".broken", damaged, true},
        {"version 140", patched([this](Bytes& b) { putI16(b, support::decodeSaveFrame(good).sectionsStart - 2, 140); }),
         SaveLoadOutcome::Foreign, ".anotherGame", "【セーブエラー】"},
        {"version 32767", patched([this](Bytes& b) { putI16(b, support::decodeSaveFrame(good).sectionsStart - 2, 32767); }),
         SaveLoadOutcome::Foreign, ".anotherGame", "【セーブエラー】"},
        {"another game's title", patched([](Bytes& b) { b[23] = 'T'; }), SaveLoadOutcome::Foreign, ".anotherGame",
         "【セーブエラー】"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (bool apply : {false, true}) {
            SCOPED_TRACE(apply ? "applied" : "no flags");
            // Clearing the folder also removes the renamed file of the previous run, so the
            // existence checks below can only see what this load did.
            std::filesystem::remove_all(pathOf("Save"));
            writeBytes(pathOf(kSlot2), row.file());
            liveSaveManager() = Game_SaveManager();
            reports.clear();
            const SaveLoadOutcome outcome = liveSaveManager().loadSaveFileOutcome(2, apply, false, "Save/SaveData");
            if (row.outcome == SaveLoadOutcome::Loaded) {
                EXPECT_EQ(outcome, SaveLoadOutcome::Loaded);
                EXPECT_TRUE(reports.empty());
                // The applied run has just put 77 into the live game and asked for the return to
                // the title. Both are undone here, or the untouched checks of the following rows
                // would fail.
                liveVariables().setVariable(kVarNumberSet + 1, 1234);
                liveRunState().returningToTitle = 0;
                continue;
            }
            EXPECT_EQ(outcome, row.outcome);
            const Game_SaveManager& m = liveSaveManager();
            // An absent entry and a false one both count as not loaded. The count comes first
            // because at throws for an absent name, and at, unlike the index operator, adds no
            // entry.
            EXPECT_FALSE(m.loaded.count(fullName(kSlot2)) && m.loaded.at(fullName(kSlot2)));
            EXPECT_FALSE(m.missing.count(fullName(kSlot2)) && m.missing.at(fullName(kSlot2)));
            EXPECT_EQ(std::filesystem::exists(pathOf(kSlot2)), row.renamedTo == nullptr);
            if (row.renamedTo) {
                EXPECT_TRUE(std::filesystem::exists(pathOf(std::string(kSlot2) + row.renamedTo)));
            }
            if (row.message) {
                // Fatal on purpose, since the next lines index reports[0].
                ASSERT_EQ(reports.size(), 1u);
                EXPECT_EQ(reports[0].line1, row.message);
                if (row.wholeNameInMessage) {
                    EXPECT_EQ(reports[0].line2, fullName(kSlot2));
                }
            } else {
                EXPECT_TRUE(reports.empty());
            }
            EXPECT_TRUE(liveGameUntouched());
            EXPECT_EQ(liveRunState().returningToTitle, 0);
        }
    }
}

// Cuts at 0, 7, 14 and so on. The loop stops short of the full size, where the file would load.
// Every load is an applied one, so a cut that slipped through would turn 1234 into 77.
TEST_F(SaveLoad, EveryCutPointFailsWithoutTouchingTheGame) {
    for (std::size_t n = 0; n < good.size(); n += 7) {
        SCOPED_TRACE(n);
        std::filesystem::remove_all(pathOf("Save"));
        writeBytes(pathOf(kSlot2), Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_FALSE(liveSaveManager().loadSaveFile(2, true, false, "Save/SaveData"));
        EXPECT_TRUE(liveGameUntouched());
    }
}

TEST_F(SaveLoad, ForeignRenamesAddAnXWhileTheNameIsTaken) {
    Bytes b = plain;
    // Changes the title's first letter, so the file belongs to "Tample Game", the name the report
    // quotes below.
    b[23] = 'T';
    writeBytes(pathOf(kSlot2), plainFile(b));
    // Occupies the first choice of name with a one-byte file. The rename has to move on to
    // .anotherGamex and leave this byte as it is.
    writeBytes(pathOf(std::string(kSlot2) + ".anotherGame"), {1});
    EXPECT_FALSE(liveSaveManager().loadSaveFile(2, false, false, "Save/SaveData"));
    EXPECT_TRUE(std::filesystem::exists(pathOf(std::string(kSlot2) + ".anotherGamex")));
    EXPECT_EQ(fileBytes(pathOf(std::string(kSlot2) + ".anotherGame")), Bytes{1});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line2, "異なるゲーム「Tample Game」のセーブデータをロードしようとしました。セーブファイル名を変更します");
    EXPECT_EQ(reports[0].line3, "ファイル 「" + fullName(kSlot2) + ".anotherGamex」 を削除して下さい");
}

TEST_F(SaveLoad, ALegacyFileHasItsTitleConverted) {
    // The title a save carries is compared with this one, so the running game has to bear the same
    // name in UTF-8 as the legacy file does in its code page. SetUp loads the settings again for
    // the next test.
    gameSettings().texts[kGameTitle] = "冒険";
    // TearDown does not restore this global, so the test does it in its last line. The checks in
    // between are EXPECTs, which let execution carry on to that line even when they fail.
    const int language = DataLanguageIndex;
    DataLanguageIndex = 1;   // Japanese: code page 932
    const std::string legacyTitle = "\x96\x60\x8C\xAF";   // the same in code page 932
    // Leaves out the last byte, the end marker, because the frame built around the sections brings
    // its own.
    Bytes sections(plain.begin() + static_cast<std::ptrdiff_t>(support::decodeSaveFrame(good).sectionsStart), plain.end() - 1);
    writeBytes(pathOf(kSlot2), support::encodeSaveFrame(support::saveBody(legacyTitle, 139, sections), {3, 4, 5}, false));
    EXPECT_EQ(liveSaveManager().loadSaveFileOutcome(2, false, false, "Save/SaveData"), SaveLoadOutcome::Loaded);
    EXPECT_TRUE(reports.empty());
    DataLanguageIndex = language;
}

TEST_F(SaveLoad, FoldersAndPipesCountAsMissing) {
    std::filesystem::create_directories(pathOf(kSlot2));
    EXPECT_EQ(liveSaveManager().loadSaveFileOutcome(2, false, false, "Save/SaveData"), SaveLoadOutcome::Missing);
    // Opening a pipe for reading blocks until someone opens it for writing. A loader that opened
    // it like an ordinary file would hang the test here rather than fail it.
    ASSERT_EQ(mkfifo(pathOf("Save/SaveData03.sav").c_str(), 0600), 0);
    EXPECT_EQ(liveSaveManager().loadSaveFileOutcome(3, true, false, "Save/SaveData"), SaveLoadOutcome::Missing);
    EXPECT_TRUE(liveSaveManager().missing[fullName("Save/SaveData03.sav")]);
    EXPECT_TRUE(reports.empty());
}

// The checksum failure ends the program: in a child, which must exit with 1 after setting the
// file aside.
TEST_F(SaveLoad, AFlippedByteEndsTheProgramWithTheFileSetAside) {
    Bytes flipped = good;
    flipped[good.size() - 3] ^= 0x01;   // in the replay flag's neighbourhood: the sections still read
    writeBytes(pathOf(kSlot2), flipped);
    // The child works on a copy of the loaded game and tells its result by exit code: 1 from the
    // fatal error handler, 2 if the load returned with the game untouched, 3 if it returned with
    // the game changed. It leaves through _exit so that it never goes on to run the remaining
    // tests.
    const pid_t child = fork();
    if (child == 0) {
        liveRunState().scene = SceneReturnToTitle;   // the report itself is not shown
        setFatalErrorHandler([](const FatalError& error) { _exit(error.exitCode); });
        liveSaveManager().loadSaveFile(2, true, false, "Save/SaveData");
        _exit(liveGameUntouched() ? 2 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The child's memory is gone, but its rename happened on the shared disk, so the parent can
    // check it here.
    EXPECT_FALSE(std::filesystem::exists(pathOf(kSlot2)));
    EXPECT_TRUE(std::filesystem::exists(pathOf(std::string(kSlot2) + ".broken")));
}

// Files of every older version, written by the section writers in that version, load.
TEST_F(SaveLoad, OlderVersionsLoad) {
    const SaveSoundLists lists = currentSaveSoundLists();
    // 139 is the newest version that loads and 140 the first that is refused as foreign. The
    // section writers are handed the same number that goes into the file's frame, since a mismatch
    // would make the reader expect another layout.
    for (std::int16_t version : {-1, 96, 100, 110, 124, 125, 137, 139, 140}) {
        SCOPED_TRACE(version);
        SaveStream s;
        s.beginWrite(false, 1 << 20);
        Game_Map map;
        map.events.resize(1);
        map.writeSave(s, false, version);
        liveSystemState().writeSave(s, lists, version);
        liveVariables().writeSave(s, version);
        Game_Player().writeSave(s, version);
        // The sections have no separators, so this two-byte count must stand exactly between
        // player and database even when there is nothing to list.
        s.writeI16(0);   // no pictures
        ChangeableDatabase.writeSave(s);
        writeReplayBlock(s);
        // Only the bytes up to position were written; the buffer itself may be longer.
        Bytes sections(s.buffer.begin(), s.buffer.begin() + s.position);
        writeBytes(pathOf(kSlot2), support::encodeSaveFrame(support::saveBody("Sample Game", version, sections), {7, 8, 9}));
        liveSaveManager() = Game_SaveManager();
        reports.clear();
        const SaveLoadOutcome outcome = liveSaveManager().loadSaveFileOutcome(2, false, false, "Save/SaveData");
        if (version > 139) {
            EXPECT_EQ(outcome, SaveLoadOutcome::Foreign);
            continue;
        }
        EXPECT_EQ(outcome, SaveLoadOutcome::Loaded);
        // These files are written after SetUp changed the live variable, so they hold 1234 and not
        // the 77 of slot 1. A load without flags fills only the snapshot, so that is where the
        // value is looked up.
        EXPECT_EQ(liveSaveManager().snapshotFor(fullName(kSlot2)).variables.getVariable(kVarNumberSet + 1), 1234);
    }
}

// A name found once goes on answering true after its file is deleted, and a name found missing
// goes on answering false after a file appears. The replay flag is what makes slot 5 look at the
// disk again.
TEST_F(SaveLoad, LoadsWithoutFlagsAnswerFromTheTables) {
    EXPECT_TRUE(liveSaveManager().loadSaveFile(1, false, false, "Save/SaveData"));
    std::filesystem::remove(pathOf(kFirstSlotFile));
    EXPECT_TRUE(liveSaveManager().loadSaveFile(1, false, false, "Save/SaveData")) << "loaded: the disk is not read";

    EXPECT_FALSE(liveSaveManager().loadSaveFile(5, false, false, "Save/SaveData"));
    EXPECT_TRUE(liveSaveManager().missing[fullName("Save/SaveData05.sav")]);
    writeBytes(pathOf("Save/SaveData05.sav"), good);
    EXPECT_FALSE(liveSaveManager().loadSaveFile(5, false, false, "Save/SaveData")) << "known missing";
    EXPECT_TRUE(liveSaveManager().loadSaveFile(5, false, true, "Save/SaveData")) << "a replay looks again";
}

// A save standing on a map that cannot be set up: a map number the game's map list does not
// name, a negative one other than -1 (no map), or a map whose file the data folder lacks or
// holds damaged (damage past the save's checksum, a partly updated game). The applied load
// refuses it as damaged before the running game is touched, where setting the map up would
// have ended the game or left it without its map; reading its values is not refused. Maps the
// list names with their files, and no map at all, load.
TEST_F(SaveLoad, AnAppliedLoadOfASaveOnAMapTheGameDoesNotHaveIsRefused) {
    // The map number is the first four bytes of the first section.
    const std::size_t mapIdAt = support::decodeSaveFrame(good).sectionsStart;
    const std::filesystem::path caveFile = pathOf("Data/MapData/Map001.mps");
    // Kept in memory because the rows delete or shorten the file on the disk and later rows need
    // it whole again.
    const Bytes cave = fileBytes(caveFile);
    ASSERT_FALSE(cave.empty());
    enum class CaveFile { Whole, Missing, CutShort };
    struct Row {
        std::int32_t mapId;
        CaveFile caveFile;
        bool refused;
    };
    // The rows with a refused number keep the cave's file whole, so only the number can be the
    // reason. The two rows with a missing or cut file use the valid number 1, so only the file can
    // be.
    const Row rows[] = {
        {99, CaveFile::Whole, true},
        {2, CaveFile::Whole, true},
        {-2, CaveFile::Whole, true},
        {std::numeric_limits<std::int32_t>::min(), CaveFile::Whole, true},
        {1, CaveFile::Missing, true},
        {1, CaveFile::CutShort, true},
        {1, CaveFile::Whole, false},
        {-1, CaveFile::Whole, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.mapId << " with the cave's file " << static_cast<int>(row.caveFile));
        std::filesystem::remove(caveFile);
        if (row.caveFile != CaveFile::Missing)
            writeBytes(caveFile, row.caveFile == CaveFile::Whole ? cave : Bytes(cave.begin(), cave.begin() + 40));
        // The map file was changed directly on the disk, so listings remembered from the previous
        // row must not answer for this one.
        kitForgetFolderListings();
        Bytes b = plain;
        putI32(b, mapIdAt, row.mapId);
        for (bool apply : {false, true}) {
            SCOPED_TRACE(apply ? "applied" : "no flags");
            std::filesystem::remove_all(pathOf("Save"));
            writeBytes(pathOf(kSlot2), plainFile(b));
            liveSaveManager() = Game_SaveManager();
            reports.clear();
            const SaveLoadOutcome outcome = liveSaveManager().loadSaveFileOutcome(2, apply, false, "Save/SaveData");
            // Without the apply flag even a save on an impossible map loads, because its values
            // can be read without setting the map up.
            if (!row.refused || !apply) {
                EXPECT_EQ(outcome, SaveLoadOutcome::Loaded);
                EXPECT_TRUE(reports.empty());
                EXPECT_NE(liveRunState().scene, SceneQuit);
                if (apply) {
                    EXPECT_EQ(liveMap().mapId, row.mapId);
                }
                // Puts back what an applied load changed, so that the next row's untouched checks
                // start from 1234 and 0 again.
                liveVariables().setVariable(kVarNumberSet + 1, 1234);
                liveRunState().returningToTitle = 0;
                continue;
            }
            EXPECT_EQ(outcome, SaveLoadOutcome::Damaged);
            EXPECT_TRUE(std::filesystem::exists(pathOf(std::string(kSlot2) + ".broken")));
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].line1, "セーブデータが破損しています、.brokenファイルに置き換えました");
            EXPECT_EQ(reports[0].line2, fullName(kSlot2));
            EXPECT_TRUE(liveGameUntouched());
            EXPECT_EQ(liveRunState().returningToTitle, 0);
            // The quit scene would show that the load got as far as setting up the map and ended
            // the game there.
            EXPECT_NE(liveRunState().scene, SceneQuit);
        }
    }
}

// The applied load reads the saved map's file once: the check made before the running game is
// replaced reads it, and setting the map up takes what the check read.
TEST_F(SaveLoad, AnAppliedLoadReadsTheMapFileOnce) {
    const std::size_t mapIdAt = support::decodeSaveFrame(good).sectionsStart;
    Bytes b = plain;
    putI32(b, mapIdAt, 1);
    writeBytes(pathOf(kSlot2), plainFile(b));
    const auto caveSize = std::filesystem::file_size(pathOf("Data/MapData/Map001.mps"));
    support::CountingFileStreams counting;
    ASSERT_EQ(liveSaveManager().loadSaveFileOutcome(2, true, false, "Save/SaveData"), SaveLoadOutcome::Loaded);
    std::uint64_t caveBytes = 0;
    for (const auto& [path, bytes] : counting.bytesReadFrom)
        if (path.ends_with("Map001.mps")) caveBytes += bytes;
    // Reading the file twice would give double the size, and not reading it at all would give 0.
    // The sum matches on the end of the path because the folder in front differs from run to run.
    EXPECT_EQ(caveBytes, caveSize);
    EXPECT_EQ(liveMap().mapId, 1);
    EXPECT_NE(liveRunState().scene, SceneQuit);
    releaseRetiredInterpreters();
}

TEST_F(SaveLoad, AnAppliedLoadReplacesTheRunningGame) {
    // The save command runs inside a child of the main interpreter: it must outlive the load.
    EventInterpreter& main = liveSystemState().mainInterpreter;
    main.children.emplace_back();
    main.children.back().parent = &main;
    // This pointer is used again after the load, so the load must keep the child's storage alive
    // and unmoved while replacing the system state around it.
    EventInterpreter* running = &main.children.back();
    liveRunState().runningInterpreter = running;
    liveSoundManager().soundEffects.emplace_back();
    ASSERT_TRUE(liveSaveManager().loadSaveFile(1, true, false, "Save/SaveData"));
    EXPECT_TRUE(liveSoundManager().soundEffects.empty());
    EXPECT_EQ(liveVariables().getVariable(kVarNumberSet + 1), 77);
    // The variables came out of a snapshot, so their pointer has to be turned to the live system
    // state.
    EXPECT_EQ(liveVariables().system, &liveSystemState());
    EXPECT_EQ(livePictureList().pictures.size(), 1u);
    EXPECT_EQ(ChangeableDatabase.tables[0].records[0].numbers[1], 6);
    EXPECT_EQ(liveSystemState().lastSaveSlot, 1);
    EXPECT_EQ(liveRunState().returningToTitle, 1);
    EXPECT_TRUE(liveSaveManager().snapshots.empty()) << "an applied load drops every snapshot";
    EXPECT_TRUE(liveSaveManager().loaded.empty());
    // The child's parent now differs from the live main interpreter: the parent still has its one
    // child, while the live one, checked next, has none. The old tree was set aside under a new
    // parent address and lasts until releaseRetiredInterpreters, which also clears the running
    // pointer.
    EXPECT_EQ(running->parent->children.size(), 1u) << "the running child is alive";
    EXPECT_TRUE(liveSystemState().mainInterpreter.children.empty());
    releaseRetiredInterpreters();
    EXPECT_EQ(liveRunState().runningInterpreter, nullptr);
}

// System value 36 gives the player its shadow number, and the saved font faces go back to
// their slots (a face that is not installed falls back to the game's).
TEST_F(SaveLoad, AnAppliedLoadGivesThePlayerItsShadowAndTheFontSlotsTheirFaces) {
    liveSystemState().partySetting = 0x1234;
    liveSystemState().fontSlotFaces[2] = "Face Nobody Installed";
    ASSERT_TRUE(saveGameToFile(2, "Save/SaveData"));
    // Wiped after saving, so whatever the checks find afterwards can only have come from the file.
    // The 9 below is likewise a value that the load has to overwrite.
    liveSystemState().partySetting = 0;
    liveSystemState().fontSlotFaces[2].clear();
    livePlayer().hitRange.assign(1, 9);
    ASSERT_TRUE(liveSaveManager().loadSaveFile(2, true, false, "Save/SaveData"));
    // The shadow number is the low byte of the setting: 0x1234 gives 0x34.
    EXPECT_EQ(livePlayer().hitRange[0], 0x34);
    EXPECT_EQ(liveSystemState().fontSlotFaces[2], "Face Nobody Installed");
    EXPECT_EQ(liveSystemState().fontSlotValues[2], -1) << "the slot was set: the face is not installed";
    EXPECT_NE(fontCache().slotFaces[2], "Face Nobody Installed");
    releaseRetiredInterpreters();
}

TEST_F(SaveLoad, AReplayLoadStartsTheReplay) {
    ReplayLog log;
    log.append(5, 16);
    liveSaveManager().snapshotFor(fullName(kFirstSlotFile)).replayLog = log;
    ASSERT_TRUE(liveSaveManager().loadSaveFile(1, false, true, "Save/SaveData"));
    const ReplaySession& session = replaySession();
    EXPECT_TRUE(session.playing);
    EXPECT_FALSE(session.ended);
    EXPECT_EQ(liveRunState().scene, SceneReturnToTitle);
    // Compared with the snapshot as it stands after the load, not with the local log.
    EXPECT_EQ(session.log.codes, liveSaveManager().snapshotFor(fullName(kFirstSlotFile)).replayLog.codes);
    EXPECT_TRUE(liveGameUntouched());
}

TEST_F(SaveLoad, AnAppliedLoadWithoutChangeableTablesIsRefused) {
    ChangeableDatabase.tables.clear();
    ASSERT_TRUE(saveGameToFile(2, "Save/SaveData"));
    liveSaveManager() = Game_SaveManager();
    EXPECT_EQ(liveSaveManager().loadSaveFileOutcome(2, true, false, "Save/SaveData"), SaveLoadOutcome::NoChangeableDatabase);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "可変DB情報が保存されていないセーブデータを読み込みました、ロード処理中断");
    EXPECT_TRUE(liveGameUntouched());
    // Unlike a damaged file, this one was read completely, so it counts as loaded although
    // applying it was refused.
    EXPECT_TRUE(liveSaveManager().loaded[fullName(kSlot2)]);
}

}  // namespace
