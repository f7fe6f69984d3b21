#pragma once
// The save manager: for every save file the running game has touched, an in-memory snapshot of
// everything such a file holds, with three flags per file (in step with the file, missing on
// disk, changed and waiting to be written) and the name of the file being read.
//
// Saving copies the live records into a file's snapshot and writes it (save_file_write.cpp);
// loading fills a snapshot from a file and, on request, the running game or a replay
// (save_file_load.cpp); events read and write single values of a slot through its snapshot,
// and changed snapshots are written once a frame (save_slots.cpp).
//
// Files are named by a slot and a name string: slot 1 and up give the name, the slot with at
// least two digits and ".sav" (slot 3 of "Save/SaveData" is "Save/SaveData03.sav"), slot 0 the
// name alone. The full name, the key of every table here, is the program folder followed by it.

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/database_records.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "picture/picture_list.h"
#include "system/replay_log.h"
#include "system/system_state.h"
#include "variables/game_variables.h"

class SaveStream;

// The save format this program writes; files up to this version load.
inline constexpr std::int16_t kSaveVersion = 139;
// The byte at offset 20 and the file's last byte.
inline constexpr std::uint8_t kSaveMarker = 25;
// Where scrambling and the checksum begin: the header before it is stored plain.
inline constexpr std::int32_t kSaveBodyStart = 20;
// A file may hold at most this many bytes after its replay block (the end marker included).
inline constexpr std::int32_t kSaveTrailingLimit = 200;

// Bounds that keep a script touching a million slot names from growing without end.
inline constexpr std::size_t kMaxCleanSnapshots = 256;
inline constexpr std::size_t kMaxMissingNames = 100000;
inline constexpr std::size_t kMaxDirtyNamesPerFrame = 1000;

// The whole saved state of one save file, its members in the order of the file's sections.
// The variable store always points at the snapshot's own system record: every construction,
// copy and move binds it again as its last step.
class Game_SaveSnapshot {
public:
    Game_Map map;
    Game_SystemState system;
    Game_Variables variables;
    Game_Player player;
    Game_PictureList pictures;
    Game_Database database;
    ReplayLog replayLog;

    Game_SaveSnapshot();
    Game_SaveSnapshot(const Game_SaveSnapshot& other);
    Game_SaveSnapshot(Game_SaveSnapshot&& other) noexcept;
    Game_SaveSnapshot& operator=(const Game_SaveSnapshot& other);
    Game_SaveSnapshot& operator=(Game_SaveSnapshot&& other) noexcept;

    // The live map, system record, variables, player, pictures and changeable database copied
    // in; the replay log stays.
    void copyFromLiveGame();
    // Every member but the replay log back to a freshly built one.
    void resetToDefaults();
    // Reads every section after the title block from the save stream into the snapshot, or,
    // with apply, into the running game, whose map is set up from savedMap when it holds the
    // saved map. False when a section reader failed: nothing after it is read.
    bool readSections(bool apply, PreparedMap* savedMap = nullptr);

private:
    void bindVariables() { variables.system = &system; }
};

// What happened to a load, as the manager's tests and the fuzz target see it.
enum class SaveLoadOutcome {
    AlreadyLoaded,     // no flags, the snapshot holds the file already
    KnownMissing,      // no flags, the file was missing before
    Missing,           // no regular file under the name
    CutShort,          // ends before the format marker, inside the title block or before the end marker
    WrongMarker,       // renamed ".broken"
    Damaged,           // renamed ".broken"
    Foreign,           // another game's title, renamed ".anotherGame"
    Newer,             // a newer format, renamed ".anotherGame"
    NoChangeableDatabase,   // an applied load whose file holds no changeable-database table
    ChecksumFailed,    // renamed ".broken", the program ends
    Busy,              // asked for from inside another save operation
    Loaded,
};

class Game_SaveManager {
public:
    std::map<std::string, Game_SaveSnapshot> snapshots;
    std::map<std::string, bool> loaded;
    std::map<std::string, bool> missing;
    std::string loadingName;
    std::map<std::string, std::int32_t> dirty;

    Game_SaveManager() = default;
    Game_SaveManager(Game_SaveManager&& other) noexcept = default;
    Game_SaveManager& operator=(Game_SaveManager&& other) noexcept;

    // Drops every snapshot and the loaded and missing flags; the names with a pending write
    // keep their snapshots and flags, so that the next flush writes what the script changed.
    void clear();

    // The snapshot of a loaded full name, else null.
    Game_SaveSnapshot* loadedSnapshot(const std::string& fullName);
    // The snapshot of a full name, made (as defaults) when there is none.
    Game_SaveSnapshot& snapshotFor(const std::string& fullName);
    // Flags a full name's snapshot as changed; the next flushDirtySaves writes it.
    void markDirty(const std::string& fullName);
    bool hasDirtyNames() const { return dirtyCount_ != 0; }
    // Past kMaxCleanSnapshots, the least recently used snapshots without a pending write are
    // dropped with their loaded flags (their files are read again when needed).
    void dropCleanSnapshots();

    // Writes the snapshot of a full name as a save file. True when written: the name is then
    // loaded, not missing and not dirty. A failure is reported and changes no flag; the file
    // that was there stays whole.
    bool writeSaveFile(const std::string& fullName);

    // Loads a slot's file into its snapshot; with apply into the running game as well, with
    // replay it starts an input replay. Without either, a name already loaded or known
    // missing answers at once without touching the disk.
    bool loadSaveFile(std::int32_t slot, bool apply, bool replay, std::string_view name);
    SaveLoadOutcome loadSaveFileOutcome(std::int32_t slot, bool apply, bool replay, std::string_view name);
    // A no-flag load of bytes already in memory into a name's snapshot (fuzzing, benchmarks).
    SaveLoadOutcome loadSaveFileBytes(const std::string& fullName, std::vector<std::uint8_t> bytes);

    // Reads the title block at the save stream's position. False, after renaming the file
    // being loaded to ".anotherGame" and reporting it, for another game's title or a version
    // above kSaveVersion; false with nothing done for a block cut short.
    bool checkSaveHeader();

    // True while a save write, a load or a flush uses the save stream: a flush asked for then
    // (the error report asks for one) waits for the next frame.
    bool busy() const { return busy_ != 0; }
    // Marks the manager busy while it lives.
    class BusyScope {
    public:
        explicit BusyScope(Game_SaveManager& manager) : manager_(manager) { ++manager_.busy_; }
        ~BusyScope() { --manager_.busy_; }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        Game_SaveManager& manager_;
    };

private:
    friend bool flushDirtySaves();
    std::int32_t busy_ = 0;
    std::size_t dirtyCount_ = 0;
    std::uint64_t useClock_ = 0;
    std::map<std::string, std::uint64_t> lastUse_;
    std::list<std::string> missingOrder_;

    void touch(const std::string& fullName);
    void setMissing(const std::string& fullName);
    void clearDirty(const std::string& fullName);
    SaveLoadOutcome loadFile(const std::string& fullName, std::int32_t slot, bool apply, bool replay);
    SaveLoadOutcome loadBytes(const std::string& fullName, std::optional<std::vector<std::uint8_t>> bytes,
                              std::int32_t slot, bool apply, bool replay);
};

Game_SaveManager& liveSaveManager();

// "%s%.2i.sav" of name and slot for slot 1 and up (and below 0), the name itself for slot 0.
std::string saveFileName(std::int32_t slot, std::string_view name);
// The program folder followed by saveFileName.
std::string fullSaveFileName(std::int32_t slot, std::string_view name);

// The title block: the game title as an int16-counted string, then the save version.
bool writeSaveHeader(SaveStream& stream);
// The whole file of a snapshot: both passes over its sections, the seeds drawn from the clock's
// seconds, the body checksummed and scrambled and the header filled in. Sets the snapshot's
// fileSynced.
std::vector<std::uint8_t> encodeSaveFile(Game_SaveSnapshot& snapshot, std::uint32_t clockSeconds);
// The length the measuring pass finds for the snapshot's file.
std::size_t measureSaveFile(Game_SaveSnapshot& snapshot);
// The last steps of encoding: the checksum of the body, its scrambling with the seeds, the
// filler drawn from the generator as it stands, and the header bytes.
void scrambleSaveFile(std::vector<std::uint8_t>& bytes, const std::array<std::uint8_t, 3>& seeds);

// What the save code takes from the rest of the program, replaceable by tests: the clock's
// seconds that seed the scrambling, the bytes the volume a file is about to be written to
// offers (-1 when unknown), and the error report (reportError).
struct SaveSystemHooks {
    std::function<std::uint32_t()> clockSeconds;
    std::function<std::int64_t(const std::string& fullName)> availableBytes;
    std::function<void(std::string, std::string, std::string)> report;
    // In test play an applied load reads CommonEvent.dat again and passes it through the
    // speed-up pass, as a new game does (start-up installs it; empty: the list stays).
    std::function<void()> reloadCommonEvents;
};
SaveSystemHooks& saveSystemHooks();
// The save code's and the save commands' reports go through the hook.
void reportSaveError(std::string line1, std::string line2, std::string line3);

// The save operation of the save command: the live game copied into the slot's snapshot and
// written. While a replay plays nothing is saved and the answer is true.
bool saveGameToFile(std::int32_t slot, std::string_view name);
// Writes every snapshot changed by a slot write, in the byte order of their full names, once
// each, and forgets the flags (a failed write is reported and not tried again).
bool flushDirtySaves();

// Single values of a save slot, read and written through the slot's snapshot.
std::int32_t readSaveSlotVariable(std::int32_t slot, VariableId id, std::string_view name);
std::string readSaveSlotString(std::int32_t slot, VariableId id, std::string_view name);
void writeSaveSlotVariable(std::int32_t slot, VariableId id, std::int32_t value, std::string_view name);
void writeSaveSlotString(std::int32_t slot, VariableId id, const std::string& value, std::string_view name);

// The main interpreter of the system record an applied load replaced. The load runs inside it
// (or one of its children), so it is kept until the frame's interpreters have returned.
void releaseRetiredInterpreters();
