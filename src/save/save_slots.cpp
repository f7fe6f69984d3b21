// The manager's tables and the operations events reach it through: saving the game, writing
// changed slots once a frame, and single values of a slot.

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "catalogue/translate.h"
#include "save/save_manager.h"
#include "system/replay_log.h"
#include "system/startup_state.h"

namespace {

bool inRelativeSelfRange(VariableId id, VariableId first) {
    return id >= first && id < first + 100000;
}

bool refusedNumberId(VariableId id) {
    return inRelativeSelfRange(id, kVarThisMapSelf) || inRelativeSelfRange(id, kVarThisCommonSelf);
}

bool isPending(const Game_SaveManager& manager, const std::string& fullName) {
    const auto it = manager.dirty.find(fullName);
    return it != manager.dirty.end() && it->second == 1;
}

// The snapshot a slot's values are read from: the file's, loaded when needed, or one with a
// pending write, whose file may not exist yet: reads already see what was written.
Game_SaveSnapshot* readableSnapshot(Game_SaveManager& manager, std::int32_t slot, std::string_view name) {
    const std::string fullName = fullSaveFileName(slot, name);
    if (Game_SaveSnapshot* snapshot = manager.loadedSnapshot(fullName)) return snapshot;
    if (!isPending(manager, fullName) && !manager.loadSaveFile(slot, false, false, name)) return nullptr;
    return &manager.snapshotFor(fullName);
}

// The slot's snapshot once its file is loaded; a missing, damaged or foreign file gives a fresh
// default one, which the next flush writes as a new file. A snapshot already holding a pending
// write is kept, so that two writes to a new slot in one frame both reach its file.
Game_SaveSnapshot& writableSnapshot(Game_SaveManager& manager, std::int32_t slot, std::string_view name,
                                    std::string& fullName) {
    fullName = fullSaveFileName(slot, name);
    if (isPending(manager, fullName)) return manager.snapshotFor(fullName);
    manager.loadSaveFile(slot, false, false, name);
    Game_SaveSnapshot& snapshot = manager.snapshotFor(fullName);
    const auto flag = manager.loaded.find(fullName);
    if (flag == manager.loaded.end() || !flag->second) snapshot.resetToDefaults();
    return snapshot;
}

}  // namespace

namespace {

// "%.2i" of the slot: at least two digits, a sign before them; INT32_MIN has its own digits.
void appendSlotNumber(std::string& out, std::int32_t slot) {
    const std::int64_t wide = slot;
    const std::uint64_t magnitude = static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
    if (wide < 0) out += '-';
    if (magnitude < 10) out += '0';
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    out.append(digits, end);
}

void appendSaveFileName(std::string& out, std::int32_t slot, std::string_view name) {
    out += name;
    if (slot == 0) return;
    appendSlotNumber(out, slot);
    out += ".sav";
}

}  // namespace

std::string saveFileName(std::int32_t slot, std::string_view name) {
    std::string out;
    appendSaveFileName(out, slot, name);
    return out;
}

std::string fullSaveFileName(std::int32_t slot, std::string_view name) {
    const std::string& folder = gameFolders().programFolder;
    std::string out;
    out.reserve(folder.size() + name.size() + 16);
    out += folder;
    appendSaveFileName(out, slot, name);
    return out;
}

Game_SaveSnapshot* Game_SaveManager::loadedSnapshot(const std::string& fullName) {
    const auto flag = loaded.find(fullName);
    if (flag == loaded.end() || !flag->second) return nullptr;
    const auto snapshot = snapshots.find(fullName);
    if (snapshot == snapshots.end()) return nullptr;
    touch(fullName);
    return &snapshot->second;
}

Game_SaveManager& liveSaveManager() {
    static Game_SaveManager manager;
    return manager;
}

Game_SaveManager& Game_SaveManager::operator=(Game_SaveManager&& other) noexcept {
    if (this == &other) return *this;
    snapshots = std::move(other.snapshots);
    loaded = std::move(other.loaded);
    missing = std::move(other.missing);
    loadingName = std::move(other.loadingName);
    dirty = std::move(other.dirty);
    dirtyCount_ = std::exchange(other.dirtyCount_, 0);
    useClock_ = other.useClock_;
    lastUse_ = std::move(other.lastUse_);
    missingOrder_ = std::move(other.missingOrder_);
    return *this;
}

void Game_SaveManager::clear() {
    const auto pending = [this](const std::string& name) {
        const auto it = dirty.find(name);
        return it != dirty.end() && it->second == 1;
    };
    std::erase_if(snapshots, [&](const auto& entry) { return !pending(entry.first); });
    std::erase_if(loaded, [&](const auto& entry) { return !pending(entry.first); });
    std::erase_if(lastUse_, [&](const auto& entry) { return !pending(entry.first); });
    missing.clear();
    missingOrder_.clear();
}

void Game_SaveManager::touch(const std::string& fullName) {
    lastUse_[fullName] = ++useClock_;
}

Game_SaveSnapshot& Game_SaveManager::snapshotFor(const std::string& fullName) {
    touch(fullName);
    return snapshots[fullName];
}

// Clean snapshots can always be read from their files again; past the bound the least recently
// used go, with their loaded flags. Snapshots with a pending write stay.
void Game_SaveManager::dropCleanSnapshots() {
    while (snapshots.size() > kMaxCleanSnapshots) {
        const std::string* oldest = nullptr;
        std::uint64_t oldestUse = std::numeric_limits<std::uint64_t>::max();
        for (const auto& [name, snapshot] : snapshots) {
            const auto flag = dirty.find(name);
            if (flag != dirty.end() && flag->second == 1) continue;
            const std::uint64_t use = lastUse_[name];
            if (use < oldestUse) {
                oldestUse = use;
                oldest = &name;
            }
        }
        if (oldest == nullptr) return;
        const std::string name = *oldest;
        snapshots.erase(name);
        loaded.erase(name);
        lastUse_.erase(name);
    }
}

// Only names known missing are kept; past the bound the oldest are forgotten (a later load looks
// at the disk again).
void Game_SaveManager::setMissing(const std::string& fullName) {
    missing[fullName] = true;
    missingOrder_.push_back(fullName);
    while (missing.size() > kMaxMissingNames && !missingOrder_.empty()) {
        missing.erase(missingOrder_.front());
        missingOrder_.pop_front();
    }
    if (missingOrder_.size() > 2 * kMaxMissingNames)
        std::erase_if(missingOrder_, [this](const std::string& name) { return missing.count(name) == 0; });
}

void Game_SaveManager::markDirty(const std::string& fullName) {
    std::int32_t& flag = dirty[fullName];
    if (flag != 1) ++dirtyCount_;
    flag = 1;
    // A script touching many slots in one frame must not hold all their snapshots.
    if (dirtyCount_ > kMaxDirtyNamesPerFrame) flushDirtySaves();
}

void Game_SaveManager::clearDirty(const std::string& fullName) {
    const auto it = dirty.find(fullName);
    if (it == dirty.end()) return;
    if (it->second == 1) --dirtyCount_;
    dirty.erase(it);
}

bool saveGameToFile(std::int32_t slot, std::string_view name) {
    if (replaySession().playing) return true;
    if (slot == 0 && (name.find(':') != std::string_view::npos || name.find("..") != std::string_view::npos)) {
        if (startupState().testPlay)
            reportSaveError(translateText("[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                        translateText("ゲームフォルダ外部にはファイル出力できません。"), describeRunLocation());
        return false;
    }
    Game_SaveManager& manager = liveSaveManager();
    const std::string fullName = fullSaveFileName(slot, name);
    manager.snapshotFor(fullName).copyFromLiveGame();
    liveSystemState().lastSaveSlot = slot;
    const bool written = manager.writeSaveFile(fullName);
    manager.dropCleanSnapshots();
    return written;
}

bool flushDirtySaves() {
    Game_SaveManager& manager = liveSaveManager();
    if (manager.dirtyCount_ == 0 || manager.busy()) return true;
    Game_SaveManager::BusyScope busy(manager);
    std::vector<std::string> names;
    names.reserve(manager.dirtyCount_);
    for (const auto& [name, flag] : manager.dirty)
        if (flag == 1) names.push_back(name);
    // Forgotten before writing: a failed write is reported once and not tried again.
    manager.dirty.clear();
    manager.dirtyCount_ = 0;
    for (const std::string& name : names) manager.writeSaveFile(name);
    manager.dropCleanSnapshots();
    return true;
}

std::int32_t readSaveSlotVariable(std::int32_t slot, VariableId id, std::string_view name) {
    if (slot < 0 || refusedNumberId(id)) return 0;
    Game_SaveSnapshot* snapshot = readableSnapshot(liveSaveManager(), slot, name);
    return snapshot ? snapshot->variables.getVariable(id, 0, &snapshot->database) : 0;
}

std::string readSaveSlotString(std::int32_t slot, VariableId id, std::string_view name) {
    if (slot < 0) return translateText("ERROR -1番目以下のデータを読みに行っています");
    if (inRelativeSelfRange(id, kVarThisCommonSelf)) return {};
    Game_SaveSnapshot* snapshot = readableSnapshot(liveSaveManager(), slot, name);
    return snapshot ? snapshot->variables.getStringVariable(id, 0, &snapshot->database) : std::string();
}

void writeSaveSlotVariable(std::int32_t slot, VariableId id, std::int32_t value, std::string_view name) {
    if (slot < 0 || refusedNumberId(id)) return;
    Game_SaveManager& manager = liveSaveManager();
    std::string fullName;
    Game_SaveSnapshot& snapshot = writableSnapshot(manager, slot, name, fullName);
    snapshot.variables.setVariable(id, value, &snapshot.database);
    manager.markDirty(fullName);
    manager.dropCleanSnapshots();
}

void writeSaveSlotString(std::int32_t slot, VariableId id, const std::string& value, std::string_view name) {
    if (slot < 0 || inRelativeSelfRange(id, kVarThisCommonSelf)) return;
    Game_SaveManager& manager = liveSaveManager();
    std::string fullName;
    Game_SaveSnapshot& snapshot = writableSnapshot(manager, slot, name, fullName);
    snapshot.variables.setStringVariable(id, &snapshot.database, value);
    manager.markDirty(fullName);
    manager.dropCleanSnapshots();
}
