/*
 * Stores names once in entries_ and finds them through slots_, a table of positions that is probed
 * linearly from the name's hash. Insertion and lookup share slotOf, which yields either the slot
 * of the name or the empty slot where it would go. Single entries are not removed, so a probe may
 * stop at the first empty slot.
 */
#include "gamedata/database_name_index.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t kMinSlots = 16;

// The shifts carry high bits down into the low ones, which are what the cast to 32 bits and the
// slot mask keep.
std::uint64_t mix(std::uint64_t value) {
    value ^= value >> 32;
    value *= 0xD6E8FEB86659FD93ull;
    value ^= value >> 32;
    return value;
}

// Eight bytes at a time, one mixing step per word: database names are mostly short, and a
// lookup must cost little more than reading the name once.
std::uint32_t hashName(std::string_view name) {
    // The length is part of the seed because the tail is padded with zeros: "a" and "a" followed
    // by a zero byte would otherwise hash alike.
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ name.size();
    std::size_t at = 0;
    // The strict comparison leaves 1 to 8 bytes for the tail of a non-empty name: 8 bytes skip the
    // loop, 17 make two rounds and leave one byte.
    for (; at + 8 < name.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, name.data() + at, 8);
        hash = mix(hash ^ word);
    }
    std::uint64_t last = 0;
    if (at < name.size()) std::memcpy(&last, name.data() + at, name.size() - at);
    return static_cast<std::uint32_t>(mix(hash ^ last));
}

}  // namespace

DatabaseNameMap::DatabaseNameMap(std::initializer_list<std::pair<std::string_view, std::int32_t>> entries) {
    for (const auto& [name, number] : entries) tryEmplace(name, number);
}

const std::uint32_t* DatabaseNameMap::slotOf(std::string_view name, std::uint32_t hash) const {
    // Needs a non-empty table whose size is a power of two; with 16 slots the mask is 15 and
    // probing wraps from slot 15 to 0.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = slots_[i];
        if (slot == 0) return &slots_[i];
        const Entry& entry = entries_[slot - 1];
        if (entry.hash == hash && entry.name == name) return &slots_[i];
    }
}

std::uint32_t* DatabaseNameMap::slotOf(std::string_view name, std::uint32_t hash) {
    return const_cast<std::uint32_t*>(std::as_const(*this).slotOf(name, hash));
}

bool DatabaseNameMap::tryEmplace(std::string_view name, std::int32_t number) {
    // At most half the slots are used, so a probe always meets an empty one.
    if (2 * (entries_.size() + 1) > slots_.size()) grow();
    const std::uint32_t hash = hashName(name);
    // Taken only after any growth, because reassigning slots_ would leave this pointer dangling.
    std::uint32_t* slot = slotOf(name, hash);
    if (*slot != 0) return false;
    entries_.push_back({std::string(name), number, hash});
    *slot = static_cast<std::uint32_t>(entries_.size());
    return true;
}

std::int32_t DatabaseNameMap::find(std::string_view name) const {
    if (slots_.empty()) return -1;
    const std::uint32_t slot = *slotOf(name, hashName(name));
    return slot == 0 ? -1 : entries_[slot - 1].number;
}

void DatabaseNameMap::clear() {
    entries_.clear();
    slots_.clear();
}

void DatabaseNameMap::reserve(std::size_t count) {
    entries_.reserve(count);
    // Doubling keeps the size a power of two: a count of 20 needs 40 slots and gets 64.
    std::size_t wanted = kMinSlots;
    while (wanted < 2 * count) wanted *= 2;
    if (wanted <= slots_.size()) return;
    slots_.assign(wanted, 0);
    const std::size_t mask = wanted - 1;
    // The kept hashes are enough to place entries again, and names need no comparing since they
    // are already distinct.
    for (std::size_t e = 0; e < entries_.size(); ++e) {
        std::size_t i = entries_[e].hash & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = static_cast<std::uint32_t>(e + 1);
    }
}

void DatabaseNameMap::grow() {
    // An empty map gets 16 slots; one with 8 entries reserves for 16 and gets 32.
    reserve(std::max(kMinSlots / 2, entries_.size() * 2));
}

bool DatabaseNameMap::operator==(const DatabaseNameMap& other) const {
    // Without this test, extra names in the other map would go unnoticed by the loop.
    if (size() != other.size()) return false;
    for (const Entry& entry : entries_)
        if (other.find(entry.name) != entry.number) return false;
    return true;
}
