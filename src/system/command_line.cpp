/*
 * Copies the tokens within the count and length limits first, then matches only those copies, so
 * nothing past a limit reaches the result.
 */
#include "system/command_line.h"

#include <algorithm>

namespace {

constexpr std::size_t kMaxTokens = 50;
constexpr std::size_t kMaxTokenBytes = 255;
constexpr std::size_t kTokensLookedAt = 40;

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& given) {
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < std::min(given.size(), kMaxTokens); ++i)
        tokens.push_back(given[i].substr(0, kMaxTokenBytes));

    CommandLine line;
    const std::size_t end = std::min(tokens.size(), kTokensLookedAt);
    // The folder after "-f" is consumed by the inner ++i and so never matched as an option; a "-f"
    // at index 39 still takes token 40.
    for (std::size_t i = 0; i < end && !tokens[i].empty(); ++i) {
        if (tokens[i] == "Test_Of_Main") {
            line.testPlay = true;
        } else if (tokens[i] == "Use_Debug_Window") {
            line.debugWindow = true;
        } else if (tokens[i] == "-f") {
            // "-f" with nothing after it names the empty folder: the data lie in the program
            // folder itself.
            line.dataFolder = (i + 1 < tokens.size() ? tokens[++i] : std::string()) + "/";
        }
    }
    return line;
}
