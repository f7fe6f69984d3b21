/*
 * Gives the sound code a known world before each test and takes it down afterwards. Files and
 * database rows are made first, then the settings, the run state and the fake MIDI library; the
 * manager is renewed last, since it is sized and the lists are counted from the finished database.
 * A test calls the manager, steps its updates by hand, and reads the outcome from the kit's log,
 * the MIDI calls or the collected reports. The manager, the database and the MIDI calls are shared
 * by the whole process, so tests must not run side by side in it.
 */
#pragma once
// A game folder with sound files made in code, a system database whose types 1..3 list them
// (ten spare rows each), a fake MIDI library that records its calls, and the kit's call log,
// against which the sound manager's tests check what it asked of the kit.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/restart_block.h"
#include "base/game_folders.h"
#include "catalogue/translate.h"
#include "gamedata/database_load.h"
#include "kit/sound.h"
#include "sound/midi_player.h"
#include "sound/sound_manager.h"
#include "support/sound_writer.h"
#include "support/temp_folder.h"
#include "system/game_ini.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"

// A volume left at 0 does not mean silence: the sound code plays such a row at full volume.
struct SoundRow {
    std::string file;
    std::int32_t volume = 0, tempo = 0, item3 = 0;
};

// What the fake MIDI library was asked, one text per call: "play 3 0 5", "volume -125", ...
inline std::vector<std::string>& midiCalls() {
    // One list for the whole process, as the fake's functions capture nothing and need a place to
    // write to. SetUp empties it for each test.
    static std::vector<std::string> calls;
    return calls;
}

inline void installFakeMidiLibrary() {
    MidiLibrary& m = midiLibrary();
    // Starts from a blank record, so nothing set by an earlier test or a real library is left in
    // it.
    m = MidiLibrary{};
    m.loaded = true;
    m.enabled = 1;
    // Records the list id and the size, not the bytes; a test compares the size with that of the
    // file on disk.
    m.addListFromMemory = [](const void*, std::int64_t size, int, int listId) {
        midiCalls().push_back("add " + std::to_string(listId) + " " + std::to_string(size));
        return 0;
    };
    m.deleteListItem = [](int listId) { midiCalls().push_back("delete " + std::to_string(listId)); return 0; };
    m.play = [](int, int listId, int start, int, int key) {
        midiCalls().push_back("play " + std::to_string(listId) + " " + std::to_string(start) + " " + std::to_string(key));
        return 0;
    };
    m.stop = [](int) { midiCalls().push_back("stop"); return 0; };
    m.pause = [] { midiCalls().push_back("pause"); return 0; };
    m.restart = [] { midiCalls().push_back("restart"); return 0; };
    m.setMasterVolume = [](int level) { midiCalls().push_back("volume " + std::to_string(level)); return 0; };
    // Adds a half before cutting to a whole number, so a tempo that a float holds as slightly less
    // than 1.15 is still logged as 115.
    m.setMasterTempo = [](float tempo) { midiCalls().push_back("tempo " + std::to_string(static_cast<int>(tempo * 100 + 0.5f))); return 0; };
}

class SoundTest : public ::testing::Test {
public:
    void SetUp() override {
        data = folder.path / "Data";
        std::filesystem::create_directories(data);
        gameFolders().dataFolder = gameFolders().dataFolderPath = data.string() + "/";
        writeFile("se.wav", support::writeWav16(support::sineSound(1, 22050, 2205, 440, 0.5)));  // 100 ms
        // 44100 samples at 22050 Hz last two seconds, long enough to be still playing after many
        // updates.
        writeFile("long.wav", support::writeWav16(support::sineSound(1, 22050, 44100, 440, 0.5)));
        writeFile("bgm1.ogg", support::writeVorbis(support::sineSound(2, 44100, 44100, 330, 0.3), {{"LOOPSTART", "1000"}}));
        writeFile("bgm2.wav", support::writeWav16(support::sineSound(2, 44100, 22050, 220, 0.3)));
        writeFile("rain.wav", support::writeWav16(support::sineSound(1, 22050, 22050, 110, 0.3)));
        support::MidiSong song;
        song.notes.push_back({0, 480, 0, 60, 100});
        writeFile("song.mid", support::writeMidi(song));
        writeFile("SONG2.MID", support::writeMidi(song));
        // One list for each kind: BGM, BGS and effects. Their lengths of 5, 2 and 4 are also the
        // ids of the first spare rows. missing.ogg is never written, and the last BGM row has no
        // name, so both failures can be tried by id.
        lists = {
            {{"bgm1.ogg"}, {"bgm2.wav"}, {"song.mid"}, {"missing.ogg"}, {""}},
            {{"rain.wav"}, {"bgm2.wav"}},
            {{"se.wav"}, {"long.wav"}, {"se.wav", 1}, {"se.wav", 0, 0}},
        };
        buildDatabase();
        SystemLanguage = 0;   // the messages are checked in Japanese
        playerSettings().soundMode = 3;
        startupState().gameDataVersion = 250;
        startupState().frameStep = 1;
        liveSystemState() = Game_SystemState();
        resetRunState();
        installFakeMidiLibrary();
        midiCalls().clear();
        reports.clear();
        // The hook keeps a pointer to this fixture, so TearDown has to clear it; a later report
        // would otherwise write into a destroyed object.
        soundReportHook() = [this](const std::string& a, const std::string& b, const std::string& c) {
            reports.push_back({a, b, c});
        };
        restartSound();
    }
    void TearDown() override {
        liveSoundManager() = Game_SoundManager();
        soundReportHook() = nullptr;
        midiLibrary() = MidiLibrary{};
        SystemLanguage = 1;
    }

    // The system database: type 0 the map list (unused here), types 1..3 the lists plus ten
    // spare rows, items: file name, volume, tempo, item 3.
    void buildDatabase() {
        SystemDatabase = Game_Database();
        SystemDatabase.kind = 2;
        SystemDatabase.tables.assign(4, DbTable{});
        SystemDatabase.typeDefs.assign(4, DbTypeDef{});
        for (std::size_t kind = 0; kind < 3; ++kind) {
            DbTable& table = SystemDatabase.tables[kind + 1];
            table.itemKinds = {2000, 1000, 1001, 1002};
            // Every row starts as a nameless spare and the loop below fills only the listed ones,
            // so the last ones stay spare. The BGM list gets 5 + 10 = 15 records.
            table.records.assign(lists[kind].size() + kSpareSoundRecords, DbRecord{{0, 0, 0}, {""}, {}});
            SystemDatabase.typeDefs[kind + 1].itemInitialValues = {0, 0, 0, 0};
            for (std::size_t id = 0; id < lists[kind].size(); ++id) {
                const SoundRow& row = lists[kind][id];
                table.records[id] = DbRecord{{row.volume, row.tempo, row.item3}, {row.file}, {}};
            }
        }
    }

    // As the restart block does it: stop, renew the manager, count the lists.
    void restartSound() {
        liveSoundManager() = Game_SoundManager();
        // Needs the database to be built already, as does the count of the lists below.
        liveSoundManager().sizeTables();
        liveSoundManager().update();
        setSoundListCounts();
        // Drops what the restart itself asked of the kit, so a test sees only its own calls.
        kitClearSoundLog();
    }

    void writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        // Binary mode keeps the bytes as they are on platforms that translate line ends. The
        // stream is a temporary, so the file is closed and complete when the statement ends.
        std::ofstream(data / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The arguments of each logged call of the operation, in order: "250, 5".
    static std::vector<std::string> calls(const std::string& operation) {
        std::vector<std::string> found;
        for (const std::string& line : kitSoundLog()) {
            // The space before and the bracket after keep the name from matching inside a longer
            // one.
            const std::size_t at = line.find(" " + operation + "(");
            if (at == std::string::npos) continue;
            // Skips the space, the name and the bracket, so the text kept runs from the first
            // argument up to the closing bracket.
            const std::size_t open = at + operation.size() + 2;
            found.push_back(line.substr(open, line.find(')', open) - open));
        }
        return found;
    }
    // The volumes set on one handle, in order.
    static std::vector<int> volumesOf(int handle) {
        std::vector<int> volumes;
        // The handle is the last argument. Comparing with ", 5" and not just "5" keeps handle 15
        // out, and stoi stops at the comma after the volume.
        for (const std::string& args : calls("kitSetSoundVolume"))
            if (args.ends_with(", " + std::to_string(handle))) volumes.push_back(std::stoi(args));
        return volumes;
    }
    static void updates(int n) {
        for (int i = 0; i < n; ++i) liveSoundManager().update();
    }
    Game_SoundManager& sound() { return liveSoundManager(); }
    Game_SystemState& system() { return liveSystemState(); }

    struct Report {
        std::string line1, line2, line3;
    };
    // Lives as long as the fixture and so outlasts TearDown; the files are there for the whole
    // test.
    support::TempFolder folder;
    std::filesystem::path data;
    // Indexed by kind, then by row id. A test that changes a row must call buildDatabase() again.
    std::vector<std::vector<SoundRow>> lists;
    std::vector<Report> reports;
};
