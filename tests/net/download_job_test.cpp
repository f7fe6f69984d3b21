// The download job against the loopback test server: what lands where, the published figures,
// failures, abort, path refusals and the throttle.

#include <sys/stat.h>
#include <sys/xattr.h>

#include "download_fixture.h"

#include "app/shutdown.h"
#include "kit/timing.h"

namespace {

// A free function has no access to the fixture's protected server(), so it goes to serverPlace()
// directly.
std::string okUrl(const std::string& name) { return serverPlace().server.httpUrl("/ok/" + name); }

}  // namespace

// Runs every way of naming a target through the same checks: state 1, status 200, the expected
// bytes in the one expected place and nothing else changed in the game folder.
TEST_F(DownloadTest, SuccessfulDownloadsLandWhereAsked) {
    fs::create_directories(game.path / "Data/dl");
    fs::create_directories(game.path / "dl");
    const std::string ok = kOkText;
    const std::string goodTls = server().httpsUrl(server().goodTlsPort, "/ok/tls.txt");
    struct Case {
        const char* name;
        std::string url, target;
        bool textOnly;
        VariableId variable;
        const char* file;            // expected file, "" for none
        std::string fileBytes;
        const char* variableText;    // expected result variable, nullptr when none is asked for
    };
    // Targets may use backslashes and another letter case: "data\DL\" finds the existing Data/dl.
    // With -2 the body stays in the game folder itself as f.txt_tmp, not in the target. The body
    // with a NUL is built with its length of 12, since the constructor would otherwise stop at the
    // NUL as the text variable does.
    const Case cases[] = {
        {"into a folder", okUrl("a.txt"), "dl/", false, 0, "dl/a.txt", ok, nullptr},
        {"over TLS with the test CA", goodTls, "dl/", false, 0, "dl/tls.txt", ok, nullptr},
        {"to a file name", okUrl("b.txt"), "dl/renamed.txt", false, 0, "dl/renamed.txt", ok, nullptr},
        {"an existing folder in another case", okUrl("c.txt"), "data\\DL\\", false, 0, "Data/dl/c.txt", ok, nullptr},
        {"file and variable", okUrl("d.txt"), "", false, kStringVariable, "d.txt", ok, kOkText},
        {"text only", okUrl("e.txt"), "dl/", true, kStringVariable, "", "", kOkText},
        {"-2 keeps the temporary file", okUrl("f.txt"), "dl/", false, -2, "f.txt_tmp", ok, nullptr},
        {"a redirect keeps the first name", server().httpUrl("/redirect/g.txt"), "dl/", false, 0, "dl/g.txt", ok, nullptr},
        {"a chunked body", server().httpUrl("/chunked/h.txt"), "dl/", false, 0, "dl/h.txt", "first second third\n", nullptr},
        {"a NUL byte cuts the text only", server().httpUrl("/nul/i.txt"), "", false, kStringVariable, "i.txt",
         std::string("before\0after", 12), "before"},
        {"a URL ending in a slash", server().httpUrl("/ok/"), "dl/", false, 0, "dl/index.htm", ok, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A known value beforehand shows that cases without a result variable leave it alone.
        liveVariables().setStringVariable(kStringVariable, nullptr, "untouched");
        const auto before = gameFolderEntries();
        ASSERT_TRUE(download({c.url, c.target, c.textOnly, c.variable}));
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(stateVariable(), 1);
        EXPECT_EQ(statusVariable(), 200);
        // The text-only case expects no file and so has empty fileBytes, yet the figure still
        // counts the bytes received.
        EXPECT_EQ(downloadStatus()[0], static_cast<std::int32_t>(c.fileBytes.empty() ? ok.size() : c.fileBytes.size()));
        if (*c.file) {
            EXPECT_EQ(fileText(game.path / c.file), c.fileBytes);
            // The expected file is removed before the listing is compared, so a leftover temporary
            // file would show as a difference.
            fs::remove(game.path / c.file);
        }
        EXPECT_EQ(gameFolderEntries(), before) << "nothing else is left behind";
        EXPECT_EQ(liveVariables().getStringVariable(kStringVariable), c.variableText ? c.variableText : "untouched");
    }
}

// Figure 0 counts the bytes received, figure 1 the announced length and figure 4 what is left to
// come.
TEST_F(DownloadTest, FiguresFollowTheAnnouncedLength) {
    ASSERT_TRUE(download({okUrl("a.txt"), "dl/"}));
    const auto size = static_cast<std::int32_t>(std::string(kOkText).size());
    EXPECT_EQ(downloadStatus()[0], size);
    EXPECT_EQ(downloadStatus()[1], size);
    EXPECT_EQ(downloadStatus()[4], 0) << "nothing left";
    ASSERT_TRUE(download({server().httpUrl("/chunked/b.txt"), "dl/"}));
    EXPECT_EQ(downloadStatus()[1], -1) << "no length announced";
    // A chunked body announces no length, but its bytes are still counted: "first second third"
    // and the line end make 19.
    EXPECT_EQ(downloadStatus()[0], 19);
    // The same state and HTTP status can be read by game events as system variables 48 and 51.
    EXPECT_EQ(liveVariables().readSystemVariable(48), 1);
    EXPECT_EQ(liveVariables().readSystemVariable(51), 200);
}

// With both tags present, the text between them becomes the content type, what follows the closing
// tag becomes the body, and what stands before the opening tag is dropped. Without the closing tag
// the whole text goes out as a form, tags included.
TEST_F(DownloadTest, PostSendsTheTextOrItsContentPart) {
    struct Case {
        const char* name;
        std::string postText, expected;
    };
    const Case cases[] = {
        {"a plain form", "a=1&b=2", "type=application/x-www-form-urlencoded;body=a=1&b=2"},
        {"the content form", "dropped<<CONTENT>>text/plain<<CONTENT_END>>hello", "type=text/plain;body=hello"},
        {"an unclosed tag", "<<CONTENT>>text/plain", "type=application/x-www-form-urlencoded;body=<<CONTENT>>text/plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadRequest request{server().httpUrl("/echo/e.txt"), "", true, kStringVariable};
        request.usePost = true;
        request.postText = c.postText;
        ASSERT_TRUE(download(request));
        EXPECT_EQ(liveVariables().getStringVariable(kStringVariable), c.expected);
    }
}

TEST_F(DownloadTest, RequestsCarryTheAgentAndNoCache) {
    // Even without the encoding option a request line may hold no raw space or high byte, so the
    // space becomes %20 and the three bytes of the last character become %E3%81%82. The command's
    // encoding option writes a space as + instead.
    ASSERT_TRUE(download({server().httpUrl("/echo/h.txt?q=a b\xE3\x81\x82"), "", true, kStringVariable}));
    const std::string headers = liveVariables().getStringVariable(kStringVariable);
    EXPECT_EQ(headers.substr(0, headers.find('\n')), "path=/echo/h.txt?q=a%20b%E3%81%82") << "spaces and high bytes escaped";
    EXPECT_NE(headers.find("User-Agent: ZOKA RPG EDITOR"), std::string::npos) << headers;
    EXPECT_NE(headers.find("Accept: */*"), std::string::npos);
    EXPECT_NE(headers.find("Cache-Control: no-cache"), std::string::npos);
}

// Names under .invalid never resolve, so a download can succeed only by way of a proxy. State 1
// therefore proves that the proxy was used, and -1 that the host was asked for directly.
TEST_F(DownloadTest, TheProxySettingChoosesTheWay) {
    // The test server answers as a proxy too; the host asked for does not exist.
    const std::string url = "http://zoka-test-host.invalid/ok/p.txt";
    const std::string proxyPort = std::to_string(server().httpPort);
    struct Case {
        const char* name;
        std::string proxy, port, environment;
        std::int32_t state;
    };
    const Case cases[] = {
        {"a proxy host and port", "127.0.0.1", proxyPort, "", 1},
        {"the system's settings", "", "", "http://127.0.0.1:" + proxyPort, 1},
        {"NO ignores the system's settings", "NO", "", "http://127.0.0.1:" + proxyPort, -1},
        {"no proxy at all", "", "", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        playerSettings().proxy = c.proxy;
        playerSettings().proxyPort = c.port;
        // Unset and empty are different states of a variable, so the case without a system proxy
        // removes it.
        if (c.environment.empty()) unsetenv("http_proxy");
        else setenv("http_proxy", c.environment.c_str(), 1);
        ASSERT_TRUE(download({url, "", true, kStringVariable}));
        EXPECT_EQ(stateVariable(), c.state);
    }
    // TearDown clears only the proxy host, so the environment and the port must be cleaned up
    // here, or later tests would see them.
    unsetenv("http_proxy");
    playerSettings().proxyPort.clear();
}

// The body is first written to the name plus "_tmp"; when that is taken, the numbers 1 to 99 are
// tried in turn. A folder of that name blocks it for certain, as a file cannot replace it.
TEST_F(DownloadTest, ATemporaryNameInTheWayIsSkipped) {
    fs::create_directories(game.path / "n.txt_tmp");   // cannot be replaced by a file
    ASSERT_TRUE(download({okUrl("n.txt"), "", false, -2}));
    EXPECT_EQ(stateVariable(), 1);
    EXPECT_EQ(fileText(game.path / "n.txt_tmp1"), kOkText);

    // The kept body has to go first, because create_directories cannot make a folder where a file
    // stands.
    fs::remove(game.path / "n.txt_tmp1");
    for (int i = 1; i < 100; ++i) fs::create_directories(game.path / ("n.txt_tmp" + std::to_string(i)));
    ASSERT_TRUE(download({okUrl("n.txt"), ""}));
    EXPECT_EQ(stateVariable(), -1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "ネット接続エラー：一時ファイルが作成できませんでした");
    // When all the names are taken, the report gives the last one tried.
    EXPECT_EQ(reports[0].line2, (game.path / "n.txt_tmp99").string());
    EXPECT_EQ(reports[0].line3, "アクセス制限などの設定をご確認ください");
}

// A failure before the body starts is silent and shows only in the state and status; a body that
// breaks off is reported as well. The status stays 200 there, since the answer had already begun,
// while refused certificates, redirect loops and connections that never open give -1.
TEST_F(DownloadTest, FailuresLeaveNoFileAndReportOnlyBrokenTransfers) {
    fs::create_directories(game.path / "dl");
    const std::string interrupted = "ファイル x.txt のダウンロードが途中中断されてしまいました";
    struct Case {
        const char* name;
        std::string url;
        std::int32_t status;
        std::string report;   // first line, "" for a silent failure
        // Cases that leave this out run without a limit. Only the endless body needs one, as it
        // would not end otherwise.
        std::int64_t bodyLimit = kUnknownLength;
    };
    const Case cases[] = {
        {"404", server().httpUrl("/404/x.txt"), 404, ""},
        {"500", server().httpUrl("/500/x.txt"), 500, ""},
        {"a redirect loop", server().httpUrl("/loop/x.txt"), -1, ""},
        {"a cut connection", server().httpUrl("/cut/x.txt"), 200, interrupted},
        {"a body over the limit", server().httpUrl("/endless/x.txt"), 200, interrupted, 200000},
        {"an unknown CA", server().httpsUrl(server().unknownCaTlsPort, "/ok/x.txt"), -1, ""},
        {"another host's certificate", server().httpsUrl(server().wrongHostTlsPort, "/ok/x.txt"), -1, ""},
        {"an expired certificate", server().httpsUrl(server().expiredTlsPort, "/ok/x.txt"), -1, ""},
        {"TLS redirected to plain HTTP", server().httpsUrl(server().goodTlsPort, "/to-http/x.txt"), -1, ""},
        {"a scheme other than HTTP", "ftp://127.0.0.1/x.txt", -1, ""},
        {"nothing listening", "http://127.0.0.1:1/x.txt", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        // Set for every case, so that the limit of one does not carry over into the next.
        downloadJob().bodyLimit = c.bodyLimit;
        ASSERT_TRUE(download({c.url, "dl/", false, kStringVariable}));
        EXPECT_EQ(stateVariable(), -1);
        // The byte count is replaced by -1 after a failure, even if part of the body had arrived.
        EXPECT_EQ(downloadStatus()[0], -1);
        EXPECT_EQ(statusVariable(), c.status);
        if (c.report.empty()) {
            EXPECT_TRUE(reports.empty());
        } else {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].line1, c.report);
        }
        // Only the target folder remains, so the partly written temporary file is gone too.
        EXPECT_EQ(gameFolderEntries(), std::vector<std::string>{"dl"});
    }
}

TEST_F(DownloadTest, AbortDuringASlowTransferLeavesNothingAndFreesTheJob) {
    fs::create_directories(game.path / "dl");
    // An older file at the destination must survive the abort: the new body goes to a temporary
    // file and replaces the old one only when it is whole.
    std::ofstream(game.path / "dl/s.txt") << "old";
    // The flag is shared with the job, which sets it to 1 at the start and back to 0 when the job
    // ends or is aborted.
    auto wait = std::make_shared<std::int32_t>(0);
    DownloadRequest request{server().httpUrl("/slow/s.txt"), "dl/"};
    request.waitFlag = wait;
    ASSERT_TRUE(startDownload(request));
    EXPECT_EQ(*wait, 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits until the worker is in the middle of the body: the server has sent 10 of the announced
    // 100000 bytes. The time limit keeps a broken transfer from hanging the test.
    while (downloadStatus()[0] != 10 && std::chrono::steady_clock::now() < until) {
        pollDownload();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(downloadStatus()[0], 10) << "the first bytes arrived";
    EXPECT_EQ(downloadStatus()[1], 100000);
    // The temporary file lies in the game folder itself, although the target is dl/.
    EXPECT_TRUE(fs::exists(game.path / "s.txt_tmp"));

    const int before = kitGetTimeMs();
    abortDownload();
    EXPECT_NEAR(kitGetTimeMs() - before, 400, 2) << "the two pauses (the virtual clock ticks on every read)";
    EXPECT_EQ(stateVariable(), -1);
    EXPECT_EQ(*wait, 0);
    EXPECT_FALSE(downloadJob().busy);
    // abortDownload frees the job without showing that the worker has finished. Its temporary file
    // can be checked only after the join.
    joinStoppedDownloads();
    EXPECT_FALSE(fs::exists(game.path / "s.txt_tmp"));
    EXPECT_EQ(fileText(game.path / "dl/s.txt"), "old");
    EXPECT_TRUE(reports.empty());

    // The same name works at once again, which shows that the aborted job left nothing blocked.
    ASSERT_TRUE(download({okUrl("s.txt"), "dl/"}));
    EXPECT_EQ(fileText(game.path / "dl/s.txt"), kOkText);
}

// A download begins by removing what killed downloads left: "_tmp" files still marked as being
// written (their worker is gone: no lock) and the temporary files of copies cut off in its
// destination's folder, all untouched for a minute. A body kept on purpose (result variable
// -2) has lost its mark, and a file the game keeps under such a name has none: both stay.
TEST_F(DownloadTest, ADownloadRemovesWhatKilledDownloadsLeft) {
    fs::create_directories(game.path / "dl");
    // Five minutes is well past the minute for which leftovers are left alone.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    // Creates one leftover, made old and marked as asked. It returns false only when the mark
    // could not be set.
    const auto leave = [&](const char* name, bool aged, bool marked) {
        std::ofstream(game.path / name) << "part of a body";
        if (aged) fs::last_write_time(game.path / name, old);
        return !marked || ::setxattr((game.path / name).c_str(), "user.zoka.partial-download", "1", 1, 0) == 0;
    };
    // The first marked file doubles as a probe: without extended attributes the cleanup has
    // nothing to go by, so the test is skipped.
    if (!leave("k.txt_tmp", true, true)) GTEST_SKIP() << "no extended attributes where the test runs";
    leave("k.txt_tmp3", true, true);
    leave("fresh.txt_tmp", false, true);
    leave("notes_tmp", true, false);
    leave("dl/.zoka-write-q1w2e3", true, false);

    ASSERT_TRUE(download({okUrl("n.txt"), "dl/"}));
    EXPECT_EQ(stateVariable(), 1);
    // Gone are both marked old files and the cut-off copy in dl, which needs no mark. The fresh
    // file stays for its age and notes_tmp for its lack of a mark.
    EXPECT_EQ(gameFolderEntries(), (std::vector<std::string>{"dl", "dl/n.txt", "fresh.txt_tmp", "notes_tmp"}));

    ASSERT_TRUE(download({okUrl("kept.txt"), "", false, -2}));
    char mark[4];
    // The buffer has room for the one-byte mark, so a negative result means that the attribute is
    // absent and not that the buffer is too small.
    EXPECT_LT(::getxattr((game.path / "kept.txt_tmp").c_str(), "user.zoka.partial-download", mark, sizeof mark), 0)
        << "a whole body loses its mark";
}

// An abort with nothing running must not overwrite the result of the last download: the state
// stays 1, and the pauses of a real abort do not happen.
TEST_F(DownloadTest, AbortWithoutATransferChangesNothing) {
    ASSERT_TRUE(download({okUrl("a.txt"), ""}));
    const int before = kitGetTimeMs();
    abortDownload();
    EXPECT_EQ(kitGetTimeMs(), before);
    pollDownload();
    EXPECT_EQ(stateVariable(), 1);
}

// There is no join between the abort and the next start, so both workers want the same temporary
// name. The final listing shows that neither took the other's file nor left one behind.
TEST_F(DownloadTest, TheNextStartWaitsForAnAbortedWorkersTemporaryName) {
    ASSERT_TRUE(startDownload({server().httpUrl("/slow/t.txt"), ""}));
    abortDownload();
    // The aborted worker may still hold "t.txt_tmp": the new one must not lose its file to it.
    ASSERT_TRUE(download({okUrl("t.txt"), ""}));
    joinStoppedDownloads();
    EXPECT_EQ(fileText(game.path / "t.txt"), kOkText);
    EXPECT_EQ(gameFolderEntries(), std::vector<std::string>{"t.txt"});
}

// A refused request still makes startDownload return true, since it has been dealt with: the state
// becomes -1, no worker starts and the wait flag stays 0. A false return is kept for a busy job.
TEST_F(DownloadTest, TargetsAndNamesOutsideTheGameFolderAreRefused) {
    const std::string urlReport = "URLにファイル名が指定されていません";
    struct Case {
        const char* name;
        std::string url, target, report;   // report "" when silent outside test play
    };
    // The target "a/../../x" enters one folder and climbs two, which ends outside the game folder.
    // Names taken from the URL may not hold backslashes or colons, which could act as path parts.
    const Case cases[] = {
        {"a parent folder", okUrl("x.txt"), "../x", ""},
        {"an absolute target", okUrl("x.txt"), "/x", ""},
        {"a drive letter", okUrl("x.txt"), "C:x", ""},
        {"climbing inside the path", okUrl("x.txt"), "a/../../x", ""},
        {"backslashes in the URL's name", okUrl("x\\..\\y"), "", urlReport},
        {"a colon in the URL's name", okUrl("a:b"), "", urlReport},
        {"no slash after the scheme's first character", "h", "", urlReport},
        {"a URL over 8 KB", okUrl(std::string(9000, 'n')), "", urlReport},
    };
    auto wait = std::make_shared<std::int32_t>(0);
    for (const bool testPlay : {false, true}) {
        startupState().testPlay = testPlay;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (testPlay ? " in test play" : ""));
            reports.clear();
            DownloadRequest request{c.url, c.target};
            request.waitFlag = wait;
            EXPECT_TRUE(startDownload(request));
            EXPECT_FALSE(downloadJob().busy);
            EXPECT_EQ(*wait, 0);
            pollDownload();
            EXPECT_EQ(stateVariable(), -1);
            EXPECT_TRUE(gameFolderEntries().empty());
            // A URL without a usable file name is reported in both modes, a forbidden target only
            // in test play. There the explanation stands in the second line, not the first.
            const bool reported = !c.report.empty() || testPlay;
            ASSERT_EQ(reports.size(), reported ? 1u : 0u);
            if (!c.report.empty()) {
                EXPECT_EQ(reports[0].line1, c.report);
            } else if (testPlay) {
                EXPECT_EQ(reports[0].line2, "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
            }
        }
    }
}

TEST_F(DownloadTest, ABusyJobRefusesASecondStart) {
    auto first = std::make_shared<std::int32_t>(0);
    DownloadRequest slow{server().httpUrl("/slow/s.txt"), ""};
    slow.waitFlag = first;
    ASSERT_TRUE(startDownload(slow));
    // The 7 is a value the job would not write, so finding it again proves that the refused
    // request's flag was not touched.
    auto second = std::make_shared<std::int32_t>(7);
    DownloadRequest other{okUrl("o.txt"), ""};
    other.waitFlag = second;
    EXPECT_FALSE(startDownload(other));
    EXPECT_EQ(*second, 7);
    // The refusal must not release the event that waits for the first download.
    EXPECT_EQ(*first, 1);
    EXPECT_TRUE(reports.empty()) << "the caller reports it";
}

// The transfer itself succeeds here, and the last step, putting the body in place, is what fails.
// That counts as a failed download, names the full destination and removes the temporary file.
TEST_F(DownloadTest, ADestinationThatCannotBeReplacedFails) {
    fs::create_directories(game.path / "dl/x.txt");   // a folder where the file goes
    ASSERT_TRUE(download({okUrl("x.txt"), "dl/"}));
    EXPECT_EQ(stateVariable(), -1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1,
              "[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。");
    EXPECT_EQ(reports[0].line2, (game.path / "dl/x.txt").string());
    EXPECT_FALSE(fs::exists(game.path / "x.txt_tmp"));
}

TEST_F(DownloadTest, RapidStartsToOtherHostsAreSlowedDown) {
    struct Case {
        const char* host;
        std::vector<int> pauses;
    };
    const Case cases[] = {
        {"127.0.0.1", {0, 200, 400, 400, 1400, 2400, 2400}},
        {"localhost", {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // Clears the starts of the case before, so that each host begins with no pause.
        downloadJob().startHistory.fill(-100);
        const std::string url = "http://" + std::string(c.host) + ":" + std::to_string(server().httpPort) + "/ok/t.txt";
        for (const int expected : c.pauses) {
            const int before = kitGetTimeMs();
            ASSERT_TRUE(startDownload({url, ""}));
            // The pause is taken inside startDownload on the kit's clock, so it is measured around
            // that call and before the transfer runs.
            EXPECT_NEAR(kitGetTimeMs() - before, expected, 2);
            runToEnd();
            EXPECT_EQ(stateVariable(), 1);
        }
    }
    // Starts more than 30 s of play time apart do not count.
    liveSystemState().playTimeSeconds += 31;
    const int before = kitGetTimeMs();
    ASSERT_TRUE(startDownload({server().httpUrl("/ok/t.txt"), ""}));
    EXPECT_EQ(kitGetTimeMs() - before, 0);
}

TEST_F(DownloadTest, TheWorkerPausesTakeTheirTime) {
    // Puts back the normal pauses that the fixture had set to 0.
    downloadJob().pacing = DownloadPacing{};
    const std::string local = "http://localhost:" + std::to_string(server().httpPort) + "/ok/p.txt";
    // A local transfer takes at least 500 ms and one to another host at least 1400 ms. Only lower
    // bounds are checked, on the real clock, because the transfer adds time of its own.
    for (const auto& [url, least] : {std::pair{local, 500}, std::pair{server().httpUrl("/ok/p.txt"), 1400}}) {
        SCOPED_TRACE(url);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(download({url, ""}));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(least));
        EXPECT_EQ(stateVariable(), 1);
    }
}

TEST_F(DownloadTest, ShutdownDuringATransferEndsItsWorker) {
    ASSERT_TRUE(startDownload({server().httpUrl("/slow/z.txt"), ""}));
    // The current folder is saved and restored around the shutdown, so that later tests start from
    // the same place.
    const fs::path folder = fs::current_path();
    const auto start = std::chrono::steady_clock::now();
    shutdownGame();
    fs::current_path(folder);
    // The slow transfer would run on for 30 s, so ending within 15 s shows that the worker was
    // stopped and not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "the worker noticed long before the server's 30 s";
    EXPECT_FALSE(downloadJob().busy);
    EXPECT_TRUE(downloadJob().stopping.empty()) << "its worker has been joined";
    EXPECT_TRUE(gameFolderEntries().empty());
}

// Files in _NetDownloadData replace those of the same relative path in the data folder around it,
// new subfolders are created, and the emptied download folder is removed.
TEST(DownloadedData, TreeMovesOverTheDataFolder) {
    support::TempFolder folder;
    const fs::path data = folder.path / "Data";
    const fs::path downloads = data / "_NetDownloadData";
    fs::create_directories(downloads / "Picture/new");
    fs::create_directories(data / "Picture");
    std::ofstream(data / "Picture/a.png") << "old";
    std::ofstream(downloads / "Picture/a.png") << "new";
    std::ofstream(downloads / "Picture/new/b.png") << "b";
    std::ofstream(downloads / "top.txt") << "top";
    struct stat downloaded {}, placed {};
    // The inode is read before the move, as the source path no longer exists afterwards. An equal
    // number later proves a rename, since a copy would get a new one.
    ASSERT_EQ(::stat((downloads / "Picture/a.png").c_str(), &downloaded), 0);

    EXPECT_TRUE(applyDownloadedData(data.string() + "/"));
    EXPECT_EQ(fileText(data / "Picture/a.png"), "new");
    // Renamed on the one file system, not copied: no room on the disk is needed.
    ASSERT_EQ(::stat((data / "Picture/a.png").c_str(), &placed), 0);
    EXPECT_EQ(placed.st_ino, downloaded.st_ino);
    EXPECT_EQ(fileText(data / "Picture/new/b.png"), "b");
    EXPECT_EQ(fileText(data / "top.txt"), "top");
    EXPECT_FALSE(fs::exists(downloads));
    EXPECT_FALSE(fs::exists(folder.path / "top.txt")) << "nothing lands beside the data folder";
}

// Dot files and symbolic links are not moved, so a link cannot bring a file from outside into the
// data folder. The result is false because entries were left behind.
TEST(DownloadedData, DotFilesAndLinksStay) {
    support::TempFolder folder;
    support::TempFolder outside;
    std::ofstream(outside.path / "secret.txt") << "secret";
    const fs::path downloads = folder.path / "_NetDownloadData";
    fs::create_directories(downloads);
    std::ofstream(downloads / ".hidden") << "h";
    fs::create_symlink(outside.path / "secret.txt", downloads / "link.txt");
    EXPECT_FALSE(applyDownloadedData(folder.path.string() + "/"));
    EXPECT_TRUE(fs::exists(downloads / ".hidden"));
    EXPECT_FALSE(fs::exists(folder.path / ".hidden"));
    EXPECT_FALSE(fs::exists(folder.path / "link.txt"));
}

// With nothing downloaded there is nothing to move, which must count as success and not be
// confused with entries that could not be moved.
TEST(DownloadedData, NoFolderIsNoFailure) {
    support::TempFolder folder;
    EXPECT_TRUE(applyDownloadedData(folder.path.string() + "/"));
}
