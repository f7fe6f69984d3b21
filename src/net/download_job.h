#pragma once
// The download job: one HTTP transfer at a time on a worker thread, polled once a frame. Only
// what start-up, the frame loop and shutdown call stands here so far; the transfer itself
// comes with the download command.

#include <array>
#include <cstdint>
#include <string_view>

struct DownloadJob {
    bool busy = false;                  // a transfer has been started and not yet polled as ended
    std::int32_t* waitFlag = nullptr;   // the waiting interpreter's flag, cleared when it ends
};

DownloadJob& downloadJob();

// Progress figures of the running transfer (system variables 43-48).
std::array<std::int32_t, 6>& downloadStatus();

// Once a frame: ends the job when its worker has finished.
void pollDownload();
// Stops a running transfer and clears its wait; nothing when none runs.
void abortDownload();

inline constexpr std::string_view kDownloadedDataFolder = "_NetDownloadData";

// Files a game downloaded into "_NetDownloadData" during an earlier run are moved over the
// program folder (same relative places, replacing older files) and the folder is removed.
// Links are not followed, so nothing outside the folder is copied. False when some entry could
// not be moved (it stays where it was).
bool applyDownloadedData(std::string_view programFolder);
