/*
 * Prepares the program-wide state that a download reads and drives the job by polling. Tests start
 * a request with download(), or with startDownload and runToEnd, then look at the status figures,
 * variables, files and collected reports. The job, settings and folders are shared by the whole
 * program, so SetUp resets them, and TearDown stops the worker before it puts them back.
 */
#pragma once
// A game folder of its own for every test, the loopback test server (one for the whole
// program), the job's pauses at 0 and its reports collected instead of shown.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "base/game_folders.h"
#include "catalogue/translate.h"
#include "kit/http.h"
#include "net/download_job.h"
#include "support/http_test_server.h"
#include "support/temp_folder.h"
#include "system/game_ini.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "variables/game_variables.h"

namespace fs = std::filesystem;

inline constexpr const char* kOkText = "hello from the test server\n";
inline constexpr VariableId kStringVariable = 3000002;

struct ServerPlace {
    support::TempFolder work;
    support::TempFolder files;   // what /files/ serves
    // Declared last because it is built from the two folders above; it is also destroyed first,
    // while they still exist.
    support::HttpTestServer server{fs::path(ZOKA_TEST_SOURCE_DIR) / "net/http_test_server.py", work.path, files.path};
};

inline ServerPlace& serverPlace() {
    // Built on first use, so a run without download tests starts no server.
    static ServerPlace place;
    return place;
}

inline std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct CollectedReport {
    std::string line1, line2, line3;
};

class DownloadTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server().running()) << "the test server (python3, openssl) did not start";
        kitHttpUseCaFileForTests(server().caFile.string());
        savedFolder = gameFolders().programFolder;
        gameFolders().programFolder = game.path.string() + "/";
        savedLanguage = SystemLanguage;
        SystemLanguage = 0;
        startupState().testPlay = false;
        // "NO" ignores the system's proxy settings, which could otherwise lead requests past the
        // test server.
        playerSettings().proxy = "NO";
        DownloadJob& job = downloadJob();
        job.pacing = DownloadPacing{0, 0, {0, 0, 0, 0}};
        job.bodyLimit = kUnknownLength;
        // Together with the play time of 1000 this puts earlier starts 1100 s back, outside the 30
        // s in which they slow down a new one.
        job.startHistory.fill(-100);
        liveRunState().downloadValue = 0;
        liveSystemState().playTimeSeconds = 1000;
        // The hook captures this fixture, so TearDown has to clear it before the object goes away.
        downloadReportHook() = [this](const std::string& a, const std::string& b, const std::string& c) {
            reports.push_back({a, b, c});
        };
    }

    void TearDown() override {
        abortDownload();
        // The worker must have ended before the game folder is restored and its temporary folder
        // removed.
        joinStoppedDownloads();
        pollDownload();
        downloadJob().pacing = DownloadPacing{};
        downloadReportHook() = nullptr;
        gameFolders().programFolder = savedFolder;
        SystemLanguage = savedLanguage;
        playerSettings().proxy.clear();
    }

    static support::HttpTestServer& server() { return serverPlace().server; }

    // Polls as the frame loop does until the job has ended.
    static void runToEnd() {
        // Uses the real clock, since the kit's clock is virtual and would not bound a hanging
        // transfer.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            pollDownload();
            if (!downloadJob().busy) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(downloadJob().busy) << "the download did not end";
        pollDownload();
    }

    // False means only that the job refused the start. A failed transfer still returns true; its
    // outcome is in stateVariable().
    static bool download(DownloadRequest request) {
        if (!startDownload(request)) return false;
        runToEnd();
        return true;
    }

    // Every entry of the game folder, relative, sorted.
    std::vector<std::string> gameFolderEntries() const {
        std::vector<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(game.path))
            entries.push_back(fs::relative(entry.path(), game.path).string());
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    // 1 after a success, -1 after a failure.
    static std::int32_t stateVariable() { return downloadStatus()[5]; }
    // The HTTP status, or -1 when the request failed without a usable answer.
    static std::int32_t statusVariable() { return liveRunState().downloadValue; }

    support::TempFolder game;
    std::vector<CollectedReport> reports;
    std::string savedFolder;
    int savedLanguage = 1;
};
