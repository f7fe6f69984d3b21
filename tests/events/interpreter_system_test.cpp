// The system command's file and map-setting sub-codes (the restart is played end to end by the
// player's tests).

#include "database_command_fixture.h"
#include "kit/graphics.h"

namespace {

constexpr std::int32_t kSystemCommand = 10001;
// The gap at 19 is intended here: the last test expects that sub-code to do nothing.
enum : std::int32_t { kCreateFolder = 16, kSaveScreenJpeg = 17, kCopyFile = 18, kEditMapSetting = 20 };

EventCommand systemLine(std::int32_t subCode, const std::string& text) {
    return support::makeCommand(kSystemCommand, {subCode}, {text});
}

}  // namespace

class SystemCommand : public DatabaseCommandGame {
protected:
    // Compared with the whole report, so it must match the message byte for byte. It says that
    // files outside the game folder can be neither written nor read.
    const std::string outside = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";
};

TEST_F(SystemCommand, CopiesAFileAndKeepsTheDestinationWhenTheSourceIsMissing) {
    writeFile("a.txt", "new");
    writeFile("b.txt", "old");
    variable(5) = 2;
    // The target would still resolve inside the game folder, but a path with .. in it is refused
    // with the same message.
    run(systemLine(kCopyFile, "a.txt>>Sub\\..\\c\\v[5].txt"));
    EXPECT_EQ(takeReports(), std::vector<std::string>{outside});
    // A.TXT finds a.txt, so the source is matched without regard to case. The empty reports also
    // show that takeReports() removed the earlier one.
    run(systemLine(kCopyFile, "A.TXT>>b.txt"));
    EXPECT_EQ(readFile("b.txt"), "new");
    EXPECT_TRUE(takeReports().empty());

    startupState().testPlay = true;
    // b.txt holds "new" from the copy before, so a destination emptied by the failed copy would
    // show.
    run(systemLine(kCopyFile, "missing.txt>>b.txt"));
    EXPECT_EQ(readFile("b.txt"), "new");
    EXPECT_EQ(takeReports(), std::vector<std::string>{"[Copy Error] The file could not be copied"});

    run(systemLine(kCopyFile, "a.txt to b.txt"));
    const auto reports = takeReportLines();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][0], "[Copy Error] Not found \">>\"");
    EXPECT_NE(reports[0][1].find("処理地点"), std::string::npos);
}

TEST_F(SystemCommand, EditsTheMapsExtraTileImages) {
    Game_SystemState& state = liveSystemState();
    struct Case {
        const char* name;
        std::string text;
        std::size_t length;        // of all five lists afterwards
        std::vector<std::int32_t> entry4;   // lists at entry 4, when set
        std::vector<std::string> reports;
        bool flagged;
    };
    // Field 1 is one less than the entry it sets, so 3 sets entry 4 and the lists grow to 5. In
    // "w.png=>3" the 3 is read again for both offsets, giving 3 and 3, while the frame fields find
    // nothing and are raised to 1.
    const Case cases[] = {
        {"sets entry 4", "water.png=>3,1,2/4,5", 5, {1, 2, 4, 5}, {}, true},
        {"lists 3 and 4 at least 1", "water.png=>3,-7,8/0,-2", 5, {-7, 8, 1, 1}, {}, true},
        {"field 1 of 0", "water.png=>0,1,2/4,5", 0, {}, {}, false},
        {"field 1 not a number", "water.png=>x,1,2/4,5", 0, {}, {}, false},
        {"field 1 of 20 digits", "water.png=>12345678901234567890,1,2/4,5", 0, {}, {"[MapSetting Error] Number too large: 12345678901234567890"}, false},
        {"no arrow", "water.png 3,1,2/4,5", 0, {}, {"[MapSetting Error] Not found \"=>\""}, false},
        // Fields 1 and 2 leave the rest as it is when their comma is missing.
        {"missing separators", "w.png=>3", 5, {3, 3, 1, 1}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty lists, so a length of 0 afterwards proves that a refused
        // text added nothing.
        state.chipImageNames.clear();
        for (auto* list : {&state.chipOffsetX, &state.chipOffsetY, &state.chipFrameCounts, &state.chipFrameWaits}) list->clear();
        liveRunState().tilesetChanged = 0;
        run(systemLine(kEditMapSetting, c.text));
        EXPECT_EQ(takeReports(), c.reports);
        EXPECT_EQ(state.chipImageNames.size(), c.length);
        for (auto* list : {&state.chipOffsetX, &state.chipOffsetY, &state.chipFrameCounts, &state.chipFrameWaits})
            EXPECT_EQ(list->size(), c.length);
        // The refused cases leave the lists empty, so entry 4 is read only where the case expects
        // it to exist.
        if (!c.entry4.empty()) {
            EXPECT_EQ(state.chipImageNames[4], c.text.substr(0, c.text.find("=>")));
            EXPECT_EQ((std::vector<std::int32_t>{state.chipOffsetX[4], state.chipOffsetY[4], state.chipFrameCounts[4],
                                                 state.chipFrameWaits[4]}),
                      c.entry4);
        }
        EXPECT_EQ(liveRunState().tilesetChanged, c.flagged ? 1 : 0);
    }

    run(systemLine(kEditMapSetting, "water.png=>3,1,2/4,5"));
    // Cleared so that the 0 checked below belongs to RESET, which empties the lists without
    // flagging the tileset.
    liveRunState().tilesetChanged = 0;
    run(systemLine(kEditMapSetting, "RESET"));
    EXPECT_TRUE(state.chipImageNames.empty());
    EXPECT_TRUE(state.chipFrameWaits.empty());
    EXPECT_EQ(liveRunState().tilesetChanged, 0);
}

TEST_F(SystemCommand, CreatesOneFolderInsideTheGameFolder) {
    run(systemLine(kCreateFolder, "Shots"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.path / "Shots"));
    // No parent is created on the way: with Missing absent, nothing is made and nothing is
    // reported.
    run(systemLine(kCreateFolder, "Missing\\Inner"));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "Missing"));
    EXPECT_TRUE(takeReports().empty());
    for (const char* name : {"../Escaped", "/tmp/zoka-escaped", "Shots/../../Escaped"}) {
        SCOPED_TRACE(name);
        run(systemLine(kCreateFolder, name));
        EXPECT_EQ(takeReports(), std::vector<std::string>{outside});
    }
    // Looks beside the game folder as well, since a report alone would not prove that nothing was
    // created there.
    EXPECT_FALSE(std::filesystem::exists(folder.path.parent_path() / "Escaped"));
}

TEST_F(SystemCommand, SavesTheScreenUnderANameWithValues) {
    variable(5) = 12;
    run(systemLine(kSaveScreenJpeg, "shot\\v[5].jpg"));
    const std::string bytes = readFile("shot12.jpg");
    ASSERT_GE(bytes.size(), 3u);
    // FF D8 FF opens a JPEG file, so an image saved in another format would not pass.
    EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");
    run(systemLine(kSaveScreenJpeg, "..\\shot.jpg"));
    EXPECT_EQ(takeReports(), std::vector<std::string>{outside});
}

TEST_F(SystemCommand, OtherSubCodesDoNothing) {
    writeFile("a.txt", "x");
    // The text is a valid copy with an existing source, so a sub-code wrongly taken for 18 would
    // leave b.txt behind.
    for (std::int32_t code : {15, 19, 21, -1}) {
        SCOPED_TRACE(code);
        run(support::makeCommand(kSystemCommand, {code}, {"a.txt>>b.txt"}));
        EXPECT_FALSE(std::filesystem::exists(folder.path / "b.txt"));
        EXPECT_TRUE(takeReports().empty());
    }
}
