#pragma once
// Reading the tables of a large ".dat" file on several threads.

#include <cstdint>
#include <vector>

#include "gamedata/database_records.h"

class DataFileStream;

// Reads tables.size() stored tables from the stream's position, like DbTable::read on each in
// turn, with the same checks and the same result: false when any table is damaged. The calling
// thread walks the tables to find where each begins (checking each as reading it would and
// counting the records against recordsLeft) while worker threads, each with its own stream over
// the file's bytes, read the tables already found. The stream ends after the last table. A
// thread that may run on one processor only (its affinity) reads the tables in turn itself.
bool readTablesOnThreads(std::vector<DbTable>& tables, DataFileStream& stream, std::int64_t& recordsLeft);
