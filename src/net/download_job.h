#pragma once
// The download job: one HTTP or HTTPS transfer at a time on a worker thread, started by the
// download command, polled once a frame and aborted by F12, by system variable 48 and at
// shutdown. The progress figures reach the game as system variables 43-48 and the answer's
// status as 51.
//
// The main thread and the worker share one DownloadTransfer per download: the inputs are fixed
// before the thread starts, the figures are atomics, and the results are read only after the
// worker has set `finished`. An aborted worker keeps its own transfer and touches nothing of
// the job again, so a new download can start at once.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/download_wait.h"

// totalBytes when the server announced no usable length; published as -1.
inline constexpr std::int32_t kUnknownLength = 100000000;

// The worker's fixed pauses: before reading the body, and after it for URLs other than the
// local machine's (more after recent starts). The benchmark sets them to 0.
struct DownloadPacing {
    int beforeBodyMs = 500;
    int afterBodyMs = 900;
    std::array<int, 4> afterRecentStartMs = {100, 100, 300, 400};   // start-history entries 1, 2, 4, 5
};

// What the worker could not do; the poll turns it into the report lines.
enum class DownloadFailure : std::uint8_t { None, TemporaryFile, Interrupted, Placing, Silent };

struct DownloadTransfer {
    // Inputs, fixed before the worker starts.
    std::string url;
    std::string fileName;
    std::string tempPath;      // the first name tried; the worker may append a number
    std::string destination;   // where the finished file goes
    std::string postText;
    std::string proxy, proxyPort;
    std::string localeName;    // of the game's legacy code page
    bool usePost = false;
    bool textOnly = false;
    bool convertResult = false;
    bool isLoopback = false;
    std::int32_t resultVariableId = 0;
    std::array<std::int32_t, 6> startHistory{};
    std::int32_t playSecondsAtStart = 0;
    std::chrono::steady_clock::time_point startTime;
    DownloadPacing pacing;
    std::int64_t bodyLimit = kUnknownLength;   // for bodies of unknown length or kept in memory

    // Written by the worker while the main thread reads them.
    std::atomic<std::int32_t> bytesRead{0}, totalBytes{0}, bytesPerSecond{0}, elapsedSeconds{0}, secondsLeft{0};
    std::atomic<std::int32_t> state{0};
    std::atomic<std::int32_t> status{-1};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};   // set last, with release: the results below are ready
    std::mutex cancelMutex;               // the worker holds it while it puts the file in place
    std::condition_variable cancelWake;

    // Results.
    DownloadFailure failure = DownloadFailure::None;
    std::string failurePath;   // the temporary file or the destination the failure concerns
    std::string usedTempPath;
    std::string resultText;
    std::string libraryError;  // for the log
};

// The figures of the last job while no transfer runs.
struct DownloadFigures {
    std::int32_t bytesRead = 0, totalBytes = 0, bytesPerSecond = 0, elapsedSeconds = 0, secondsLeft = 0, state = -1;
};

struct DownloadJob {
    bool busy = false;
    std::shared_ptr<DownloadTransfer> transfer;
    std::thread worker;
    // Aborted workers, still finishing; joined once they have.
    std::vector<std::pair<std::thread, std::shared_ptr<DownloadTransfer>>> stopping;
    std::shared_ptr<std::int32_t> waitFlag;
    // Play-time seconds of the six latest starts of URLs not on the local machine, newest
    // first; -100 for none.
    std::array<std::int32_t, 6> startHistory = {-100, -100, -100, -100, -100, -100};
    DownloadFigures figures;
    DownloadPacing pacing;
    std::int64_t bodyLimit = kUnknownLength;

    DownloadJob() = default;
    DownloadJob(const DownloadJob&) = delete;
    DownloadJob& operator=(const DownloadJob&) = delete;
    // Cancels a running transfer and waits for every worker.
    ~DownloadJob();
};

DownloadJob& downloadJob();

struct DownloadRequest {
    std::string url;
    std::string target;              // relative to the game folder; a folder when it ends in "/"
    bool textOnly = false;           // keep the body only for the result variable
    std::int32_t resultVariableId = 0;   // > 0: string variable for the body; -2 keep the "_tmp" file
    std::shared_ptr<std::int32_t> waitFlag;   // set to 1 now and to 0 when the job ends
    bool usePost = false;
    std::string postText;
    bool convertResult = false;      // the body is in the game's legacy code page
};

// False only when a download runs already (nothing changes then). Refusals are reported (or,
// for an escaping target outside test play, silent) and return true.
bool startDownload(const DownloadRequest& request);

// Reports of the job and the download command: to the error report, unless a test has set a
// hook that collects them.
using DownloadReportHook = std::function<void(const std::string&, const std::string&, const std::string&)>;
DownloadReportHook& downloadReportHook();
void reportDownloadError(const std::string& line1, const std::string& line2, const std::string& line3);

// Ends the job in failure: the lines (when any is not empty) go to the error report, the
// figures read -1 and the wait is released.
void failDownload(const std::string& line1, const std::string& line2, const std::string& line3);

// The worker thread's body.
void runDownloadWorker(const std::shared_ptr<DownloadTransfer>& transfer);

// Once a frame: publishes the figures and ends the job when its worker has finished.
void pollDownload();
// Stops a running transfer without waiting for its worker; nothing when none runs or its
// worker has already finished (the next poll ends that job).
void abortDownload();
// Waits for aborted workers (at shutdown).
void joinStoppedDownloads();
// The variable store's way to abortDownload (VariableEffects).
void installDownloadVariableEffects();

inline constexpr std::string_view kDownloadedDataFolder = "_NetDownloadData";

// Moves the files a game downloaded into "_NetDownloadData" inside its data folder over the
// data folder, and removes the folder once empty. Each file is copied beside its target and
// renamed over it; links are skipped, names starting with "." stay, and the first file that
// cannot be moved stops the move (the rest waits for the next start). False when something
// stayed.
bool applyDownloadedData(std::string_view dataFolderPath);
