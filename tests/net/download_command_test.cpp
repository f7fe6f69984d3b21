// The Download event command: its options, refusals and the interpreter's wait.

#include "download_fixture.h"

#include "gamedata/game_settings.h"
#include "system/event_interpreter.h"

namespace {

// The code takes index 0 of a line's arguments, so the command's own arguments start at index 1.
constexpr std::int32_t kDownloadCode = 260;

// Builds a command line from the arguments that follow the code; the strings are the URL, the
// target and, for a POST, the text to send.
EventCommand downloadLine(std::vector<std::int32_t> arguments, std::vector<std::string> strings) {
    EventCommand line;
    line.arguments = std::move(arguments);
    line.arguments.insert(line.arguments.begin(), kDownloadCode);
    line.strings = std::move(strings);
    return line;
}

// An interpreter standing on the one line given.
std::unique_ptr<EventInterpreter> interpreterOn(EventCommand line) {
    auto interpreter = std::make_unique<EventInterpreter>();
    // The empty command gives the list a line after the download. The index is then set to 0
    // because the tests call cmdDownload directly, and it reads the line the interpreter stands
    // on.
    interpreter->runOwnCommands({std::move(line), EventCommand{}});
    interpreter->currentCommandIndex = 0;
    return interpreter;
}

// Marks the game's text as UTF-8 for the test, since the command strings are written that way
// here, and puts the program-wide flag back before the base fixture takes down the rest.
class DownloadCommand : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        savedUtf8 = gameDataTextIsUtf8;
        gameDataTextIsUtf8 = 1;
    }
    void TearDown() override {
        gameDataTextIsUtf8 = savedUtf8;
        DownloadTest::TearDown();
    }
    int savedUtf8 = -1;
};

}  // namespace

// The third argument holds option bits: 0x4 encodes the query, 0x10 sends a POST and 0x40 encodes
// its text, so 0x50 is an encoded POST. When the argument is left out, the third string is ignored
// and a GET goes out.
TEST_F(DownloadCommand, OptionsShapeTheRequest) {
    const std::string echo = server().httpUrl("/echo/e.txt");
    struct Case {
        const char* name;
        std::vector<std::int32_t> arguments;   // after the code
        std::vector<std::string> strings;
        std::string expectedStart;
    };
    const Case cases[] = {
        {"a GET", {1, kStringVariable, 0}, {echo + "?a=b", ""}, "path=/echo/e.txt?a=b\n"},
        {"value codes", {1, kStringVariable, 0}, {echo + "?v=\\s[5]", ""}, "path=/echo/e.txt?v=42\n"},
        {"the query encoded", {1, kStringVariable, 0x4}, {echo + "?a=b c", ""}, "path=/echo/e.txt?a=b+c\n"},
        {"a POST", {1, kStringVariable, 0x10}, {echo, "", "x=1"}, "type=application/x-www-form-urlencoded;body=x=1"},
        {"a POST encoded", {1, kStringVariable, 0x50}, {echo, "", "x y"}, "type=application/x-www-form-urlencoded;body=x+y"},
        {"three arguments: no options, no POST", {1, kStringVariable}, {echo, "", "x=1"}, "path=/echo/e.txt\n"},
    };
    // The code \s[5] reads string variable 5, whose full number is 3000000 + 5.
    liveVariables().setStringVariable(3000005, nullptr, "42");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto interpreter = interpreterOn(downloadLine(c.arguments, c.strings));
        EXPECT_TRUE(interpreter->cmdDownload());
        runToEnd();
        // Only the start is compared, because the echo of a GET goes on with the request's headers
        // after the path line.
        EXPECT_EQ(liveVariables().getStringVariable(kStringVariable).substr(0, c.expectedStart.size()), c.expectedStart);
        EXPECT_TRUE(reports.empty());
    }
}

// A first argument of 2 asks the interpreter to wait. The wait has to end whatever the outcome, or
// the event would hang on a failed download, hence the 404 case.
TEST_F(DownloadCommand, TheInterpreterWaitsUntilTheJobEnds) {
    for (const std::string path : {"/ok/w.txt", "/404/w.txt"}) {
        SCOPED_TRACE(path);
        auto interpreter = interpreterOn(downloadLine({2, 0, 0}, {server().httpUrl(path), "dl/"}));
        interpreter->cmdDownload();
        EXPECT_TRUE(interpreter->downloadWait.waiting());
        // Copying the interpreter must not cut it off from the job: both copies look at one flag,
        // so the end of the job releases both.
        const EventInterpreter snapshot = *interpreter;
        EXPECT_TRUE(snapshot.downloadWait.waiting()) << "a copy shares the wait";
        runToEnd();
        EXPECT_FALSE(interpreter->downloadWait.waiting());
        EXPECT_FALSE(snapshot.downloadWait.waiting());
    }
    auto interpreter = interpreterOn(downloadLine({0, 0, 0}, {server().httpUrl("/ok/n.txt"), ""}));
    interpreter->cmdDownload();
    EXPECT_FALSE(interpreter->downloadWait.waiting()) << "no wait asked for";
    runToEnd();
    EXPECT_EQ(fileText(game.path / "n.txt"), kOkText);
}

// The job shares ownership of the wait flag, so the flag outlives the interpreter that asked for
// it, and the download still finishes.
TEST_F(DownloadCommand, AnInterpreterMayDieWhileItWaits) {
    auto interpreter = interpreterOn(downloadLine({2, 0, 0}, {server().httpUrl("/ok/d.txt"), ""}));
    interpreter->cmdDownload();
    ASSERT_TRUE(downloadJob().busy);
    interpreter.reset();
    runToEnd();   // clears a flag nobody reads any more, without touching freed memory
    EXPECT_EQ(fileText(game.path / "d.txt"), kOkText);
}

TEST_F(DownloadCommand, RefusalsAndDoingNothing) {
    // -4 does nothing, even with a folder outside the game.
    interpreterOn(downloadLine({2, -4, 0}, {server().httpUrl("/ok/a.txt"), "../x/"}))->cmdDownload();
    EXPECT_FALSE(downloadJob().busy);
    EXPECT_TRUE(reports.empty());

    // Test play is off, where startDownload itself refuses such a folder without a report. The
    // report expected here therefore comes from the command, and the job is never started.
    auto unsafe = interpreterOn(downloadLine({2, 0, 0}, {server().httpUrl("/ok/a.txt"), "../x/"}));
    unsafe->cmdDownload();
    EXPECT_FALSE(downloadJob().busy);
    EXPECT_FALSE(unsafe->downloadWait.waiting());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
    EXPECT_EQ(reports[0].line2, "../x/");

    reports.clear();
    // Keeps the job busy with a transfer that does not end by itself within the test; TearDown
    // aborts it.
    ASSERT_TRUE(startDownload({server().httpUrl("/slow/s.txt"), ""}));
    auto second = interpreterOn(downloadLine({2, 0, 0}, {"http://\\v[3]/b.txt", ""}));
    second->cmdDownload();
    EXPECT_FALSE(second->downloadWait.waiting()) << "the wait stays as it was";
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "前のインターネット接続が未終了です、以下のURLに接続できませんでした");
    EXPECT_EQ(reports[0].line2, "http://\\v[3]/b.txt") << "the URL as written";
    EXPECT_EQ(reports[0].line3, "");
}

// Number 1600005 means the first self string of the common event that is running: event 2 gives
// commonSelfStrings[2][0]. Three rows are assigned so that index 2 exists.
TEST_F(DownloadCommand, TheRunningCommonEventsSelfStringReceivesTheText) {
    liveVariables().commonSelfStrings.assign(3, std::vector<std::string>(kCommonSelfStringCount));
    auto interpreter = interpreterOn(downloadLine({1, 1600005, 0}, {server().httpUrl("/ok/c.txt"), ""}));
    interpreter->commonEventId = 2;
    // The event number has to be set before this call, since the result variable depends on it.
    interpreter->cmdDownload();
    runToEnd();
    EXPECT_EQ(liveVariables().commonSelfStrings[2][0], kOkText);
}
