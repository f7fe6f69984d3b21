// The headless backend: no device at all. Frames go to a memory back buffer (and to PNG files
// when asked), time is virtual, input comes from a script, message boxes go to a log.

#include "kit/headless/headless_backend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "kit/backend.h"
#include "kit/files.h"
#include "kit/headless/input_script.h"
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
    std::string logText;
};

Headless& headless() {
    static Headless instance;
    return instance;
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

// A log that is a device or a pipe (/dev/null, /dev/stderr, a FIFO) is written to as it is;
// the rename that keeps a regular file whole would put a plain file in its place.
bool isSpecialFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

void appendTo(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

void logLine(const std::string& line) {
    Headless& h = headless();
    const std::string& logFile = settingsNow().logFile;
    if (logFile.empty()) {
        std::fprintf(stderr, "[headless] %s\n", line.c_str());
        return;
    }
    if (isSpecialFile(logFile)) {
        appendTo(logFile, line + "\n");
        return;
    }
    h.logText += line + "\n";
    writeFileAtomically(logFile, h.logText);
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
    logLine("window closed");
    headless().windowOpen = false;
}

void applyWindowSettings(const KitWindowSettings& window) {
    logLine("window " + std::to_string(window.width) + "x" + std::to_string(window.height) + " scale " +
            std::to_string(window.scale) + (window.fullScreen ? " full screen" : " windowed") + " \"" +
            window.title + "\"");
}

void present(const KitSurface& frame) {
    Headless& h = headless();
    ++h.frames;
    h.lastPresentUs = h.clockUs;
    h.lastFrame = frame;
    if (h.settings.dumpAll || h.settings.dumpFrames.count(h.frames)) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06lld.png", h.frames);
        const std::string& folder = h.settings.dumpFolder;
        const std::string path = folder + (folder.ends_with('/') ? "" : "/") + name;
        if (!writePngFile(frame, path)) logLine("cannot write " + path);
    }
}

bool pollEvent(KitEvent& out) {
    Headless& h = headless();
    if (!h.pending.empty() && h.pending.front().frame <= h.frames) {
        out = std::move(h.pending.front().event);
        h.pending.pop_front();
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
    return s;
}

const KitBackend& kitHeadlessBackend() {
    static const KitBackend backend{
        "headless",        openWindow,         closeWindow,    applyWindowSettings, present,
        pollEvent,         nowMicros,          sleepMicros,    showCursor,          setMousePosition,
        getClipboardText,  setClipboardText,   showMessageBox, setTextInputActive,  setTextInputArea,
        setIcon,           captureWindow,
    };
    return backend;
}
