// Start-up's decisions: screen size, frame step, the data archive probe and the window title.

#include <gtest/gtest.h>

#include <fstream>

#include "app/startup_choices.h"
#include "base/game_folders.h"
#include "catalogue/translate.h"
#include "gamedata/archive_settings.h"
#include "gamedata/game_settings.h"
#include "support/archive_writer.h"
#include "support/temp_folder.h"

namespace {

// Only the four settings that the screen choice tests vary are written; the rest of the settings
// keep their defaults. The size goes into 16-bit fields, while snap and tile size go into single
// bytes, so a tile size above 255 would wrap in the cast.
GameSettingsData settingsWith(int width, int height, int snap, int tileSize = 32) {
    GameSettingsData settings;
    settings.shorts[kGameScreenWidth] = static_cast<std::int16_t>(width);
    settings.shorts[kGameScreenHeight] = static_cast<std::int16_t>(height);
    settings.bytes[kSnapScreenSize] = static_cast<std::uint8_t>(snap);
    settings.bytes[kTileSizeSetting] = static_cast<std::uint8_t>(tileSize);
    return settings;
}

using support::writeBytes;

// Builds a one-file archive in memory whose header is steered by the two arguments. The probe test
// below pins what the pairs mean: version 7 gives kind 9, version 8 with key generation 0 gives
// kind 10, version 8 with 300 gives kind 11.
std::vector<std::uint8_t> archiveBytes(std::uint16_t version, std::uint16_t keyGeneration) {
    support::ArchiveContents contents;
    contents.files.push_back({"a.txt", {'h', 'i'}});
    contents.version = version;
    contents.keyGeneration = keyGeneration;
    return support::writeArchive(contents);
}

// Only fills in the paths and creates nothing on disk, so each test decides whether the Data
// folder exists. Both folder names end in a slash because the full path is made by plain
// concatenation.
GameFolders foldersIn(const std::filesystem::path& root) {
    GameFolders folders;
    folders.programFolder = root.string() + "/";
    folders.dataFolder = "Data/";
    folders.dataFolderPath = folders.programFolder + folders.dataFolder;
    return folders;
}

}  // namespace

TEST(StartupChoices, ScreenSizeFollowsTheGameAndTheStandardSizes) {
    struct Case {
        const char* name;
        int width, height, snap;
        int expectWidth, expectHeight, expectScale;
    };
    // The last case fixes the order of the steps: 330 x 250 must first snap to 320 x 240 and only
    // then be doubled to 640 x 480 at scale 2. Doubling first would leave 660 x 500 to be snapped.
    const Case cases[] = {
        {"320 x 240 is shown doubled", 320, 240, 0, 640, 480, 2},
        {"odd size kept without snapping", 800, 450, 0, 800, 450, 1},
        {"snapped to the nearest size", 800, 450, 1, 848, 480, 1},
        {"a tie goes to the earlier size", 851, 480, 1, 848, 480, 1},
        {"snapped onto 320 x 240 is doubled", 330, 250, 1, 640, 480, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenChoice choice = chooseScreenSize(settingsWith(c.width, c.height, c.snap));
        EXPECT_EQ(choice.width, c.expectWidth);
        EXPECT_EQ(choice.height, c.expectHeight);
        EXPECT_EQ(choice.scale, c.expectScale);
    }
}

TEST(StartupChoices, TileSizeTakesOnlyTheKnownSizes) {
    EXPECT_EQ(chooseScreenSize(settingsWith(640, 480, 0, 16)).tileSize, 16);
    EXPECT_EQ(chooseScreenSize(settingsWith(640, 480, 0, 48)).tileSize, 48);
    // A size outside the known ones falls back to 32 and is not rounded to a neighbour: 24 lies
    // midway between 16 and 32.
    EXPECT_EQ(chooseScreenSize(settingsWith(640, 480, 0, 24)).tileSize, 32);
}

TEST(StartupChoices, FrameStepIsSixtyOverTheFrameRate) {
    // The division drops its remainder: 60 / 7 gives 8. A rate of 0 and a byte that is negative
    // when read as signed both expect 60, the step of a rate of 1, so neither a division by zero
    // nor a step of 0 can result.
    const std::pair<int, int> cases[] = {{60, 1}, {30, 2}, {7, 8}, {0, 60}, {0xF6 /* -10 */, 60}};
    for (const auto& [rate, step] : cases) {
        GameSettingsData settings;
        settings.bytes[kFrameRateSetting] = static_cast<std::uint8_t>(rate);
        EXPECT_EQ(frameStepFor(settings), step) << "rate byte " << rate;
    }
}

TEST(StartupChoices, ProbeTellsFoldersArchivesAndStrangers) {
    support::TempFolder folder;
    const auto at = [&](const char* name) { return (folder.path / name).string(); };
    // Only the folder is created, with no Plain.zoka beside it. The probe is still asked for
    // "Plain.zoka" and has to find the folder by leaving off the extension.
    std::filesystem::create_directories(folder.path / "Plain");
    // Begins like an archive but ends after four bytes, so the probe must check the length as well
    // as the first letters.
    writeBytes(folder.path / "Short.zoka", {'D', 'X', 8, 0});
    writeBytes(folder.path / "Text.zoka", std::vector<std::uint8_t>(64, 'x'));
    writeBytes(folder.path / "Old.zoka", archiveBytes(7, 0));
    writeBytes(folder.path / "Ten.zoka", archiveBytes(8, 0));
    writeBytes(folder.path / "Eleven.zoka", archiveBytes(8, 300));
    writeBytes(folder.path / "Newer.zoka", archiveBytes(8, 5));
    struct Case {
        const char* name;
        int expected;
    };
    // Positive results are the archive's kind, 0 is a plain folder, and negative ones tell the
    // failures apart: -1 for nothing there, -2 for a file that is no archive, -3 for an archive
    // whose key generation, here 5, is not accepted.
    const Case cases[] = {{"Missing.zoka", -1}, {"Plain.zoka", 0},   {"Short.zoka", -2},
                          {"Text.zoka", -2},    {"Old.zoka", 9},     {"Ten.zoka", 10},
                          {"Eleven.zoka", 11},  {"Newer.zoka", -3}};
    for (const Case& c : cases) EXPECT_EQ(probeDataArchive(at(c.name)), c.expected) << c.name;
}

TEST(StartupChoices, KeyStringsHaveTheirKindsLengths) {
    EXPECT_EQ(archiveKeyString(10).size(), 30u);
    EXPECT_EQ(archiveKeyString(11).size(), 40u);
    // The longer key is cut to 30 characters first; otherwise the differing lengths alone would
    // make the two unequal.
    EXPECT_NE(archiveKeyString(10), archiveKeyString(11).substr(0, 30));
    EXPECT_TRUE(archiveKeyString(0).empty());
}

TEST(StartupChoices, FolderArchivesMustAgreeOnTheirKind) {
    support::TempFolder folder;
    const GameFolders folders = foldersIn(folder.path);
    std::filesystem::create_directories(folder.path / "Data");

    // The Data folder exists but is empty, which counts as plain files and not as a failure.
    DataArchiveDecision none = decideDataArchive(folders);
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.keyString.empty()) << "plain files need no key";

    writeBytes(folder.path / "Data/b.zoka", archiveBytes(8, 0));
    writeBytes(folder.path / "Data/C.zoka", archiveBytes(8, 300));
    const DataArchiveDecision mixed = decideDataArchive(folders);
    EXPECT_FALSE(mixed.ok);
    // In plain byte order "C" would come before "b", so this holds only when the listing ignores
    // case.
    EXPECT_LT(mixed.failureText.find("b.zoka"), mixed.failureText.find("C.zoka")) << "listed by name, any case";

    std::filesystem::remove(folder.path / "Data/C.zoka");
    // The folder now holds b.zoka, of kind 10, and this stray. The stray is passed over, so b.zoka
    // alone settles the kind and the key.
    writeBytes(folder.path / "Data/Z.zoka", std::vector<std::uint8_t>(100, 'z'));   // listed last, no archive
    const DataArchiveDecision stray = decideDataArchive(folders);
    EXPECT_TRUE(stray.ok) << stray.failureText;
    EXPECT_EQ(stray.kind, 10);
    EXPECT_EQ(stray.keyString, archiveKeyString(10));

    // Listed between b.zoka and the stray, this one is a real archive of kind 9, so it is not
    // passed over as the stray was.
    writeBytes(folder.path / "Data/C.zoka", archiveBytes(7, 0));
    EXPECT_FALSE(decideDataArchive(folders).ok) << "an archive of an old format stops start-up";
}

TEST(StartupChoices, SingleArchiveDecidesBesideTheFolder) {
    support::TempFolder folder;
    const GameFolders folders = foldersIn(folder.path);
    // Neither the Data folder nor Data.zoka has been created yet, and the failure text has to name
    // the folder that was looked for.
    const DataArchiveDecision missing = decideDataArchive(folders);
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.failureText.find(folders.dataFolderPath), std::string::npos);

    writeBytes(folder.path / "Data.zoka", archiveBytes(8, 300));
    const DataArchiveDecision eleven = decideDataArchive(folders);
    EXPECT_TRUE(eleven.ok);
    EXPECT_EQ(eleven.keyString, archiveKeyString(11));

    writeBytes(folder.path / "Data.zoka", archiveBytes(7, 0));
    EXPECT_FALSE(decideDataArchive(folders).ok);
}

TEST(StartupChoices, TitleShowsTheGameOrTheGauge) {
    // The language is a global, so it has to be set before the titles are built; the English
    // "[Software Mode]" checked below depends on it.
    SystemLanguage = 1;
    GameSettingsData settings;
    settings.texts[kGameTitle] = "Quest";
    settings.texts[kTitleSuffix] = " II";
    const std::string title = startupTitle(-1, settings, false);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix and lets more text follow the title.
    EXPECT_EQ(title.rfind("Quest II", 0), 0u) << title;
    EXPECT_EQ(title.find("<SOFT>"), std::string::npos);
    const std::string gauge = startupTitle(2, settings, true);
    EXPECT_EQ(gauge.find("<GUAGE>"), std::string::npos);
    EXPECT_NE(gauge.find("//||"), std::string::npos) << gauge;
    EXPECT_NE(gauge.find("[Software Mode]"), std::string::npos) << gauge;
}

// "-f" with no folder after it leaves the data folder "/": the program folder itself holds the
// data, and the archives in it decide.
TEST(StartupChoices, EmptyDataFolderIsTheProgramFolder) {
    support::TempFolder folder;
    GameFolders folders = foldersIn(folder.path);
    // The program folder already ends in a slash, so joining it with "/" must not double the
    // slash. No Data folder is created here, as the temporary folder itself plays that part.
    folders.dataFolder = "/";
    folders.dataFolderPath = joinDataFolderPath(folders.programFolder, folders.dataFolder);
    EXPECT_EQ(folders.dataFolderPath, folders.programFolder);
    writeBytes(folder.path / "Game.zoka", archiveBytes(8, 300));
    const DataArchiveDecision decision = decideDataArchive(folders);
    EXPECT_TRUE(decision.ok) << decision.failureText;
    EXPECT_EQ(decision.kind, 11);
}

// The game's folder for each form of the command line: the start folder, or the parent of an
// absolute data folder; the data folder and its archive then lie where a relative "-f" from
// that parent would put them.
TEST(StartupChoices, GameFolderFollowsTheDataFolderAsGiven) {
    struct Case {
        const char* dataFolder;
        const char* gameFolder;
        const char* dataFolderPath;
        const char* archive;
    };
    // A lone "/" counts as relative and keeps the start folder, while "//" is the absolute root.
    // For the other absolute folders, all trailing slashes are skipped before the parent is taken:
    // "/games/quest//" gives "/games/", not "/games/quest/". The joined path keeps the folder
    // exactly as given, doubled slash included, but the archive's name drops the slashes before
    // adding its extension.
    const Case cases[] = {
        {"Data/", "/start/", "/start/Data/", "/start/Data.zoka"},
        {"MyData/", "/start/", "/start/MyData/", "/start/MyData.zoka"},
        {"/", "/start/", "/start/", "/start/.zoka"},                         // "-f" as the last token
        {"/games/quest/", "/games/", "/games/quest/", "/games/quest.zoka"},
        {"/games/quest//", "/games/", "/games/quest//", "/games/quest.zoka"},  // "-f /games/quest/"
        {"/quest/", "/", "/quest/", "/quest.zoka"},
        {"//", "/", "//", "/.zoka"},                                         // "-f /"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataFolder);
        const std::string game = gameFolderFor("/start/", c.dataFolder);
        EXPECT_EQ(game, c.gameFolder);
        // The folder just computed is passed on, not the start folder, so these two checks also
        // show that the three functions fit together.
        EXPECT_EQ(joinDataFolderPath(game, c.dataFolder), c.dataFolderPath);
        EXPECT_EQ(singleDataArchivePath(game, c.dataFolder, "zoka"), c.archive);
    }
}
