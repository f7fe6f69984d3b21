#pragma once
// The sample game with an event that builds a long text by appends, the way a game builds a
// log or a CSV export line by line: once, after a wait of kAppendLoopStartFrame frames, a
// parallel map event appends a 1 KiB literal to a string variable `rounds` times in a counted
// loop, all in one frame, and ten frames later writes the text to "appended.txt" in the game
// folder. The end-to-end test and the benchmark play it.

#include <cstddef>
#include <filesystem>

namespace support {

inline constexpr std::size_t kAppendedLiteralBytes = 1024;
inline constexpr const char* kAppendedTextFile = "appended.txt";
inline constexpr int kAppendLoopStartFrame = 5;
// A frame by which the appends have run and the text is not yet written.
inline constexpr int kAppendLoopDoneFrame = kAppendLoopStartFrame + 5;

// Writes the game into <gameFolder>/Data. False when its map cannot be edited.
bool writeAppendLoopGame(const std::filesystem::path& gameFolder, int rounds);

}  // namespace support
