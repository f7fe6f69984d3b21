// The headless backend: no device at all. Frames go to a memory back buffer (and to PNG files
// when asked), time is virtual, input comes from a script, message boxes go to a log.

#include "kit/headless/headless_backend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/backend.h"
#include "kit/files.h"
#include "kit/headless/input_script.h"
#include "kit/midi.h"
#include "kit/platform.h"
#include "kit/png_writer.h"

namespace {

struct Headless {
    HeadlessSettings settings;
    bool windowOpen = false;
    KitSurface lastFrame;
    std::deque<ScriptedEvent> pending;
    std::uint64_t clockUs = 0;
    std::uint64_t lastPresentUs = 0;
    long long frames = 0;
    bool closeSent = false;
    std::string clipboard;
    // The log stays open while its path is the same. Window-setting lines (a title changes every
    // few frames in test play) wait in logPending and go out with the next other line, when
    // the window closes, the log changes or the program ends, so a title costs no system call;
    // every other line is written at once.
    std::string logPath;
    int logFd = -1;
    std::string logPending;
    std::set<std::string> startedLogs;   // regular log files this process has emptied
    std::map<int, KitSurface> toolWindows;   // each open tool window's last image
    int lastToolWindow = 0;
    // With ZOKA_HEADLESS_FRAME_TIMES: each frame's real time, processor time and time spent
    // ready but waiting for a processor, in microseconds, and the clocks' readings at the last
    // present (or the window's opening). The last is the scheduler's count for the presenting
    // thread (/proc/thread-self/schedstat, kept open), so what is left of the real time is what
    // the thread spent asleep: waiting for a lock, another thread or the system.
    struct FrameTime {
        std::int64_t realUs, threadUs, runnableUs;
    };
    std::vector<FrameTime> frameTimes;
    std::int64_t lastRealUs = 0, lastThreadUs = 0, lastRunnableUs = 0;
    int schedstatFd = -1;

    ~Headless();
};

Headless& headless() {
    static Headless instance;
    return instance;
}

std::int64_t clockMicros(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// The time the thread that opened fd (its /proc/thread-self/schedstat) has spent ready to run
// but waiting for a processor, in microseconds; 0 where the system does not count it.
std::int64_t runnableMicros(int fd) {
    char text[96];
    const ssize_t length = fd < 0 ? -1 : ::pread(fd, text, sizeof text - 1, 0);
    if (length <= 0) return 0;
    text[length] = '\0';
    unsigned long long running = 0, waiting = 0;
    return std::sscanf(text, "%llu %llu", &running, &waiting) == 2 ? static_cast<std::int64_t>(waiting / 1000) : 0;
}

// The settings in force: those the window opened with, or before that (a message box shown
// before the kit starts) those the environment holds now.
const HeadlessSettings& settingsNow() {
    Headless& h = headless();
    if (!h.windowOpen) {
        std::string error;
        if (auto settings = readHeadlessSettings(error)) h.settings = std::move(*settings);
    }
    return h.settings;
}

// A log that is a device or a pipe (/dev/null, /dev/stderr, a FIFO) is written to as it is:
// emptying it would empty what stands behind /dev/stderr.
bool isSpecialFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

bool writeWhole(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes the waiting lines to the open log (to stderr when it cannot take them).
void flushPendingLog(Headless& h) {
    if (h.logPending.empty()) return;
    if (h.logFd < 0 || !writeWhole(h.logFd, h.logPending)) std::fprintf(stderr, "[headless] %s", h.logPending.c_str());
    h.logPending.clear();
}

void closeLog(Headless& h) {
    flushPendingLog(h);
    if (h.logFd >= 0) ::close(h.logFd);
    h.logFd = -1;
    h.logPath.clear();
}

Headless::~Headless() { closeLog(*this); }

// The open log, or -1 when it cannot be opened. A regular file is emptied the first time this
// process writes to it and appended to afterwards, so it holds this process's lines in order.
// Lines go to the file itself, not to a copy renamed at the end: what was written is there
// even when the program dies without a word.
int openLog(Headless& h, const std::string& path) {
    if (h.logFd >= 0 && path == h.logPath) return h.logFd;
    closeLog(h);
    const bool fresh = !isSpecialFile(path) && h.startedLogs.insert(path).second;
    h.logFd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (fresh ? O_TRUNC : 0), 0644);
    if (h.logFd >= 0) h.logPath = path;
    return h.logFd;
}

// Writes a line to the log (to stderr without one). A deferred line waits for the next write.
void logLine(const std::string& line, bool deferred = false) {
    Headless& h = headless();
    const std::string& logFile = settingsNow().logFile;
    const int fd = logFile.empty() ? -1 : openLog(h, logFile);
    if (fd < 0) {
        std::fprintf(stderr, "[headless] %s\n", line.c_str());
        return;
    }
    constexpr std::size_t kMostPending = 64 * 1024;
    h.logPending += line;
    h.logPending += '\n';
    if (!deferred || h.logPending.size() >= kMostPending) flushPendingLog(h);
}

bool readNumberList(std::string_view text, std::set<long long>& out) {
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        long long value = 0;
        auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        if (ec != std::errc{} || end != item.data() + item.size() || value < 0) return false;
        out.insert(value);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return true;
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool openWindow(const KitWindowSettings& window) {
    Headless& h = headless();
    std::string error;
    auto settings = readHeadlessSettings(error);
    if (!settings) {
        std::fprintf(stderr, "headless: %s\n", error.c_str());
        return false;
    }
    h.settings = std::move(*settings);
    h.windowOpen = true;
    h.frameTimes.clear();
    if (h.schedstatFd >= 0) ::close(h.schedstatFd);
    h.schedstatFd = h.settings.frameTimesFile.empty() ? -1 : ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    h.lastRealUs = clockMicros(CLOCK_MONOTONIC);
    h.lastThreadUs = clockMicros(CLOCK_THREAD_CPUTIME_ID);
    h.lastRunnableUs = runnableMicros(h.schedstatFd);
    closeLog(h);   // opened again by path: a test may have removed the file since
    h.pending.clear();
    if (!h.settings.inputScript.empty()) {
        auto bytes = kitReadWholeFile(h.settings.inputScript);
        auto script = bytes ? parseInputScript({reinterpret_cast<const char*>(bytes->data()), bytes->size()}, error)
                            : std::nullopt;
        if (!bytes) error = "cannot read input script " + h.settings.inputScript;
        if (!script) {
            std::fprintf(stderr, "headless: %s\n", error.c_str());
            return false;
        }
        h.pending.assign(script->begin(), script->end());
    }
    h.frames = 0;
    h.closeSent = false;
    h.lastPresentUs = h.clockUs;
    logLine("window " + std::to_string(window.width) + "x" + std::to_string(window.height) + " \"" +
            window.title + "\"");
    return true;
}

void closeWindow() {
    Headless& h = headless();
    logLine("window closed");
    h.windowOpen = false;
    if (h.settings.frameTimesFile.empty()) return;
    std::string text = "# frame, real us, thread processor us, thread waiting for a processor us\n";
    for (std::size_t i = 0; i < h.frameTimes.size(); ++i)
        text += std::to_string(i + 1) + " " + std::to_string(h.frameTimes[i].realUs) + " " +
                std::to_string(h.frameTimes[i].threadUs) + " " + std::to_string(h.frameTimes[i].runnableUs) + "\n";
    if (h.schedstatFd >= 0) ::close(std::exchange(h.schedstatFd, -1));
    if (!writeFileAtomically(h.settings.frameTimesFile, text))
        std::fprintf(stderr, "headless: could not write the frame times %s\n", h.settings.frameTimesFile.c_str());
    h.frameTimes.clear();
}

// Built in one string: in test play the title changes every few frames.
void applyWindowSettings(const KitWindowSettings& window) {
    char numbers[96];
    const int length = std::snprintf(numbers, sizeof numbers, "window %dx%d scale %f", window.width, window.height,
                                     window.scale);
    std::string line;
    line.reserve(static_cast<std::size_t>(length) + window.title.size() + 32);
    line.append(numbers, static_cast<std::size_t>(std::max(length, 0)));
    line += window.fullScreen ? " full screen \"" : " windowed \"";
    line += window.title;
    line += window.maximized ? "\" maximized" : "\"";
    logLine(line, true);
}

void dump(const KitSurface& image, const char* prefix, long long frame) {
    char name[48];
    std::snprintf(name, sizeof name, "%s-%06lld.png", prefix, frame);
    const std::string& folder = headless().settings.dumpFolder;
    const std::string path = folder + (folder.ends_with('/') ? "" : "/") + name;
    if (!writePngFile(image, path)) logLine("cannot write " + path);
}

// A dumped frame also dumps every tool window that has shown an image, as tool<n>-<frame>.png.
void present(const KitSurface& frame) {
    Headless& h = headless();
    if (!h.settings.frameTimesFile.empty()) {
        // Read again when the thread waited for a processor between the readings (the read of
        // the count is a system call, where a waiting preemption takes its turn), so that no
        // wait is counted in one frame and its real time in the next.
        std::int64_t realUs = 0, threadUs = 0, runnableUs = runnableMicros(h.schedstatFd);
        for (int tries = 0; tries < 4; ++tries) {
            realUs = clockMicros(CLOCK_MONOTONIC);
            threadUs = clockMicros(CLOCK_THREAD_CPUTIME_ID);
            const std::int64_t after = runnableMicros(h.schedstatFd);
            if (after == runnableUs) break;
            runnableUs = after;
        }
        // The three counts are read one after another, so on a busy machine the wait may still
        // take a few microseconds of the next frame: a frame's wait is at most the real time its
        // processor time leaves.
        const std::int64_t real = realUs - h.lastRealUs, thread = threadUs - h.lastThreadUs;
        const std::int64_t waiting =
            std::clamp<std::int64_t>(runnableUs - h.lastRunnableUs, 0, std::max<std::int64_t>(real - thread, 0));
        h.frameTimes.push_back({real, thread, waiting});
        h.lastRealUs = realUs;
        h.lastThreadUs = threadUs;
        h.lastRunnableUs = runnableUs;
    }
    ++h.frames;
    h.lastPresentUs = h.clockUs;
    h.lastFrame = frame;
    if (h.settings.dumpAll || h.settings.dumpFrames.count(h.frames)) {
        dump(frame, "frame", h.frames);
        for (const auto& [id, image] : h.toolWindows)
            if (image.width > 0) dump(image, ("tool" + std::to_string(id)).c_str(), h.frames);
    }
    if (h.frames == h.settings.stopAtFrame) {
        flushPendingLog(h);
        std::raise(SIGSTOP);
    }
}

// A wait-file line holds the frame, in real time, until its file exists; past the limit the run
// goes on and the log says so. A relative name is the game folder's, where the workers a script
// waits for (a download, a helper answering the game) write their files; until start-up names
// the game folder that is the start folder.
void waitForFile(const std::string& name) {
    constexpr int kPollMicros = 2000;
    constexpr int kLimitMicros = 60'000'000;
    const std::string path = name.starts_with('/') ? name : programFolder() + name;
    for (int waited = 0; access(path.c_str(), F_OK) != 0; waited += kPollMicros) {
        if (waited >= kLimitMicros) {
            logLine("wait-file: " + name + " did not appear within a minute");
            return;
        }
        usleep(kPollMicros);
    }
}

bool pollEvent(KitEvent& out) {
    Headless& h = headless();
    while (!h.pending.empty() && h.pending.front().frame <= h.frames) {
        if (h.pending.front().waitForMidi) {
            h.pending.pop_front();
            kitMidiWaitUntilLoaded();
            continue;
        }
        if (!h.pending.front().waitForFile.empty()) {
            const std::string name = std::move(h.pending.front().waitForFile);
            h.pending.pop_front();
            waitForFile(name);
            continue;
        }
        out = std::move(h.pending.front().event);
        h.pending.pop_front();
        if (out.window == 0) return true;
        // A script's tool line goes to the tool window opened last; with none open it is lost,
        // as a click beside a closed window would be.
        if (!h.toolWindows.count(h.lastToolWindow)) continue;
        out.window = h.lastToolWindow;
        return true;
    }
    const bool idle = h.clockUs - h.lastPresentUs > kHeadlessIdleLimitUs;
    if (idle && !h.closeSent) {
        h.closeSent = true;
        logLine("no frame for a long time: closing");
        out = KitEvent{KitEventType::Close};
        return true;
    }
    return false;
}

std::uint64_t nowMicros() {
    Headless& h = headless();
    h.clockUs += kHeadlessClockReadStepUs;
    return h.clockUs;
}

void sleepMicros(std::uint64_t us) { headless().clockUs += us; }

void showCursor(bool) {}
void setMousePosition(int, int) {}
std::string getClipboardText() { return headless().clipboard; }

bool setClipboardText(const std::string& text) {
    headless().clipboard = text;
    return true;
}

bool showMessageBox(const std::string& title, const std::string& text, KitMessageBoxKind kind) {
    const bool answer = kind == KitMessageBoxKind::Ok || settingsNow().answerOk;
    logLine("message box \"" + title + "\": " + text + (kind == KitMessageBoxKind::Ok ? "" : answer ? " -> yes" : " -> no"));
    return answer;
}

void setTextInputActive(bool) {}
void setTextInputArea(int, int, int, int) {}

void setIcon(const KitSurface& icon) {
    logLine("icon " + std::to_string(icon.width) + "x" + std::to_string(icon.height));
}

bool captureWindow(KitSurface& out) {
    out = headless().lastFrame;
    return true;
}

bool openToolWindow(int id, const std::string& title, int width, int height, int x, int y) {
    Headless& h = headless();
    h.toolWindows[id] = KitSurface();
    h.lastToolWindow = id;
    logLine("tool window " + std::to_string(id) + " opened " + std::to_string(width) + "x" + std::to_string(height) +
            " at " + std::to_string(x) + "," + std::to_string(y) + " \"" + title + "\"");
    return true;
}

void presentToolWindow(int id, const KitSurface& image) {
    auto found = headless().toolWindows.find(id);
    if (found != headless().toolWindows.end()) found->second = image;
}

void closeToolWindow(int id) {
    Headless& h = headless();
    if (!h.toolWindows.erase(id)) return;
    logLine("tool window " + std::to_string(id) + " closed");
}

bool displayBounds(int&, int&, int&, int&) { return false; }
bool mainWindowRect(int&, int&, int&, int&) { return false; }
bool fullScreenClientSize(int&, int&) { return false; }

void openWithDefaultProgram(const std::string& path) { logLine("open with the default program: " + path); }

}  // namespace

std::optional<HeadlessSettings> readHeadlessSettings(std::string& error) {
    // The player changes its working folder as it starts: relative paths mean the folder it
    // was started in.
    HeadlessSettings s;
    s.inputScript = fromStartFolder(env("ZOKA_HEADLESS_INPUT"));
    if (const std::string dump = env("ZOKA_HEADLESS_DUMP"); dump == "all") {
        s.dumpAll = true;
    } else if (!readNumberList(dump, s.dumpFrames)) {
        error = "ZOKA_HEADLESS_DUMP must be \"all\" or frame numbers separated by commas: " + dump;
        return std::nullopt;
    }
    const std::string dumpFolder = env("ZOKA_HEADLESS_DUMP_DIR");
    s.dumpFolder = dumpFolder.empty() ? startFolder() : fromStartFolder(dumpFolder);
    s.logFile = fromStartFolder(env("ZOKA_HEADLESS_LOG"));
    if (const std::string answer = env("ZOKA_HEADLESS_ANSWER"); !answer.empty()) {
        if (answer != "ok" && answer != "cancel") {
            error = "ZOKA_HEADLESS_ANSWER must be ok or cancel: " + answer;
            return std::nullopt;
        }
        s.answerOk = answer == "ok";
    }
    if (const std::string stop = env("ZOKA_HEADLESS_STOP_AT"); !stop.empty()) {
        std::set<long long> frames;
        if (!readNumberList(stop, frames) || frames.size() != 1 || *frames.begin() < 1) {
            error = "ZOKA_HEADLESS_STOP_AT must be one frame number from 1: " + stop;
            return std::nullopt;
        }
        s.stopAtFrame = *frames.begin();
    }
    s.frameTimesFile = fromStartFolder(env("ZOKA_HEADLESS_FRAME_TIMES"));
    return s;
}

const KitBackend& kitHeadlessBackend() {
    static const KitBackend backend{
        "headless",        openWindow,         closeWindow,    applyWindowSettings, present,
        pollEvent,         nowMicros,          sleepMicros,    showCursor,          setMousePosition,
        getClipboardText,  setClipboardText,   showMessageBox, setTextInputActive,  setTextInputArea,
        setIcon,           captureWindow,      openToolWindow, presentToolWindow,   closeToolWindow,
        displayBounds,     mainWindowRect,     fullScreenClientSize, openWithDefaultProgram,
    };
    return backend;
}
