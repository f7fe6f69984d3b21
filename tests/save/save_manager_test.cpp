// The manager's tables: file names, single values of a slot, the once-a-frame flush and its
// order, nested flushes, replays, pending writes across loads and quits, and the bounds.

#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include "app/shutdown.h"
#include "save_fixture.h"

namespace {

class SaveManager : public SaveGame {
protected:
    // Ten sets of twenty numbers and five strings give the slot tests valid ids to read and write.
    void SetUp() override {
        SaveGame::SetUp();
        liveVariables().numberSets.assign(10, std::vector<std::int32_t>(20, 0));
        liveVariables().strings.assign(5, "");
        // Replaces the base hook. The save code asks for free space before writing a file, so
        // logging the question records which files are written and in what order, including those
        // that then fail because available is 0.
        hooks().availableBytes = [this](const std::string& name) {
            written.push_back(name);
            return available;
        };
    }
    SaveSystemHooks& hooks() { return saveSystemHooks(); }
    std::vector<std::string> written;   // full names, in the order they were written
};

constexpr VariableId kVar3 = kVarNumberSet + 3;

TEST_F(SaveManager, FileNames) {
    struct Row {
        std::int32_t slot;
        const char* name;
        const char* file;
    };
    // Slots are padded to two digits with the sign outside the padding, so -1 gives -01 and 100
    // stays as it is. Slot 0 uses the name alone and adds no extension. The smallest int has no
    // positive counterpart, so its digits cannot be had by plain negation. The %s has to come
    // through literally, which rules out using the name as a format string.
    const Row rows[] = {
        {3, "Save/SaveData", "Save/SaveData03.sav"},      {100, "Save/SaveData", "Save/SaveData100.sav"},
        {-1, "Save/SaveData", "Save/SaveData-01.sav"},    {0, "Save/Quick.sav", "Save/Quick.sav"},
        {INT_MIN, "S", "S-2147483648.sav"},               {INT_MAX, "S", "S2147483647.sav"},
        {7, "名前%s", "名前%s07.sav"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(saveFileName(row.slot, row.name), row.file);
        EXPECT_EQ(fullSaveFileName(row.slot, row.name), gameFolders().programFolder + row.file);
    }
    EXPECT_TRUE(saveGameToFile(-1, "Save/SaveData"));
    EXPECT_TRUE(std::filesystem::exists(pathOf("Save/SaveData-01.sav")));
}

TEST_F(SaveManager, SlotZeroNamesLeavingTheFolderAreRefused) {
    startupState().testPlay = true;
    // The last name would stay inside the folder, yet it is refused too: two dots anywhere in the
    // name are enough.
    for (const char* name : {"../x.sav", "C:/x.sav", "Save/..x.sav"}) {
        SCOPED_TRACE(name);
        reports.clear();
        EXPECT_FALSE(saveGameToFile(0, name));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].line2, "ゲームフォルダ外部にはファイル出力できません。");
    }
    startupState().testPlay = false;
    reports.clear();
    EXPECT_FALSE(saveGameToFile(0, "../x.sav"));
    EXPECT_TRUE(reports.empty()) << "only test play says why";
    // The refusal comes before the free-space question, so no name was logged even in the test
    // play runs.
    EXPECT_TRUE(written.empty());
}

TEST_F(SaveManager, ReadingSlotValues) {
    liveVariables().setVariable(kVar3, 5);
    liveVariables().strings[1] = "saved text";
    ChangeableDatabase.tables[0].records[0].numbers = {31, 32};
    ASSERT_TRUE(saveGameToFile(2, "Save/SaveData"));
    // The live values are changed and the manager is emptied, so 5 and 32 below can only come from
    // the file.
    liveVariables().setVariable(kVar3, 6);
    ChangeableDatabase.tables[0].records[0].numbers = {41, 42};
    liveSaveManager() = Game_SaveManager();

    EXPECT_EQ(readSaveSlotVariable(2, kVar3, "Save/SaveData"), 5);
    EXPECT_EQ(readSaveSlotString(2, kVarString + 1, "Save/SaveData"), "saved text");
    EXPECT_EQ(readSaveSlotVariable(2, kVarSystem + 24, "Save/SaveData"), 1) << "read whole from its file";
    // The file recorded the last slot as it stood when it was written, which was -1. The live
    // value became 2 only once the save was done.
    EXPECT_EQ(readSaveSlotVariable(2, kVarSystem + 25, "Save/SaveData"), -1) << "the slot before that save";
    EXPECT_EQ(liveVariables().getVariable(kVarSystem + 25), 2);
    EXPECT_EQ(readSaveSlotVariable(2, kVarChangeableDb + 1, "Save/SaveData"), 32) << "the slot's own database";
    EXPECT_EQ(readSaveSlotVariable(-1, kVar3, "Save/SaveData"), 0);
    EXPECT_EQ(readSaveSlotString(-1, kVarString + 1, "Save/SaveData"), "ERROR -1番目以下のデータを読みに行っています");

    // Starts from an empty manager so that the snapshot check at the end shows that the refused
    // ids loaded nothing.
    liveSaveManager() = Game_SaveManager();
    for (VariableId id : {kVarThisMapSelf, kVarThisMapSelf + 99999, kVarThisCommonSelf + 5})
        EXPECT_EQ(readSaveSlotVariable(2, id, "Save/SaveData"), 0);
    EXPECT_EQ(readSaveSlotString(2, kVarThisCommonSelf + 5, "Save/SaveData"), "");
    EXPECT_TRUE(liveSaveManager().snapshots.empty()) << "refused without touching the disk";
}

TEST_F(SaveManager, AMissingSlotReadsZeroWithoutLookingAgain) {
    // This first read enters the name among the missing ones, and that entry answers the read
    // after the copy.
    EXPECT_EQ(readSaveSlotVariable(4, kVar3, "Save/SaveData"), 0);
    EXPECT_TRUE(liveSaveManager().missing[fullName("Save/SaveData04.sav")]);
    ASSERT_TRUE(saveGameToFile(1, "Save/SaveData"));
    std::filesystem::copy_file(pathOf("Save/SaveData01.sav"), pathOf("Save/SaveData04.sav"));
    // A 9 below would mean that the read fell through to the running game.
    liveVariables().setVariable(kVar3, 9);
    EXPECT_EQ(readSaveSlotVariable(4, kVar3, "Save/SaveData"), 0);
}

// The writes change only the slot's snapshot and mark its name as pending. The flush then writes
// each pending name once, so three writes to slot 3 make one file.
TEST_F(SaveManager, WritesReachTheFileOnceAtTheFlush) {
    writeSaveSlotVariable(3, kVar3, 11, "Save/SaveData");
    writeSaveSlotVariable(3, kVar3 + 1, 12, "Save/SaveData");
    writeSaveSlotString(3, kVarString + 2, "two writes, one file", "Save/SaveData");
    EXPECT_EQ(readSaveSlotVariable(3, kVar3, "Save/SaveData"), 11) << "reads see the pending write";
    EXPECT_FALSE(std::filesystem::exists(pathOf("Save/SaveData03.sav")));
    EXPECT_TRUE(flushDirtySaves());
    EXPECT_EQ(written, std::vector<std::string>{fullName("Save/SaveData03.sav")});
    EXPECT_FALSE(liveSaveManager().hasDirtyNames());

    liveSaveManager() = Game_SaveManager();
    EXPECT_EQ(readSaveSlotVariable(3, kVar3, "Save/SaveData"), 11);
    EXPECT_EQ(readSaveSlotVariable(3, kVar3 + 1, "Save/SaveData"), 12);
    EXPECT_EQ(readSaveSlotString(3, kVarString + 2, "Save/SaveData"), "two writes, one file");
    EXPECT_EQ(readSaveSlotVariable(3, kVar3 + 2, "Save/SaveData"), 0) << "the rest is a fresh game";

    // A negative slot and ids that belong to the current map or common event are refused at the
    // write, so no name becomes pending and the flush has nothing to do.
    written.clear();
    writeSaveSlotVariable(-1, kVar3, 1, "Save/SaveData");
    writeSaveSlotVariable(3, kVarThisMapSelf + 4, 1, "Save/SaveData");
    writeSaveSlotString(3, kVarThisCommonSelf + 5, "x", "Save/SaveData");
    flushDirtySaves();
    EXPECT_TRUE(written.empty());
}

TEST_F(SaveManager, FlushWritesInNameOrderAndForgetsFailures) {
    for (const char* name : {"Save/b.sav", "Save/a.sav", "Save/C.sav", "Save/a.sav"})
        writeSaveSlotVariable(0, kVar3, 1, name);
    available = 0;   // every write fails
    flushDirtySaves();
    // Four writes make three names, since a.sav was given twice. The order is by byte value, in
    // which capital C (0x43) comes before a (0x61) and b (0x62).
    EXPECT_EQ(written, (std::vector<std::string>{fullName("Save/C.sav"), fullName("Save/a.sav"), fullName("Save/b.sav")}));
    EXPECT_EQ(reports.size(), 3u);
    written.clear();
    available = std::int64_t{1} << 40;
    flushDirtySaves();
    EXPECT_TRUE(written.empty()) << "a failed write is not tried again";
}

// The error report flushes first: a report made while a load holds the stream must wait.
TEST_F(SaveManager, AFlushAskedForDuringALoadWaitsForTheNextFrame) {
    writeSaveSlotVariable(5, kVar3, 1, "Save/SaveData");
    std::vector<std::uint8_t> wrongMarker(40, 0);
    wrongMarker[20] = 24;
    writeBytes(pathOf("Save/SaveData06.sav"), wrongMarker);   // damaged: reported
    // Flushes from inside the report, while the load is still under way. The flush must write
    // nothing then but keep slot 5 pending, which the explicit flush afterwards shows.
    hooks().report = [this](std::string a, std::string, std::string) {
        reports.push_back({a, "", ""});
        flushDirtySaves();
    };
    liveSaveManager().loadSaveFile(6, false, false, "Save/SaveData");
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(written.empty());
    flushDirtySaves();
    EXPECT_EQ(written, std::vector<std::string>{fullName("Save/SaveData05.sav")});
}

TEST_F(SaveManager, NothingIsSavedWhileAReplayPlays) {
    replaySession().playing = true;
    // The save answers true although it writes no file and makes no snapshot.
    EXPECT_TRUE(saveGameToFile(1, "Save/SaveData"));
    EXPECT_FALSE(std::filesystem::exists(pathOf("Save/SaveData01.sav")));
    EXPECT_TRUE(liveSaveManager().snapshots.empty());
}

TEST_F(SaveManager, PendingWritesSurviveAnAppliedLoad) {
    ASSERT_TRUE(saveGameToFile(1, "Save/SaveData"));
    ASSERT_TRUE(saveGameToFile(2, "Save/SaveData"));
    writeSaveSlotVariable(2, kVar3, 22, "Save/SaveData");
    writeSaveSlotVariable(1, kVar3, 11, "Save/SaveData");   // the name about to be loaded
    // Forgets the two saves above, so that only files written by the load itself are listed.
    written.clear();
    ASSERT_TRUE(liveSaveManager().loadSaveFile(1, true, false, "Save/SaveData"));
    EXPECT_EQ(written, std::vector<std::string>{fullName("Save/SaveData01.sav")}) << "written before it is read";
    EXPECT_EQ(liveVariables().getVariable(kVar3), 11);
    // Slot 1 was flushed and applied, so its snapshot could go. Slot 2 still has an unwritten
    // value of 22, which exists nowhere but in its snapshot.
    EXPECT_EQ(liveSaveManager().snapshots.size(), 1u) << "only the pending name keeps its snapshot";
    flushDirtySaves();
    liveSaveManager() = Game_SaveManager();
    EXPECT_EQ(readSaveSlotVariable(2, kVar3, "Save/SaveData"), 22);
    EXPECT_EQ(readSaveSlotVariable(2, kVarSystem + 24, "Save/SaveData"), 1);
}

TEST_F(SaveManager, AWriteInTheFrameThatQuitsIsWritten) {
    // The child makes the pending write and shuts the game down. The parent's manager never heard
    // of this name, so the read at the end has to find the value in the file the child left.
    const pid_t child = fork();
    if (child == 0) {
        writeSaveSlotVariable(0, kVar3, 7, "Save/Quit.sav");
        liveRunState().scene = SceneQuit;
        shutdownGame();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readSaveSlotVariable(0, kVar3, "Save/Quit.sav"), 7);
}

// A thousand synced writes and six hundred slots copied in behind the file layer's back, in the
// game folder as a player has it (on whatever file system the tests' temporary folder lies).
TEST_F(SaveManager, ManySlotNamesStayBounded) {
    const std::filesystem::path programFolder = gameFolders().programFolder;
    const auto pathOf = [&](const std::string& relative) { return programFolder / relative; };
    ASSERT_TRUE(saveGameToFile(1, "Save/SaveData"));
    for (int i = 0; i < 600; ++i) {
        std::filesystem::copy_file(pathOf("Save/SaveData01.sav"), pathOf("Save/Many" + std::to_string(i) + ".sav"));
        // Each read loads one more slot, far beyond the limit on clean snapshots, so the early
        // names have to make room. A dropped name loses its loaded flag as well, as the check on
        // Many0 shows.
        readSaveSlotVariable(0, kVar3, "Save/Many" + std::to_string(i) + ".sav");
    }
    EXPECT_LE(liveSaveManager().snapshots.size(), kMaxCleanSnapshots);
    EXPECT_TRUE(liveSaveManager().loaded.count(fullName("Save/Many599.sav")));
    EXPECT_FALSE(liveSaveManager().loaded.count(fullName("Save/Many0.sav"))) << "least recently used dropped";

    written.clear();
    // The loop condition makes one name more than the limit. Crossing it writes out all pending
    // names at once, without waiting for a flush, so none is left pending.
    for (std::size_t i = 0; i <= kMaxDirtyNamesPerFrame; ++i) writeSaveSlotVariable(0, kVar3, 1, "D" + std::to_string(i));
    EXPECT_EQ(written.size(), kMaxDirtyNamesPerFrame + 1) << "written early";
    EXPECT_FALSE(liveSaveManager().hasDirtyNames());
    EXPECT_LE(liveSaveManager().snapshots.size(), kMaxCleanSnapshots);
}

TEST_F(SaveManager, MissingNamesStayBounded) {
    // Ten names more than the limit: M0 to M9 fall out in the order they came in, and the table
    // stays exactly full.
    for (std::size_t i = 0; i < kMaxMissingNames + 10; ++i) readSaveSlotVariable(0, kVar3, "M" + std::to_string(i));
    EXPECT_EQ(liveSaveManager().missing.size(), kMaxMissingNames);
    EXPECT_FALSE(liveSaveManager().missing.count(fullName("M0"))) << "oldest first";
}

}  // namespace
