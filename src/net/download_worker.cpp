// The download worker: one thread per download. It streams the body into a temporary file in
// the game folder (and into memory when a string variable wants the text), then moves the
// finished file into place. It reports only through its DownloadTransfer; once the transfer is
// cancelled it removes its own temporary file and writes nothing else.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <set>
#include <string_view>

#include "catalogue/text_encoding.h"
#include "kit/http.h"
#include "kit/platform.h"
#include "net/download_job.h"
#include "net/file_copy.h"

namespace {

constexpr int kTemporaryNameTries = 100;
constexpr std::int32_t kWorkerRecentSeconds = 30;
// A temporary file carries this extended attribute from its making until its body is whole, and
// its worker holds an flock on it meanwhile: a "_tmp" file with the mark and without the lock
// is what a killed download left, and goes (removeStaleMarkedFiles). A finished body kept in
// its temporary file (result variable -2) has lost the mark and stays, as does any file of the
// game's own that happens to end in "_tmp".
constexpr const char* kPartialDownloadMark = "user.zoka.partial-download";

// "<name>_tmp" and the numbered names tried after it, "<name>_tmp1" to "<name>_tmp99".
bool isTemporaryDownloadName(std::string_view name) {
    const std::size_t at = name.rfind("_tmp");
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view number = name.substr(at + 4);
    return number.empty() ||
           (number.size() <= 2 && number[0] != '0' && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// Temporary names in use by this program's workers, an aborted one still finishing included:
// a new download must not take over (and then lose) a name an older worker will delete.
std::mutex& claimMutex() {
    static std::mutex mutex;
    return mutex;
}
std::set<std::string>& claimedNames() {
    static std::set<std::string> names;
    return names;
}

class TemporaryFile {
public:
    ~TemporaryFile() {
        closeFile();
        if (!path_.empty()) {
            std::lock_guard lock(claimMutex());
            claimedNames().erase(path_);
        }
    }

    // "<name>_tmp", then "<name>_tmp1" and so on. The file is made anew (an old one is removed
    // first), never through a link.
    bool open(const std::string& firstName) {
        for (int i = 0; i < kTemporaryNameTries; ++i) {
            lastTried_ = i == 0 ? firstName : firstName + std::to_string(i);
            {
                std::lock_guard lock(claimMutex());
                if (!claimedNames().insert(lastTried_).second) continue;
            }
            ::unlink(lastTried_.c_str());
            fd_ = ::open(lastTried_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd_ >= 0) {
                path_ = lastTried_;
                ::flock(fd_, LOCK_EX | LOCK_NB);
                ::fsetxattr(fd_, kPartialDownloadMark, "1", 1, 0);
                return true;
            }
            std::lock_guard lock(claimMutex());
            claimedNames().erase(lastTried_);
        }
        return false;
    }

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    const std::string& lastTried() const { return lastTried_; }

    // The bytes on disk before the file is shown anywhere; whole, the file loses its mark.
    bool flushAndClose() {
        const bool ok = ::fsync(fd_) == 0;
        if (ok) ::fremovexattr(fd_, kPartialDownloadMark);
        return closeFile() && ok;
    }
    void remove() {
        closeFile();
        if (!path_.empty()) ::unlink(path_.c_str());
    }

private:
    bool closeFile() {
        if (fd_ < 0) return true;
        const bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

    int fd_ = -1;
    std::string path_;
    std::string lastTried_;
};

// Waits unless the transfer is cancelled meanwhile; false when it was.
bool pause(DownloadTransfer& transfer, int milliseconds) {
    std::unique_lock lock(transfer.cancelMutex);
    if (milliseconds <= 0) return !transfer.cancelled.load();
    return !transfer.cancelWake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                         [&] { return transfer.cancelled.load(); });
}

std::int32_t elapsedSeconds(const DownloadTransfer& transfer) {
    const auto elapsed = std::chrono::steady_clock::now() - transfer.startTime;
    return static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

void publishProgress(DownloadTransfer& transfer, std::int32_t received, std::int32_t total) {
    constexpr auto relaxed = std::memory_order_relaxed;
    const std::int32_t seconds = elapsedSeconds(transfer);
    const std::int32_t rate = received / std::max(seconds, 1);
    transfer.bytesRead.store(received, relaxed);
    transfer.elapsedSeconds.store(seconds, relaxed);
    transfer.bytesPerSecond.store(rate, relaxed);
    if (total != kUnknownLength) transfer.secondsLeft.store((total - received) / std::max(rate, 1), relaxed);
    transfer.state.store(0, relaxed);
}

class BodySink final : public KitHttpSink {
public:
    BodySink(DownloadTransfer& transfer, int fd) : transfer_(transfer), fd_(fd) {}

    bool onResponse(int status, std::int64_t contentLength) override {
        transfer_.status.store(status, std::memory_order_relaxed);
        if (status != 200) return false;
        const bool known = contentLength >= 0 && contentLength <= INT32_MAX;
        total_ = known ? static_cast<std::int32_t>(contentLength) : kUnknownLength;
        limit_ = known ? contentLength : transfer_.bodyLimit;
        if (keepsText()) limit_ = std::min(limit_, transfer_.bodyLimit);
        transfer_.totalBytes.store(total_, std::memory_order_relaxed);
        transfer_.bytesRead.store(0, std::memory_order_relaxed);
        return pause(transfer_, transfer_.pacing.beforeBodyMs);
    }

    bool onBody(std::span<const std::uint8_t> bytes) override {
        if (transfer_.cancelled.load()) return false;
        if (received_ + static_cast<std::int64_t>(bytes.size()) > limit_) {
            overLimit = true;
            return false;
        }
        if (fd_ >= 0 && !writeAll(fd_, bytes.data(), bytes.size())) {
            writeFailed = true;
            return false;
        }
        if (keepsText()) text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        received_ += static_cast<std::int64_t>(bytes.size());
        publishProgress(transfer_, static_cast<std::int32_t>(received_), total_);
        return true;
    }

    bool keepGoing() override { return !transfer_.cancelled.load(); }

    void publishFinalProgress() { publishProgress(transfer_, static_cast<std::int32_t>(received_), total_); }

    bool keepsText() const { return transfer_.resultVariableId > 0; }

    std::string text;
    bool overLimit = false;
    bool writeFailed = false;

private:
    DownloadTransfer& transfer_;
    int fd_;
    std::int32_t total_ = kUnknownLength;
    std::int64_t limit_ = 0;
    std::int64_t received_ = 0;
};

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

bool isHttpUrl(std::string_view url) { return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://"); }

// A POST text of the content form, "<<CONTENT>>" type "<<CONTENT_END>>" body, sends only the
// body with that type; any other text is sent whole as a form.
void setPostBody(const std::string& postText, KitHttpRequest& request) {
    static constexpr std::string_view kOpen = "<<CONTENT>>";
    static constexpr std::string_view kClose = "<<CONTENT_END>>";
    request.post = true;
    request.contentType = "application/x-www-form-urlencoded";
    request.body = postText;
    const std::size_t open = postText.find(kOpen);
    if (open == std::string::npos) return;
    const std::size_t typeStart = open + kOpen.size();
    const std::size_t close = postText.find(kClose, typeStart);
    if (close == std::string::npos) return;
    request.contentType = postText.substr(typeStart, close - typeStart);
    // The type goes into a header line: a line break would start another header.
    std::erase_if(request.contentType, [](char c) { return c == '\r' || c == '\n'; });
    request.body = postText.substr(close + kClose.size());
}

KitHttpRequest requestOf(const DownloadTransfer& transfer) {
    KitHttpRequest request;
    request.url = transfer.url;
    request.proxy = transfer.proxy;
    request.proxyPort = transfer.proxyPort;
    if (transfer.usePost) setPostBody(transfer.postText, request);
    return request;
}

DownloadFailure failureOf(const KitHttpOutcome& outcome, const BodySink& sink) {
    if (sink.writeFailed) return DownloadFailure::Placing;
    if (sink.overLimit) return DownloadFailure::Interrupted;
    switch (outcome.result) {
    case KitHttpResult::Done: return DownloadFailure::None;
    case KitHttpResult::Interrupted: return DownloadFailure::Interrupted;
    case KitHttpResult::NoAnswer:
    case KitHttpResult::StatusNotOk:
    case KitHttpResult::Stopped: break;
    }
    return DownloadFailure::Silent;
}

// After a transfer from another machine: 900 ms, and more after recent starts, on this thread.
bool courtesyPause(DownloadTransfer& transfer) {
    if (transfer.isLoopback) return true;
    if (!pause(transfer, transfer.pacing.afterBodyMs)) return false;
    const std::int32_t now = transfer.playSecondsAtStart + elapsedSeconds(transfer);
    constexpr std::size_t kEntries[] = {1, 2, 4, 5};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::int32_t start = transfer.startHistory[kEntries[i]];
        if (start != -100 && start >= now - kWorkerRecentSeconds && !pause(transfer, transfer.pacing.afterRecentStartMs[i]))
            return false;
    }
    return true;
}

std::string resultTextOf(const DownloadTransfer& transfer, const std::string& body) {
    std::string text = body.substr(0, body.find('\0'));
    if (transfer.convertResult) text = legacyToUtf8(text, transfer.localeName);
    return text;
}

enum class Placement { Placed, Failed, Cancelled };

// Renames the finished file over the destination. The cancel check and the rename happen
// under the transfer's lock, so a file never appears after an abort.
Placement placeFile(DownloadTransfer& transfer, TemporaryFile& temp) {
    const std::string& destination = transfer.destination;
    if (::access(destination.c_str(), F_OK) == 0 && ::access(destination.c_str(), W_OK) != 0)
        return Placement::Failed;
    std::unique_lock lock(transfer.cancelMutex);
    if (transfer.cancelled.load()) return Placement::Cancelled;
    if (::rename(temp.path().c_str(), destination.c_str()) == 0) return Placement::Placed;
    if (errno != EXDEV) return Placement::Failed;
    // Another file system: the file is copied beside the destination without the lock, and the
    // copy renamed over it under the lock again. A copy that fails or is cut off leaves its
    // temporary file as every write does: removed at once, or by the next write into the folder.
    lock.unlock();
    bool cancelled = false;
    const bool copied = copyFileAtomically(temp.path(), destination, [&] {
        lock.lock();
        cancelled = transfer.cancelled.load();
        return !cancelled;
    });
    if (cancelled) return Placement::Cancelled;
    if (!copied) return Placement::Failed;
    ::unlink(temp.path().c_str());
    return Placement::Placed;
}

// How a worker ends. A cancelled one writes nothing more to its transfer.
struct Ending {
    bool cancelled = false;
    DownloadFailure failure = DownloadFailure::None;
    std::string path;
};

Ending cancelledEnding(TemporaryFile& temp) {
    temp.remove();
    return {true};
}

Ending failedEnding(TemporaryFile& temp, DownloadFailure failure, std::string path = {}) {
    temp.remove();
    return {false, failure, std::move(path)};
}

// What killed downloads left where this one puts its files: "_tmp" files of the game folder
// whose body never came whole, and the temporary files of copies into the destination's
// folder cut off before their rename. By the rule every write follows: only files no running
// worker or write owns, untouched for a minute.
void removeLeftovers(const DownloadTransfer& transfer) {
    namespace fs = std::filesystem;
    removeStaleMarkedFiles(fs::path(transfer.tempPath).parent_path().string(), isTemporaryDownloadName, kPartialDownloadMark);
    removeStaleWriteTemporaries(fs::path(transfer.destination).parent_path().string());
}

Ending runTransfer(DownloadTransfer& transfer, TemporaryFile& temp) {
    if (!transfer.textOnly) {
        removeLeftovers(transfer);
        if (!temp.open(transfer.tempPath)) return {false, DownloadFailure::TemporaryFile, temp.lastTried()};
        transfer.usedTempPath = temp.path();
    }
    transfer.status.store(-1, std::memory_order_relaxed);
    if (!isHttpUrl(transfer.url)) return failedEnding(temp, DownloadFailure::Silent);
    BodySink sink(transfer, temp.fd());
    const KitHttpOutcome outcome = kitHttpFetch(requestOf(transfer), sink);
    transfer.libraryError = outcome.error;
    if (transfer.cancelled.load()) return cancelledEnding(temp);
    if (const DownloadFailure failure = failureOf(outcome, sink); failure != DownloadFailure::None)
        return failedEnding(temp, failure, failure == DownloadFailure::Placing ? transfer.destination : std::string());
    sink.publishFinalProgress();
    if (!courtesyPause(transfer)) return cancelledEnding(temp);
    if (sink.keepsText()) transfer.resultText = resultTextOf(transfer, sink.text);
    if (transfer.textOnly) return {};
    if (!temp.flushAndClose()) return failedEnding(temp, DownloadFailure::Placing, transfer.destination);
    // -2 asks for the body to stay in the temporary file.
    if (transfer.resultVariableId == -2) return {};
    switch (placeFile(transfer, temp)) {
    case Placement::Placed: return {};
    case Placement::Cancelled: return cancelledEnding(temp);
    case Placement::Failed: break;
    }
    return failedEnding(temp, DownloadFailure::Placing, transfer.destination);
}

}  // namespace

void runDownloadWorker(const std::shared_ptr<DownloadTransfer>& transfer) {
    Ending ending;
    {
        // The temporary name is given back before the job is seen as ended, so the next
        // download may use it again.
        TemporaryFile temp;
        ending = runTransfer(*transfer, temp);
    }
    if (!ending.cancelled) {
        transfer->failure = ending.failure;
        transfer->failurePath = std::move(ending.path);
        transfer->state.store(ending.failure == DownloadFailure::None ? 1 : -1, std::memory_order_relaxed);
    }
    // Last, with release: everything written before is visible to the poll that sees it.
    transfer->finished.store(true, std::memory_order_release);
}
