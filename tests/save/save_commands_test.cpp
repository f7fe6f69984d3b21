// The SaveLoad, ReadSaveData and WriteSaveData commands on the live game.

#include "save_fixture.h"
#include "support/event_command_writer.h"
#include "system/event_interpreter.h"

namespace {

// Runs the save, read and write handlers of the event interpreter against a temporary game folder
// and checks files, live variables and collected reports. Each helper builds one command line and
// passes it to run, which makes it the current line and calls the handler directly; one test goes
// through update instead, to cover the dispatch by code. A slot's values live apart from the
// running game's, so tests give the two different values to show which one was used. Changes to a
// slot are flushed before its file is examined.
constexpr std::int32_t kSaveLoadCode = 220;
constexpr std::int32_t kReadSaveDataCode = 221;
constexpr std::int32_t kWriteSaveDataCode = 222;
constexpr VariableId kVar2 = kVarNumberSet + 2;
// Given where a slot number is expected, this id makes the command take the file name from string
// 0.
constexpr VariableId kFileText = kVarString + 0;

class SaveCommands : public SaveGame {
protected:
    void SetUp() override {
        SaveGame::SetUp();
        liveRunState().loadedThisFrame = 0;
        installVariableServices();
        // Tests assign strings 0 to 2 by index without growing the list, so the entries must exist
        // beforehand.
        liveVariables().strings.assign(5, "");
        interpreter.reset(false);
    }
    // Runs one line as the interpreter's current line.
    static bool run(EventInterpreter& on, bool (EventInterpreter::*handler)(), EventCommand line) {
        // The handlers take no argument, so a handler can find its line only through the
        // interpreter's list and current index.
        on.runOwnCommands({std::move(line)});
        on.currentCommandIndex = 0;
        return (on.*handler)();
    }
    bool saveLoad(std::int32_t operation, std::int32_t slot, EventInterpreter* on = nullptr) {
        return run(on ? *on : interpreter, &EventInterpreter::cmdSaveLoad,
                   support::makeCommand(kSaveLoadCode, {operation, slot}));
    }
    bool readData(std::vector<std::int32_t> arguments) {
        return run(interpreter, &EventInterpreter::cmdReadSaveData, support::makeCommand(kReadSaveDataCode, arguments));
    }
    bool writeData(std::vector<std::int32_t> arguments) {
        return run(interpreter, &EventInterpreter::cmdWriteSaveData, support::makeCommand(kWriteSaveDataCode, arguments));
    }
    EventInterpreter interpreter;
};

TEST_F(SaveCommands, SaveByNumberAndByText) {
    EXPECT_TRUE(saveLoad(0, 3));
    EXPECT_TRUE(std::filesystem::exists(pathOf("Save/SaveData03.sav")));

    // A hex escape swallows every hex digit after it; Q is not one, so the last control byte ends
    // where it should.
    liveVariables().strings[0] = "Save\x01\x02\x01Quick.sav";   // the Backslash sequence stands for "\"
    EXPECT_TRUE(saveLoad(0, kFileText));
    EXPECT_TRUE(std::filesystem::exists(pathOf("Save/Quick.sav")));
    EXPECT_TRUE(reports.empty());
}

// Through the run loop's dispatch: a save line, then a read of the saved slot by text.
TEST_F(SaveCommands, TheRunLoopDispatchesTheThreeCodes) {
    // The slot is saved with 5 and then rewritten to 6, so reading 6 back proves the value came
    // from the changed slot and not from the running game.
    liveVariables().setVariable(kVar2, 5);
    liveVariables().strings[0] = "Save/SaveData04.sav";
    interpreter.runOwnCommands(CommandList{
        support::makeCommand(kSaveLoadCode, {0, 4}),
        support::makeCommand(kWriteSaveDataCode, {6, kFileText, kVar2}),
        support::makeCommand(kReadSaveDataCode, {kVarNumberSet + 3, kFileText, kVar2}),
        support::makeCommand(kEndOfListCode)});
    // A line with a result hands control back; the next update goes on after it.
    for (int frame = 0; frame < 10 && !interpreter.idle(); ++frame) interpreter.update();
    EXPECT_TRUE(std::filesystem::exists(pathOf("Save/SaveData04.sav")));
    EXPECT_EQ(liveVariables().getVariable(kVarNumberSet + 3), 6);
    EXPECT_TRUE(reports.empty());
}

TEST_F(SaveCommands, NamesOutsideTheGameFolderAreRefused) {
    for (const char* text : {"../x.sav", "./x.sav", "/tmp/x.sav", "Save\\\\..\\\\x.sav"}) {
        SCOPED_TRACE(text);
        reports.clear();
        liveVariables().strings[0] = text;
        // A refused name still returns true; the refusal shows only in the report, one for the
        // save and one for the write.
        EXPECT_TRUE(saveLoad(0, kFileText));
        EXPECT_TRUE(writeData({1, kFileText, kVar2}));
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].line1, "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
    }
    // Slot changes still waiting in memory would reach the disk here, so the missing files below
    // mean refusal and not delay.
    flushDirtySaves();
    EXPECT_FALSE(std::filesystem::exists(pathOf("x.sav")));
    EXPECT_FALSE(std::filesystem::exists(folder.path.parent_path() / "x.sav"));
}

TEST_F(SaveCommands, LoadRestoresTheGameAndEndsTheMainList) {
    liveVariables().setVariable(kVar2, 8);
    ASSERT_TRUE(saveLoad(0, 1));
    liveVariables().setVariable(kVar2, 9);
    liveSystemState().mainInterpreter.runOwnCommands({support::makeCommand(kSaveLoadCode, {1, 1})});

    // Operation 1 is a load. In a parallel interpreter it is refused with a report, and variable 2
    // keeps the live 9 instead of the saved 8.
    interpreter.isParallel = 1;
    EXPECT_TRUE(saveLoad(1, 1));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！");
    EXPECT_EQ(liveVariables().getVariable(kVar2), 9);

    // Run from the main interpreter itself: the record it lives in is replaced under it.
    EventInterpreter& main = liveSystemState().mainInterpreter;
    EXPECT_TRUE(saveLoad(1, 1, &main));
    EXPECT_EQ(liveVariables().getVariable(kVar2), 8);
    EXPECT_EQ(liveRunState().loadedThisFrame, 1);
    // Fetches the main interpreter anew, since the reference taken above dates from before the
    // load replaced the record.
    EXPECT_TRUE(liveSystemState().mainInterpreter.idle());
    releaseRetiredInterpreters();
}

TEST_F(SaveCommands, ReplayLoadSetsTheFrameFlagOnly) {
    ASSERT_TRUE(saveLoad(0, 1));
    EXPECT_TRUE(saveLoad(2, 1));
    EXPECT_TRUE(replaySession().playing);
    EXPECT_EQ(liveRunState().loadedThisFrame, 1);
    EXPECT_EQ(liveRunState().returningToTitle, 0);
}

TEST_F(SaveCommands, ReadAndWriteSlotValues) {
    liveVariables().setVariable(kVar2, 40);
    ASSERT_TRUE(saveLoad(0, 1));
    // WriteSaveData: value 41 (a literal) into variable 2 of slot 1; then its string 1 by text.
    EXPECT_TRUE(writeData({41, 1, kVar2}));
    liveVariables().strings[1] = "note";
    EXPECT_TRUE(writeData({kVarString + 1, 1, kVarString + 1}));
    // ReadSaveData into variable 3 and string 2, the slot's id given indirectly.
    liveVariables().setVariable(kVarNumberSet + 5, kVar2);
    // The final 1 makes the third argument indirect: variable 5 holds the id of variable 2, so the
    // slot's variable 2 is read, giving 41.
    EXPECT_TRUE(readData({kVarNumberSet + 3, 1, kVarNumberSet + 5, 1}));
    EXPECT_EQ(liveVariables().getVariable(kVarNumberSet + 3), 41);
    EXPECT_TRUE(readData({kVarString + 2, 1, kVarString + 1}));
    EXPECT_EQ(liveVariables().strings[2], "note");
    EXPECT_EQ(liveVariables().getVariable(kVar2), 40) << "the running game is not the slot";

    // By text: a shared file that counts visits.
    liveVariables().strings[0] = "Save/Shared.sav";
    // The file does not exist at the first visit, so the first read must count as 0 for the total
    // to go 1, 2, 3.
    for (int visit = 0; visit < 3; ++visit) {
        readData({kVarNumberSet + 4, kFileText, kVar2});
        liveVariables().setVariable(kVarNumberSet + 4, liveVariables().getVariable(kVarNumberSet + 4) + 1);
        writeData({kVarNumberSet + 4, kFileText, kVar2});
        flushDirtySaves();
    }
    // A fresh manager holds no slot in memory, so the 3 below has to come from the flushed file.
    liveSaveManager() = Game_SaveManager();
    EXPECT_EQ(readSaveSlotVariable(0, kVar2, "Save/Shared.sav"), 3);
    EXPECT_TRUE(reports.empty());
}

}  // namespace
