// The sample game maker run as the README has it typed: its arguments decide between its usage,
// a refusal that writes nothing, and a game.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/headless_player.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Runs the maker in the folder with the arguments; its output lands in out.txt and err.txt there.
int makeSampleGame(const fs::path& in, const std::string& arguments) {
    const std::string command = "cd '" + in.string() + "' && " ZOKA_SAMPLE_GAME_MAKER_PATH " " + arguments +
                                " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(MakeSampleGame, ArgumentsGiveUsageRefusalOrAGame) {
    struct Case {
        const char* arguments;
        int exitCode;
        const char* usageOn;     // the file that shows the usage, or nullptr
        const char* refusal;     // text stderr must hold, or nullptr
    };
    const Case cases[] = {
        {"--help", 0, "out.txt", nullptr},
        {"-h", 0, "out.txt", nullptr},
        {"", 2, "err.txt", nullptr},
        {"one two", 2, "err.txt", nullptr},
        {"--output", 2, "err.txt", "looks like an option"},
        {"-game", 2, "err.txt", "looks like an option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        support::TempFolder folder;
        EXPECT_EQ(makeSampleGame(folder.path, c.arguments), c.exitCode);
        EXPECT_NE(support::readText(folder.path / c.usageOn).find("usage: make-sample-game <folder>"),
                  std::string::npos);
        if (c.refusal) {
            EXPECT_NE(support::readText(folder.path / "err.txt").find(c.refusal), std::string::npos);
        }
        // Nothing but the captured output: no game was written anywhere in the folder.
        int entries = 0;
        for (const auto& entry : fs::directory_iterator(folder.path)) entries += entry.is_regular_file() ? 0 : 1;
        EXPECT_EQ(entries, 0);
    }
}

TEST(MakeSampleGame, WritesTheGameIntoTheFoldersDataFolder) {
    support::TempFolder folder;
    EXPECT_EQ(makeSampleGame(folder.path, "game"), 0) << support::readText(folder.path / "err.txt");
    EXPECT_TRUE(fs::exists(folder.path / "game/Data/BasicData/Game.dat"));
    // A name that only starts with a dash after a folder part is a folder like any other.
    EXPECT_EQ(makeSampleGame(folder.path, "./-dashed"), 0) << support::readText(folder.path / "err.txt");
    EXPECT_TRUE(fs::exists(folder.path / "-dashed/Data/BasicData/Game.dat"));
}
