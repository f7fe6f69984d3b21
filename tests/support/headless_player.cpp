/*
 * Builds one shell command that enters the game folder, sets the run's environment and starts the
 * player, then gives tests the means to read back what the run left: texts, their lines and dumped
 * frames. A test places the player first, may edit the sample map, runs, and reads the results
 * afterwards, since the run blocks until the command ends.
 */
#include "support/headless_player.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "kit/files.h"
#include "kit/image_decode.h"
#include "support/map_writer.h"

namespace fs = std::filesystem;

namespace support {

void placePlayer(const fs::path& gameFolder, const fs::path& executable) {
    // With an error code a failed link does not throw, so the copy gets its turn; a failed copy
    // does throw.
    std::error_code error;
    fs::create_hard_link(executable, gameFolder / "zoka-player", error);
    if (error) fs::copy_file(executable, gameFolder / "zoka-player");
}

int runHeadlessPlayer(const fs::path& gameFolder, const HeadlessRun& run) {
    const std::string dir = gameFolder.string();
    // Paths enter the command unquoted, so folder names must hold no spaces or characters special
    // to the shell.
    std::string command = "cd " + dir + " && ZOKA_KIT_BACKEND=headless ZOKA_MAX_FRAMES=" + std::to_string(run.frames);
    if (!run.dump.empty())
        command += " ZOKA_HEADLESS_DUMP=" + run.dump + " ZOKA_HEADLESS_DUMP_DIR=" + run.dumpFolder.string();
    if (run.log) command += " ZOKA_HEADLESS_LOG=" + dir + "/log.txt";
    if (run.input) command += " ZOKA_HEADLESS_INPUT=" + dir + "/input.txt";
    if (!run.environment.empty()) command += " " + run.environment;
    command += " ASAN_OPTIONS=detect_leaks=0 ";
    // This has to follow the assignments: the shell takes them as the environment of "timeout",
    // which passes it on to the player.
    if (run.timeoutSeconds > 0) command += "timeout " + std::to_string(run.timeoutSeconds) + " ";
    command += "./zoka-player ";
    if (!run.arguments.empty()) command += run.arguments + " ";
    // Appending turns "2>" into "2>>".
    command += "2>" + std::string(run.appendStderr ? ">" : "") + dir + "/stderr.txt";
    return std::system(command.c_str());
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // A line end at the very end adds no empty line: "a\nb\n" gives two lines.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::optional<KitSurface> readDumpedFrame(const fs::path& folder, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", n);
    const auto bytes = kitReadWholeFile((folder / name).string());
    if (!bytes) return std::nullopt;
    auto image = kitDecodePng(*bytes);
    if (!image) return std::nullopt;
    return std::move(image->pixels);
}

bool editSampleMap(const fs::path& dataFolder, const std::function<void(MapData&)>& edit) {
    MapData map;
    if (!loadMapFile(map, "MapData/Map000.mps", dataFolder.string() + "/")) return false;
    edit(map);
    map.header.eventCount = static_cast<std::int32_t>(map.events.size());
    const std::vector<std::uint8_t> bytes = writeMapFile(map);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the function returns.
    std::ofstream(dataFolder / "MapData" / "Map000.mps", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return true;
}

}  // namespace support
