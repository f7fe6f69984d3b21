/*
 * Feeds token lists to parseCommandLine and checks the two flags and the data folder it returns.
 * The folder comes back with a slash at its end and is "Data/" when no -f is given. The table
 * covers order, letter case and empty tokens; the second test covers the limits on count and
 * length.
 */
#include "system/command_line.h"

#include <gtest/gtest.h>

TEST(CommandLine, ReadsTheThreeTokens) {
    struct Case { std::vector<std::string> tokens; bool testPlay; bool debugWindow; const char* folder; };
    const Case cases[] = {
        {{}, false, false, "Data/"},
        {{"Test_Of_Main"}, true, false, "Data/"},
        {{"-f", "MyGame", "Use_Debug_Window"}, false, true, "MyGame/"},
        {{"test_of_main", "-F", "x"}, false, false, "Data/"},        // exact case only
        {{"-f"}, false, false, "/"},                                  // no folder after -f
        {{"-f", "Test_Of_Main"}, false, false, "Test_Of_Main/"},       // taken as the folder
        {{"", "Test_Of_Main"}, false, false, "Data/"},                // scan stops at an empty token
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.tokens);
        EXPECT_EQ(line.testPlay, c.testPlay);
        EXPECT_EQ(line.debugWindow, c.debugWindow);
        EXPECT_EQ(line.dataFolder, c.folder);
    }
}

// The flag sits at index 40, just past the last token looked at. The folder name is cut to 255
// characters before the slash is added, so the result has 256.
TEST(CommandLine, LooksOnlyAtTheFirstFortyTokensAndCutsLongOnes) {
    std::vector<std::string> tokens(40, "x");
    tokens.push_back("Test_Of_Main");
    EXPECT_FALSE(parseCommandLine(tokens).testPlay);
    const std::string longName(300, 'g');
    EXPECT_EQ(parseCommandLine({"-f", longName}).dataFolder, std::string(255, 'g') + "/");
}
