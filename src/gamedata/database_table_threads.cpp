#include "gamedata/database_table_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sched.h>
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

// The processors this thread may run on: its affinity, which a container or a `taskset` may
// narrow to fewer than the machine has.
unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
    return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace

bool readTablesOnThreads(std::vector<DbTable>& tables, DataFileStream& stream, std::int64_t& recordsLeft) {
    // On one processor the workers could only take turns with the walk, which would then be
    // work added to the reading (a tenth of it on a large file): the tables are read in turn.
    const unsigned processors = usableProcessors();
    if (processors < 2)
        return std::all_of(tables.begin(), tables.end(), [&](DbTable& table) { return table.readFrom(stream, recordsLeft); });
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
    const unsigned threadCount = std::min(processors, kMaxReadThreads);
    std::vector<std::thread> workers;
    try {
        for (unsigned i = 1; i < threadCount; ++i) workers.emplace_back(readTables);
    } catch (const std::system_error&) {
        // Fewer workers, or none: the main thread reads the tables they leave after its walk.
    }

    bool walked = true;
    for (std::size_t t = 0; t < tables.size() && walked; ++t) {
        const std::size_t start = stream.position();
        walked = DbTable::skipStored(stream, recordsLeft);
        if (walked) starts.found(t, start);
    }
    starts.finish();
    readTables();
    for (std::thread& worker : workers) worker.join();
    return walked && !failed;
}
