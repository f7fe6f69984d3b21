// Starting a download: the checks on the target and the URL, the target folders, the pause
// after rapid repeated requests, and the worker thread.

#include <sys/stat.h>

#include <optional>
#include <system_error>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "base/text_format.h"
#include "catalogue/text_encoding.h"
#include "catalogue/translate.h"
#include "kit/files.h"
#include "kit/timing.h"
#include "net/download_job.h"
#include "system/game_ini.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"

namespace {

// Longer URLs are refused as naming no file: no real download needs one.
constexpr std::size_t kMaxUrlBytes = 8 * 1024;
constexpr std::size_t kMaxFileNameBytes = 255;
constexpr std::int32_t kNoStart = -100;
constexpr std::int32_t kRecentSeconds = 30;

// The local machine by name: such downloads are neither recorded nor slowed down.
bool isLoopbackUrl(std::string_view url) {
    for (std::string_view prefix : {"http://localhost:", "http://localhost/", "https://localhost:", "https://localhost/"})
        if (url.starts_with(prefix)) return true;
    return false;
}

bool escapesGameFolder(std::string_view target) {
    return target.find(':') != std::string_view::npos || target.find("..") != std::string_view::npos ||
           target.starts_with('/') || target.starts_with('\\');
}

// A name that keeps the temporary file and the destination inside their folders.
bool isPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > kMaxFileNameBytes || name == ".") return false;
    if (name.find("..") != std::string_view::npos) return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == ':' || c == '/' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

// The last path element of the URL (the query cut off first), "index.htm" for a URL ending in
// "/". Nothing when the URL names no usable file.
std::optional<std::string> fileNameOfUrl(std::string_view url) {
    if (url.size() > kMaxUrlBytes) return std::nullopt;
    const std::string_view path = url.substr(0, url.find('?'));
    if (path == "/") return "index.htm";
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    if (slash + 1 == path.size()) return "index.htm";
    const std::string_view name = path.substr(slash + 1);
    if (!isPlainFileName(name)) return std::nullopt;
    return std::string(name);
}

// Creates each folder of the target below the game folder (an existing folder of another
// letter case is used as it is) and returns where the file goes.
std::string prepareDestination(const std::string& gameFolder, std::string target, const std::string& fileName) {
    for (char& c : target)
        if (c == '\\') c = '/';
    std::string folder = gameFolder;
    std::size_t from = 0;
    for (std::size_t slash = target.find('/'); slash != std::string::npos; slash = target.find('/', from)) {
        const std::string segment = target.substr(from, slash - from);
        from = slash + 1;
        if (segment.empty()) continue;
        const std::string wanted = folder + segment;
        const std::string resolved = kitResolvePath(wanted, false).value_or(wanted);
        ::mkdir(resolved.c_str(), 0777);   // an existing folder is fine; a failure shows when the file is placed
        folder = resolved + "/";
    }
    const std::string last = target.substr(from);
    const std::string destination = folder + (last.empty() ? fileName : last);
    kitForgetFolderListings();
    return kitResolvePath(destination, false).value_or(destination);
}

// Rapid repeated requests to other machines are slowed down on the main thread: 200 ms when
// the previous start was within 30 s of play time, 200 more for the one before, and 1000 ms
// each for the fifth and sixth latest (the fourth is not counted).
void throttle(std::array<std::int32_t, 6>& history, std::int32_t now) {
    for (std::size_t i = history.size() - 1; i > 0; --i) history[i] = history[i - 1];
    history[0] = now;
    constexpr std::pair<std::size_t, int> kPauses[] = {{1, 200}, {2, 200}, {4, 1000}, {5, 1000}};
    for (const auto& [entry, ms] : kPauses)
        if (history[entry] != kNoStart && history[entry] >= now - kRecentSeconds) kitWait(ms);
}

std::shared_ptr<DownloadTransfer> newTransfer(const DownloadJob& job, const DownloadRequest& request) {
    auto transfer = std::make_shared<DownloadTransfer>();
    transfer->url = request.url;
    transfer->postText = request.postText;
    transfer->usePost = request.usePost;
    transfer->textOnly = request.textOnly;
    transfer->convertResult = request.convertResult;
    transfer->resultVariableId = request.resultVariableId;
    transfer->isLoopback = isLoopbackUrl(request.url);
    transfer->proxy = playerSettings().proxy;
    transfer->proxyPort = playerSettings().proxyPort;
    transfer->localeName = dataLocaleName();
    transfer->pacing = job.pacing;
    transfer->bodyLimit = job.bodyLimit;
    // Until the worker has the answer's headers the game sees the previous job's figures.
    transfer->bytesRead = job.figures.bytesRead;
    transfer->totalBytes = job.figures.totalBytes;
    transfer->elapsedSeconds = job.figures.elapsedSeconds;
    transfer->secondsLeft = job.figures.secondsLeft;
    transfer->bytesPerSecond = 0;
    transfer->state = 0;
    transfer->status = liveRunState().downloadValue;
    return transfer;
}

}  // namespace

bool startDownload(const DownloadRequest& request) {
    DownloadJob& job = downloadJob();
    if (job.busy) return false;
    job.busy = true;
    job.waitFlag = request.waitFlag;
    if (job.waitFlag) *job.waitFlag = 1;
    std::shared_ptr<DownloadTransfer> transfer = newTransfer(job, request);

    if (escapesGameFolder(request.target)) {
        if (startupState().testPlay)
            failDownload(translateText("[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                         translateText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                         describeRunLocation());
        else
            failDownload("", "", "");
        return true;
    }
    const std::optional<std::string> fileName = fileNameOfUrl(request.url);
    if (!fileName) {
        const std::string shownUrl = request.url.substr(0, kMaxUrlBytes);
        failDownload(translateText("URLにファイル名が指定されていません"), "URL : " + shownUrl, "");
        return true;
    }
    const std::string& gameFolder = gameFolders().programFolder;
    transfer->fileName = *fileName;
    transfer->destination = prepareDestination(gameFolder, request.target, *fileName);
    transfer->startTime = std::chrono::steady_clock::now();
    const std::int32_t now = liveSystemState().playTimeSeconds;
    if (!transfer->isLoopback) throttle(job.startHistory, now);
    transfer->startHistory = job.startHistory;
    transfer->playSecondsAtStart = now;
    transfer->tempPath = gameFolder + *fileName + "_tmp";

    try {
        job.worker = std::thread(runDownloadWorker, transfer);
    } catch (const std::system_error&) {
        failDownload("", "", "");   // no thread to be had: the job ends like a refused connection
        return true;
    }
    job.transfer = transfer;
    return true;
}
