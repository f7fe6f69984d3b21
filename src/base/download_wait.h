#pragma once
// What the download job shares with the rest of the game: its progress figures and the wait of
// an interpreter that started a download.
//
// The wait of an interpreter that started a download and waits for its end. The job keeps a
// share of the flag and clears it when the download ends, fails or is aborted, so the write
// never lands in an interpreter that was destroyed or moved meanwhile. Copies of an
// interpreter (a save snapshot's) share the flag.

#include <array>
#include <cstdint>
#include <memory>

struct DownloadWait {
    std::shared_ptr<std::int32_t> flag;

    bool waiting() const { return flag && *flag != 0; }
    // 1 while waiting, else 0: the value the interpreter's record holds.
    std::int32_t value() const { return waiting() ? 1 : 0; }
};

// Progress figures as the game reads them (system variables 43-48), published by the job once
// a frame.
std::array<std::int32_t, 6>& downloadStatus();
