#pragma once
// The tokens the player is started with: "Test_Of_Main" (test play from the editor),
// "-f" and a data folder, "Use_Debug_Window".

#include <string>
#include <vector>

struct CommandLine {
    bool testPlay = false;
    bool debugWindow = false;
    std::string dataFolder = "Data/";   // always ends with "/"; "/" alone is the program folder
};

// Tokens as the program received them (without the program name). At most 50 tokens of at
// most 255 bytes are kept, and only the first 40 are looked at, up to the first empty one.
// Tokens are compared exactly, letter case included; others are ignored.
CommandLine parseCommandLine(const std::vector<std::string>& tokens);
