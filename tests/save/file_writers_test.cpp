// Every writer of the program's files against a disk that fails it: a full disk and a write cut
// off part way (the file-size limit, which fails a write as a full disk does). Each leaves its
// old file whole and no temporary file, and tells its caller. Each case runs in a child process,
// where the disk is a small tmpfs of a mount namespace of its own or the limit binds.

#include <unistd.h>

#include <fstream>

#include "save_fixture.h"
#include "base/error_log.h"
#include "base/file_utilities.h"
#include "events/string_files.h"
#include "kit/platform.h"
#include "kit/png_writer.h"
#include "support/small_disk.h"
#include "system/game_ini.h"

namespace {

namespace fs = std::filesystem;

std::string wholeText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Fills what is left of the disk holding the folder.
void fillDisk(const fs::path& folder) {
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
}

struct Writer {
    const char* name;
    const char* file;   // in the folder the write goes to
    std::function<bool(const fs::path& folder)> write;
};

}  // namespace

TEST_F(SaveGame, EveryWriterFailsWholeOnAFailingDisk) {
    // Names from game data are the game folder's.
    setProgramFolder(folder.path.string());
    const fs::path save = pathOf("Save"), source = pathOf("source.bin");
    fs::create_directories(save);
    std::ofstream(source, std::ios::binary) << std::string(8192, 's');
    liveVariables().strings.assign(100, std::string(100, 'x'));
    KitSurface shot(64, 64);
    for (std::size_t i = 0; i < shot.pixels.size(); ++i) shot.pixels[i] = static_cast<std::uint32_t>(i * 2654435761u);
    const Writer writers[] = {
        {"save slot", "SaveData01.sav", [](const fs::path&) { return saveGameToFile(1, "Save/SaveData"); }},
        {"Game.ini", "Game.ini", [](const fs::path& folder) { return writeGameIni(0, 0, (folder / "Game.ini").string()); }},
        {"database CSV", "Table.csv",
         [](const fs::path& folder) { return SystemDatabase.exportCsv((folder / "Table.csv").string(), 14, 0, 20); }},
        {"text file of the string command", "Text.txt",
         [](const fs::path&) { return saveTextFile("Save/Text.txt", std::string(200, 't'), false); }},
        {"text file", "Plain.txt",
         [](const fs::path& folder) { return writeTextFile(std::string(200, 'p'), (folder / "Plain.txt").string()) == 1; }},
        {"error log", "Game_ErrorLog.txt",
         [](const fs::path& folder) { return ::chdir(folder.c_str()) == 0 && appendErrorLog(std::string(200, 'e')); }},
        {"file copy", "Copy.bin",
         [&](const fs::path& folder) { return copyFile(source.string(), (folder / "Copy.bin").string(), false); }},
        {"download placed across file systems", "Download.bin",
         [&](const fs::path& folder) { return copyFileAtomically(source.string(), (folder / "Download.bin").string()); }},
        {"screenshot", "Shot.png", [&](const fs::path& folder) { return writePngFile(shot, (folder / "Shot.png").string()); }},
    };
    const std::string old = "old";
    bool noNamespace = false;
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        const fs::path target = save / w.file;
        // What a failed write must leave: the old file alone (beside the disk's filler).
        const auto failsWhole = [&](const std::set<std::string>& others) {
            if (w.write(save) || wholeText(target) != old) return false;
            std::set<std::string> left;
            for (const auto& entry : fs::directory_iterator(save)) left.insert(entry.path().filename().string());
            std::set<std::string> expected = others;
            expected.insert(w.file);
            return left == expected;
        };

        std::ofstream(target, std::ios::binary) << old;
        EXPECT_EQ(support::inChildWithFileSizeLimit(16, [&] { return failsWhole({}); }), support::ChildOutcome::Passed)
            << "a write cut off part way";
        fs::remove(target);

        const auto full = support::inChildWithTmpfs(save, "64k", [&] {
            std::ofstream(target, std::ios::binary) << old;
            fillDisk(save);
            return failsWhole({"filler"});
        });
        noNamespace = noNamespace || full == support::ChildOutcome::Skipped;
        EXPECT_NE(full, support::ChildOutcome::Failed) << "a full disk";
    }
    setProgramFolder("");
    if (noNamespace) GTEST_SKIP() << "the full disk: no mount namespace for the test";
}
