#pragma once
// The sample game with an event that builds a long text by appends, the way a game builds a
// log or a CSV export line by line: once, after a wait of kAppendLoopStartFrame frames, a
// parallel map event appends a 1 KiB text `rounds` times in a counted loop, all in one frame,
// by one of the commands that append (AppendPath), and ten frames later writes the text to
// "appended.txt" in the game folder. The end-to-end tests and the benchmark play it.

#include <cstddef>
#include <filesystem>

namespace support {

inline constexpr std::size_t kAppendedLiteralBytes = 1024;
inline constexpr const char* kAppendedTextFile = "appended.txt";
inline constexpr int kAppendLoopStartFrame = 5;
// A frame by which the appends have run and the text is not yet written.
inline constexpr int kAppendLoopDoneFrame = kAppendLoopStartFrame + 5;

// The command that appends, and where the text is built.
enum class AppendPath {
    StringVariable,           // the string operation's append of a literal, into a string variable
    DatabaseCommand,          // the database command's += of its text, into a changeable-database text cell
    VariableOperationCell,    // the variable operation's database form, cell += a string variable
    SystemString,             // the string operation's append of a literal, into system string 26
    VariableOperationJoin,    // the variable operation's "A = A + B", A a string variable and B another
};

// Writes the game into <gameFolder>/Data. False when its map cannot be edited.
bool writeAppendLoopGame(const std::filesystem::path& gameFolder, int rounds,
                         AppendPath path = AppendPath::StringVariable);

}  // namespace support
