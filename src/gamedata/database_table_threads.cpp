#include "gamedata/database_table_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "gamedata/data_file_stream.h"

namespace {

constexpr unsigned kMaxReadThreads = 8;

// What the walking thread has found so far; workers wait here for the start of their table.
class TableStarts {
public:
    explicit TableStarts(std::size_t count) : starts_(count) {}

    void found(std::size_t table, std::size_t start) {
        {
            std::lock_guard lock(mutex_);
            starts_[table] = start;
            found_ = table + 1;
        }
        changed_.notify_all();
    }
    void finish() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
    }
    // The start of the table, or nothing when the walk stopped before it (damage).
    std::optional<std::size_t> waitFor(std::size_t table) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return found_ > table || finished_; });
        if (found_ > table) return starts_[table];
        return std::nullopt;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::size_t> starts_;
    std::size_t found_ = 0;
    bool finished_ = false;
};

}  // namespace

bool readTablesOnThreads(std::vector<DbTable>& tables, DataFileStream& stream, std::int64_t& recordsLeft) {
    TableStarts starts(tables.size());
    std::atomic<std::size_t> nextTable{0};
    std::atomic<bool> failed{false};
    const auto readTables = [&] {
        DataFileStream view;
        view.isUtf8 = stream.isUtf8;
        for (std::size_t t = nextTable++; t < tables.size(); t = nextTable++) {
            const auto start = starts.waitFor(t);
            if (!start) return;
            view.cursor = ByteCursor(stream.buffer);
            view.cursor.seek(*start);
            std::int64_t unlimited = kMaxRecordsPerDatabase;  // the walk has counted them
            if (!tables[t].readFrom(view, unlimited)) failed = true;
        }
    };
    // The records are built on the workers alone: their heaps take huge pages (the table reader
    // follows them, kit/heap_memory.h), the main thread's does not. The main thread only walks.
    const unsigned threadCount = std::clamp<unsigned>(std::thread::hardware_concurrency(), 2, kMaxReadThreads);
    std::vector<std::thread> workers;
    try {
        for (unsigned i = 0; i < threadCount; ++i) workers.emplace_back(readTables);
    } catch (const std::system_error&) {
        // No thread could be started: the main thread reads the tables after its walk.
    }

    bool walked = true;
    for (std::size_t t = 0; t < tables.size() && walked; ++t) {
        const std::size_t start = stream.position();
        walked = DbTable::skipStored(stream, recordsLeft);
        if (walked) starts.found(t, start);
    }
    starts.finish();
    if (workers.empty()) readTables();
    for (std::thread& worker : workers) worker.join();
    return walked && !failed;
}
