/*
 * Turns the text of an input script into a list of scripted events in frame order.
 * parseInputScript cuts the text into lines and hands each one with content to parseLine, which
 * sends tool-window lines through parseToolLine and the others straight to parseDeviceLine. There
 * the verb picks a branch that checks its arguments and appends one or two events to the shared
 * list. A false from these helpers travels back up and ends the whole parse, so a script is taken
 * entirely or not at all.
 */
#include "kit/headless/input_script.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <sstream>

#include "kit/scan_codes.h"

namespace {

// The whole word must be a number: "12a" fails because from_chars stops before the "a". A missing
// argument arrives as an empty word and fails too, so callers need no separate check for it. out
// may already hold the leading digits when this returns false.
bool toInt(std::string_view word, long long& out) {
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    return ec == std::errc{} && end == word.data() + word.size() && !word.empty();
}

// Rejects a number that does not fit an int instead of cutting it down; out is written only on
// success.
bool toInt32(std::string_view word, int& out) {
    long long n = 0;
    if (!toInt(word, n) || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(n);
    return true;
}

// Each button has a bit of its own; 0 means an unknown name, which the caller takes as a bad line.
int mouseBit(std::string_view name) {
    if (name == "left") return 1;
    if (name == "right") return 2;
    if (name == "middle") return 4;
    return 0;
}

// The position in the list is the axis number the event carries ("rx" gives 3), so the order of
// the names matters.
int padAxis(std::string_view name) {
    constexpr std::string_view names[] = {"x", "y", "z", "rx", "ry", "rz"};
    for (int i = 0; i < kPadAxisCount; ++i)
        if (names[i] == name) return i;
    return -1;
}

// The text after the first `skip` words of a line, without the one blank that separates it.
std::string restOfLine(std::string_view line, int skip) {
    // Each round skips the blanks before a word and then the word itself, leaving pos on the blank
    // after it. A line that ends with the last skipped word has no rest, and the result is empty.
    std::size_t pos = 0;
    for (int i = 0; i < skip; ++i) {
        pos = line.find_first_not_of(" \t", pos);
        pos = line.find_first_of(" \t", pos);
        if (pos == std::string_view::npos) return {};
    }
    // Just one blank is dropped, so further ones belong to the text: "5 text" followed by two
    // blanks and "hi" gives " hi".
    return std::string(line.substr(pos + 1));
}

// The line without its comment: a "#" at the start of a word begins one. Text and composition
// lines run to the end of the line, so that a "#" can be typed.
std::string_view withoutComment(std::string_view line, std::string_view verb) {
    if (verb == "text" || verb == "compose") return line;
    // Starts at 1 because the character before the "#" is looked at; a line that begins with "#"
    // has been skipped by parseInputScript.
    for (std::size_t i = 1; i < line.size(); ++i)
        if (line[i] == '#' && (line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
    return line;
}

// How many words may follow each verb.
std::size_t maxArguments(std::string_view verb) {
    // Only an upper limit: too few arguments are caught in the branches of parseDeviceLine. Verbs
    // not named here, unknown ones included, may have one.
    if (verb == "close" || verb == "graphics-reset" || verb == "wait-midi") return 0;
    if (verb == "wait-file") return 1;
    if (verb == "key" || verb == "mouse" || verb == "pad-button" || verb == "pad-axis" || verb == "pad-trigger")
        return 2;
    if (verb == "touch-down" || verb == "touch-move") return 3;
    return 1;
}

// Declared ahead because parseToolLine hands its shortened line to it.
bool parseDeviceLine(std::string_view line, std::vector<ScriptedEvent>& out);

// "<frame> tool <event>": the event of the line without the word "tool", for the tool window.
// Only what a tool window receives may follow: keys, the mouse, the wheel and its close box.
bool parseToolLine(std::string_view line, std::vector<ScriptedEvent>& out) {
    // Cuts the word out and keeps the rest: "12 tool key Z down" is parsed as "12  key Z down".
    // The caller has already found "tool" to be the second word.
    const std::size_t toolAt = line.find("tool");
    std::string withoutTool = std::string(line.substr(0, toolAt)) + std::string(line.substr(toolAt + 4));
    // One line can add two events (press), so everything appended from this position on is checked
    // and marked.
    const std::size_t first = out.size();
    if (!parseDeviceLine(withoutTool, out)) return false;
    for (std::size_t i = first; i < out.size(); ++i) {
        const KitEventType t = out[i].event.type;
        const bool allowed = t == KitEventType::KeyDown || t == KitEventType::KeyUp || t == KitEventType::MouseMove ||
                             t == KitEventType::MouseDown || t == KitEventType::MouseUp ||
                             t == KitEventType::Wheel || t == KitEventType::Close;
        // A wait-file line leaves its event at the defaults, so the wait is looked for in its own
        // field and not by the type.
        if (!allowed || !out[i].waitForFile.empty()) return false;
        out[i].event.window = -1;
    }
    return true;
}

// Adds the events of one line; false when the line makes no sense.
bool parseLine(std::string_view line, std::vector<ScriptedEvent>& out) {
    std::string frameWord, verb;
    // A line needs at least a frame and a verb; a lone word is an error.
    if (!(std::istringstream{std::string(line)} >> frameWord >> verb)) return false;
    if (verb == "tool") return parseToolLine(line, out);
    return parseDeviceLine(line, out);
}

bool parseDeviceLine(std::string_view line, std::vector<ScriptedEvent>& out) {
    std::string frameWord, verb;
    if (!(std::istringstream{std::string(line)} >> frameWord >> verb)) return false;
    // The verb has to be known before the comment can be cut, since text and compose lines keep
    // their "#". That is why the words are read a second time from the shortened line.
    std::istringstream words{std::string(withoutComment(line, verb))};
    words >> frameWord >> verb;
    long long frame = 0;
    if (!toInt(frameWord, frame) || frame < 0) return false;
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    if (verb != "text" && verb != "compose" && args.size() > maxArguments(verb)) return false;
    // Gives an empty view for an argument that is not there, so the branches can compare or
    // convert it without asking how many there are.
    auto arg = [&](std::size_t i) { return i < args.size() ? std::string_view(args[i]) : std::string_view(); };
    // Returns true so that a branch can return it directly or chain two calls with &&.
    auto add = [&](long long f, KitEvent e) {
        out.push_back({f, std::move(e)});
        return true;
    };
    long long n = 0, m = 0;

    if (verb == "key" || verb == "press") {
        const int code = kitScanCodeFromName(arg(0));
        if (code <= 0) return false;
        // "60 press Z" gives a KeyDown at 60 and a KeyUp at 61. The KeyUp can land in the list
        // ahead of later lines for frame 60, which the sort in parseInputScript puts right.
        if (verb == "press")
            return add(frame, {KitEventType::KeyDown, code}) && add(frame + 1, {KitEventType::KeyUp, code});
        if (arg(1) != "down" && arg(1) != "up") return false;
        return add(frame, {arg(1) == "down" ? KitEventType::KeyDown : KitEventType::KeyUp, code});
    }
    if (verb == "mouse") {
        if (!toInt(arg(0), n) || !toInt(arg(1), m)) return false;
        return add(frame, {KitEventType::MouseMove, 0, 0, static_cast<int>(n), static_cast<int>(m)});
    }
    if (verb == "mouse-down" || verb == "mouse-up") {
        const int bit = mouseBit(arg(0));
        if (!bit) return false;
        return add(frame, {verb == "mouse-down" ? KitEventType::MouseDown : KitEventType::MouseUp, bit});
    }
    if (verb == "touch-down" || verb == "touch-move") {
        int id = 0, x = 0, y = 0;
        if (!toInt32(arg(0), id) || !toInt32(arg(1), x) || !toInt32(arg(2), y)) return false;
        return add(frame, {verb == "touch-down" ? KitEventType::TouchDown : KitEventType::TouchMove, id, 0, x, y});
    }
    if (verb == "touch-up") {
        int id = 0;
        return toInt32(arg(0), id) && add(frame, {KitEventType::TouchUp, id});
    }
    if (verb == "wheel") return toInt(arg(0), n) && add(frame, {KitEventType::Wheel, 0, static_cast<int>(n)});
    if (verb == "pad-connect") {
        if (!args.empty() && arg(0) != "triggers") return false;
        return add(frame, {KitEventType::PadConnected, arg(0) == "triggers" ? 1 : 0, 1});
    }
    if (verb == "pad-button") {
        if (!toInt(arg(0), n) || n < 1 || n > 32 || (arg(1) != "down" && arg(1) != "up")) return false;
        // Scripts count buttons from 1 and events from 0: button 1 becomes 0 and button 32 becomes
        // 31.
        return add(frame, {KitEventType::PadButton, static_cast<int>(n - 1), arg(1) == "down" ? 1 : 0});
    }
    if (verb == "pad-axis") {
        const int axis = padAxis(arg(0));
        if (axis < 0 || !toInt(arg(1), n)) return false;
        // A value beyond the range is pulled to its end, not refused: 1500 becomes 1000.
        return add(frame, {KitEventType::PadAxis, axis, static_cast<int>(std::clamp(n, -1000LL, 1000LL))});
    }
    if (verb == "pad-pov") return toInt(arg(0), n) && add(frame, {KitEventType::PadPov, 0, static_cast<int>(n)});
    if (verb == "pad-trigger") {
        if ((arg(0) != "left" && arg(0) != "right") || !toInt(arg(1), n)) return false;
        return add(frame, {KitEventType::PadTrigger, arg(0) == "left" ? 0 : 1, static_cast<int>(n)});
    }
    if (verb == "text" || verb == "compose") {
        KitEvent e{verb == "text" ? KitEventType::Text : KitEventType::Composition};
        // Taken from the raw line and not from args, which would lose the blanks between the
        // words.
        e.text = restOfLine(line, 2);
        return add(frame, std::move(e));
    }
    if (verb == "focus") {
        if (arg(0) != "on" && arg(0) != "off") return false;
        return add(frame, {KitEventType::Focus, 0, arg(0) == "on" ? 1 : 0});
    }
    if (verb == "close") return add(frame, {KitEventType::Close});
    if (verb == "graphics-reset") return add(frame, {KitEventType::GraphicsReset});
    if (verb == "wait-midi") {
        ScriptedEvent wait;
        wait.frame = frame;
        wait.waitForMidi = true;
        out.push_back(std::move(wait));
        return true;
    }
    if (verb == "wait-file") {
        if (args.empty()) return false;
        ScriptedEvent wait;
        wait.frame = frame;
        wait.waitForFile = args[0];
        out.push_back(std::move(wait));
        return true;
    }
    return false;
}

}  // namespace

std::optional<std::vector<ScriptedEvent>> parseInputScript(std::string_view text, std::string& error) {
    std::vector<ScriptedEvent> events;
    int lineNumber = 0;
    std::size_t start = 0;
    // With <=, a text that ends in a newline gets one last empty line, which is skipped. The loop
    // ends because start moves past the size once no newline is left.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank and comment lines are skipped, so that the number in an error
        // matches the file.
        ++lineNumber;
        // Files with CRLF line ends would otherwise put a carriage return at the end of every text
        // and compose line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        if (!parseLine(line.substr(first), events)) {
            error = "input script line " + std::to_string(lineNumber) + ": " + std::string(line);
            return std::nullopt;
        }
    }
    // The sort must be stable, because events of one frame have to stay in the order of their
    // lines.
    std::stable_sort(events.begin(), events.end(),
                     [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.frame < b.frame; });
    return events;
}
