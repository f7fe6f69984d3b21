/*
 * Runs the main-thread side of one download at a time. Each poll copies the worker's atomic
 * figures into the game's status array; once the worker has set its finished flag, the poll joins
 * it, stores the result text or reports the failure, and clears the busy state and the wait flag.
 * An abort instead cancels the worker and parks its thread and transfer in a list that later polls
 * empty. While no transfer is held, polls publish the figures kept in the job. The job is a single
 * static object used without a lock, so these calls belong on one thread.
 */
#include "net/download_job.h"

#include <cstdio>

#include "base/error_report.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "kit/files.h"
#include "kit/kit_core.h"
#include "kit/timing.h"
#include "system/run_state.h"
#include "variables/game_variables.h"
#include "variables/variable_effects.h"

namespace {

// The two pauses of an abort: they keep its timing as the game has always seen it.
constexpr int kAbortPauseMs = 200;

DownloadFigures figuresOf(const DownloadTransfer& transfer) {
    constexpr auto relaxed = std::memory_order_relaxed;
    return {transfer.bytesRead.load(relaxed),      transfer.totalBytes.load(relaxed),
            transfer.bytesPerSecond.load(relaxed), transfer.elapsedSeconds.load(relaxed),
            transfer.secondsLeft.load(relaxed),    transfer.state.load(relaxed)};
}

void publish(const DownloadFigures& figures) {
    auto& status = downloadStatus();
    status[0] = figures.bytesRead;
    status[1] = figures.totalBytes == kUnknownLength ? -1 : figures.totalBytes;
    status[2] = figures.bytesPerSecond;
    status[3] = figures.elapsedSeconds;
    status[4] = figures.secondsLeft;
    status[5] = figures.state;
}

void releaseWait(DownloadJob& job) {
    if (job.waitFlag) *job.waitFlag = 0;
    job.waitFlag.reset();
}

void cancel(DownloadTransfer& transfer) {
    {
        // The lock keeps a worker from missing the wake-up between testing the flag and going to
        // sleep. It also makes this call wait while the worker checks the flag and renames its
        // file, so the file is either placed before the cancel or not at all.
        std::lock_guard lock(transfer.cancelMutex);
        transfer.cancelled.store(true);
    }
    transfer.cancelWake.notify_all();
}

void joinFinishedStoppedWorkers(DownloadJob& job) {
    std::erase_if(job.stopping, [](auto& entry) {
        if (!entry.second->finished.load(std::memory_order_acquire)) return false;
        // Joined before the entry is erased, because destroying a joinable std::thread terminates
        // the program.
        entry.first.join();
        return true;
    });
}

struct ReportLines {
    std::string line1, line2, line3;
};

ReportLines reportLinesOf(const DownloadTransfer& transfer) {
    const char* name = transfer.fileName.c_str();
    switch (transfer.failure) {
    case DownloadFailure::TemporaryFile:
        return {translateText("ネット接続エラー：一時ファイルが作成できませんでした"), transfer.failurePath,
                translateText("アクセス制限などの設定をご確認ください")};
    case DownloadFailure::Interrupted:
        return {formatText(translateText("ファイル %s のダウンロードが途中中断されてしまいました"), name), "", ""};
    case DownloadFailure::Placing:
        // This line has always been shown as written, in every language.
        return {"[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。",
                transfer.failurePath, ""};
    case DownloadFailure::None:
    // Three empty lines make failDownload skip the report, so a silent failure leaves at most a
    // log line.
    case DownloadFailure::Silent:
        break;
    }
    return {};
}

void finishEndedTransfer(DownloadJob& job) {
    job.worker.join();
    // Emptying job.transfer makes later polls publish job.figures, which are therefore copied from
    // the transfer next.
    const std::shared_ptr<DownloadTransfer> transfer = std::move(job.transfer);
    job.figures = figuresOf(*transfer);
    liveRunState().downloadValue = transfer->status.load(std::memory_order_relaxed);
    kitForgetFolderListings();   // the worker may have added a file behind the file layer's back
    if (!transfer->libraryError.empty() && transfer->failure != DownloadFailure::None)
        kitLogLine("download: " + transfer->url + ": " + transfer->libraryError);
    if (transfer->failure != DownloadFailure::None) {
        const ReportLines lines = reportLinesOf(*transfer);
        failDownload(lines.line1, lines.line2, lines.line3);
        return;
    }
    // Stored before the wait is released, so the text is there once the flag reads 0.
    if (transfer->resultVariableId > 0)
        liveVariables().setStringVariable(transfer->resultVariableId, nullptr, transfer->resultText);
    job.busy = false;
    releaseWait(job);
}

}  // namespace

DownloadJob::~DownloadJob() {
    // Without the cancel, the join would last until the transfer ended by itself.
    if (transfer) cancel(*transfer);
    if (worker.joinable()) worker.join();
    for (auto& entry : stopping) entry.first.join();
}

DownloadJob& downloadJob() {
    static DownloadJob job;
    return job;
}

DownloadReportHook& downloadReportHook() {
    static DownloadReportHook hook;
    return hook;
}

void reportDownloadError(const std::string& line1, const std::string& line2, const std::string& line3) {
    if (downloadReportHook()) downloadReportHook()(line1, line2, line3);
    else reportError(line1, line2, line3);
}

void failDownload(const std::string& line1, const std::string& line2, const std::string& line3) {
    DownloadJob& job = downloadJob();
    if (!line1.empty() || !line2.empty() || !line3.empty()) reportDownloadError(line1, line2, line3);
    job.figures.totalBytes = -1;
    job.figures.bytesRead = -1;
    job.figures.state = -1;
    job.busy = false;
    releaseWait(job);
}

void pollDownload() {
    DownloadJob& job = downloadJob();
    joinFinishedStoppedWorkers(job);
    if (!job.transfer) {
        publish(job.figures);
        return;
    }
    publish(figuresOf(*job.transfer));
    liveRunState().downloadValue = job.transfer->status.load(std::memory_order_relaxed);
    if (!job.transfer->finished.load(std::memory_order_acquire)) return;
    finishEndedTransfer(job);
    // A transfer that failed after 5000 of 20000 bytes was first published as 5000 and 20000; this
    // second pass shows -1 for both in the same poll.
    publish(job.figures);
}

void abortDownload() {
    DownloadJob& job = downloadJob();
    if (!job.transfer || job.transfer->finished.load(std::memory_order_acquire)) return;
    cancel(*job.transfer);
    // Moving both out leaves job.worker empty, so a new thread can be assigned to it, and keeps
    // the transfer alive until its worker is joined.
    job.stopping.emplace_back(std::move(job.worker), std::move(job.transfer));
    kitWait(kAbortPauseMs);
    job.figures.totalBytes = -1;
    job.figures.bytesRead = -1;
    job.figures.state = -1;
    job.busy = false;
    releaseWait(job);
    kitWait(kAbortPauseMs);
    // Shows the ended state at once; the other figures follow with the next poll.
    downloadStatus()[5] = -1;
}

void joinStoppedDownloads() {
    DownloadJob& job = downloadJob();
    for (auto& entry : job.stopping) entry.first.join();
    job.stopping.clear();
}

void installDownloadVariableEffects() {
    variableEffects().abortDownload = abortDownload;
}
