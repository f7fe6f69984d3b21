#pragma once
// A map from names to numbers for the database name maps, built once per load and then looked
// up by scripts every frame. Open addressing over a power-of-two slot table, entries kept in
// insertion order; a lookup hashes the name a word at a time and usually touches one slot and
// one entry.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class DatabaseNameMap {
public:
    struct Entry {
        std::string name;
        std::int32_t number = 0;
        std::uint32_t hash = 0;
    };

    DatabaseNameMap() = default;
    DatabaseNameMap(std::initializer_list<std::pair<std::string_view, std::int32_t>> entries);

    // Enters the name unless it is already there; true when entered.
    bool tryEmplace(std::string_view name, std::int32_t number);
    // The number of the name, or -1 when absent.
    std::int32_t find(std::string_view name) const;

    void clear();
    void reserve(std::size_t count);
    std::size_t size() const { return entries_.size(); }

    // Entries in the order they were entered; their numbers may be changed in place.
    std::vector<Entry>::iterator begin() { return entries_.begin(); }
    std::vector<Entry>::iterator end() { return entries_.end(); }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

    // Same names with the same numbers, in any order.
    bool operator==(const DatabaseNameMap& other) const;

private:
    void grow();
    std::uint32_t* slotOf(std::string_view name, std::uint32_t hash);
    const std::uint32_t* slotOf(std::string_view name, std::uint32_t hash) const;

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;  // entry index + 1, 0 for an empty slot
};
