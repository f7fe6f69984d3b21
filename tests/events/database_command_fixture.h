#pragma once
// The interpreter's game with what the database and system commands need besides: name maps
// built from the databases, the loaded record counts, the game folder in a temporary folder
// (also the working folder), and error reports acknowledged at once and read back from the
// error log.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gamedata/database_name_maps.h"
#include "kit/kit_state.h"
#include "kit/scan_codes.h"
#include "kit/kit_core.h"
#include "base/error_log.h"
#include "base/error_report.h"
#include "base/game_folders.h"
#include "system/input_state.h"
#include "interpreter_fixture.h"
#include "support/event_command_writer.h"
#include "support/temp_folder.h"

class DatabaseCommandGame : public InterpreterGame {
protected:
    void SetUp() override {
        InterpreterGame::SetUp();
        savedProgramFolder = gameFolders().programFolder;
        gameFolders().programFolder = folder.path.string() + "/";
        inputState() = InputState{};
        resetInputState();
        kitState().input = KitInputDevices{};
        kitApplyEvent(kitState(), {KitEventType::KeyDown, static_cast<int>(kitkey::F11)});
        // System type 0 like the others: items number, string, number.
        SystemDatabase.tables[0] = UserDatabase.tables[0];
        SystemDatabase.typeDefs[0] = UserDatabase.typeDefs[0];
        buildDatabaseNameMaps();
        changeableDbLoadedCounts = {3, 2};
    }
    void TearDown() override {
        kitState().input = KitInputDevices{};
        gameFolders().programFolder = savedProgramFolder;
        changeableDbLoadedCounts.clear();
        InterpreterGame::TearDown();
    }

    // Runs the lines in the main interpreter until they end. A frame is shown first: the
    // headless window closes when none has been shown for long, and reports then stop.
    void run(std::vector<EventCommand> lines) {
        kitPresentFrame();
        runOnce(mainInterpreter(), std::move(lines));
    }
    void run(EventCommand line) { run(std::vector<EventCommand>{std::move(line)}); }

    // The first line of each report made since the last call.
    std::vector<std::string> takeReports() {
        std::vector<std::array<std::string, 3>> all = takeReportLines();
        std::vector<std::string> first;
        for (const auto& lines : all) first.push_back(lines[0]);
        return first;
    }
    std::vector<std::array<std::string, 3>> takeReportLines() {
        std::ifstream in(errorLogPath(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        in.close();
        std::filesystem::remove(errorLogPath());
        std::vector<std::array<std::string, 3>> reports;
        std::array<std::string, 3> current;
        std::size_t at = 0;
        std::string all = text.str(), line;
        std::istringstream lines(all);
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line == kErrorLogSeparator) {
                reports.push_back(current);
                current = {};
                at = 0;
            } else if (at < 3) {
                current[at++] = line;
            }
        }
        return reports;
    }

    std::string readFile(const std::string& name) const {
        std::ifstream in(folder.path / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void writeFile(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories((folder.path / name).parent_path());
        std::ofstream(folder.path / name, std::ios::binary) << text;
    }

    support::TempFolder folder{true};
    std::string savedProgramFolder;
};
