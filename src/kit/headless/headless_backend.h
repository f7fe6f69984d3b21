#pragma once
// Settings of the headless backend, read from the environment when the kit starts, and for a
// message box shown before that, when it is shown (the number of frames it runs is
// ZOKA_MAX_FRAMES, default 300 here; see kit_core.h):
//   ZOKA_HEADLESS_INPUT     input script file (see input_script.h)
//   ZOKA_HEADLESS_DUMP      frames to write as PNG: "1,60,120" or "all"
//   ZOKA_HEADLESS_DUMP_DIR  folder for the dumps, named frame-000060.png (default: the start
//                           folder)
//   ZOKA_HEADLESS_LOG       file that receives message boxes and window changes (default stderr)
//   ZOKA_HEADLESS_ANSWER    "ok" (default) or "cancel": how message boxes are answered
//   ZOKA_HEADLESS_STOP_AT   a frame number: once that frame is presented the process stops
//                           itself (SIGSTOP), so that a watcher (the start-up benchmark) reads
//                           its time and memory there and then lets it go on (SIGCONT)
//   ZOKA_HEADLESS_FRAME_TIMES  file that receives, when the window closes, a line per presented
//                           frame: its number, the real time since the last frame was
//                           presented (or the window opened), the processor time of the
//                           presenting thread in it and the time that thread was ready but
//                           waited for a processor (0 where the system does not count it), in
//                           microseconds, so that what the frames cost, the worst among them,
//                           and how long the game's thread slept in each can be read from outside
// Relative paths are taken from the folder the program was started in (platform.h's
// fromStartFolder), not from the working folder of the moment.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

struct HeadlessSettings {
    std::string inputScript;
    bool dumpAll = false;
    std::set<long long> dumpFrames;
    std::string dumpFolder;
    std::string logFile;
    bool answerOk = true;
    long long stopAtFrame = 0;   // 0: never
    std::string frameTimesFile;
};

// Nothing, with error set, when a value makes no sense.
std::optional<HeadlessSettings> readHeadlessSettings(std::string& error);

// The virtual clock: reading it moves it on by this much, so that code spinning on the clock
// still sees time pass; waits move it by what they wait.
inline constexpr std::uint64_t kHeadlessClockReadStepUs = 50;
// With no frame presented for this long (virtual time), the window "closes": a program waiting
// for input that never comes ends instead of hanging.
inline constexpr std::uint64_t kHeadlessIdleLimitUs = 600ull * 1000 * 1000;
