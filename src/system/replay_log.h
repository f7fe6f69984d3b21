#pragma once
// The input replay: from every new game on, the eight game buttons of each poll are recorded
// as runs, with the random state at the start. A save keeps a copy in memory; loading it as a
// replay restarts the game from the recorded state and plays the buttons back.

#include <cstdint>
#include <vector>

class SaveStream;

// Button bits of one poll.
enum ReplayBit : std::uint8_t {
    kReplayUp = 1, kReplayDown = 2, kReplayLeft = 4, kReplayRight = 8,
    kReplayConfirm = 16, kReplayCancel = 32, kReplaySub = 64, kReplayButton11 = 128,
};

// Entry codes: 1..249 a run (the value's bits held for that many polls), 250 the seed record,
// 251 a seed check, 0 a run used up by playback.
inline constexpr std::uint8_t kReplayLongestRun = 240;
inline constexpr std::uint8_t kReplaySeedRecord = 250;
inline constexpr std::uint8_t kReplaySeedCheck = 251;

struct ReplayLog {
    std::uint8_t currentBits = 0;
    std::int32_t runLength = 0;       // polls counted with currentBits; 0 = no open run
    std::uint8_t spareByte = 0;
    std::vector<std::uint8_t> codes;  // parallel to values
    std::vector<std::int32_t> values;
    std::int32_t playPosition = 0;
    std::int32_t framesPlayed = 0;    // polls served by playback (+1 when the data ran out)

    // An empty log whose first entry records the random state now.
    ReplayLog();

    void append(std::uint8_t code, std::int32_t value);
    // Closes the open run into an entry.
    void flushRun();
    // Counts one poll of these buttons.
    void record(std::uint8_t bits);
};

struct ReplayButtons {
    std::uint8_t bits = 0;
    bool has(ReplayBit bit) const { return (bits & bit) != 0; }
};

struct ReplaySession {
    ReplayLog log;
    bool playing = false;
    bool ended = false;   // the played data has run out
};

// The program's live replay.
ReplaySession& replaySession();

// One playback poll: the buttons of the current run. When the data has run out, ended is set
// first and then the end is reported once, so that the report's own wait, which reads the live
// devices, does not play back again.
ReplayButtons replayStep(ReplaySession& session);

// At each start of a game: while a replay plays, the random state goes back to the recorded
// seed; otherwise a new log is started.
void restartReplay(ReplaySession& session);

// The save file's replay block: flag 1, an int32 entry count and the entries (a code byte, then
// a byte value for codes below 250, else an int32). Flag 1 replaces the log's entries; any other
// flag leaves the log alone. A block cut short sets the stream's overflow flag and returns false;
// the entries read so far stay.
bool readReplayLog(ReplayLog& log, SaveStream& stream);
// This runtime keeps replays in memory only: the block is the flag 0.
void writeReplayBlock(SaveStream& stream);
