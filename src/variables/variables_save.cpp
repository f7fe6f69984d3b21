// The variable store's section of a save file: the random generator's state, then the map
// self variables, the number sets, the string variables and the common events' self numbers
// and self strings, each list led by its count.

#include <algorithm>

#include "base/control_sequence.h"
#include "base/save_stream.h"
#include "gamedata/common_event.h"
#include "system/game_random.h"
#include "variables/game_variables.h"

namespace {

// Saves before this version count string bytes in an int16.
constexpr std::int16_t kFirstInt32StringVersion = 111;
// Saves before this version hold control sequences in their old form.
constexpr std::int16_t kFirstCurrentControlVersion = 125;
constexpr std::int32_t kMaxNumberSets = 9999;
constexpr std::int32_t kMaxCommonEntries = 10000;

std::int64_t bytesLeft(const SaveStream& stream) {
    const std::int64_t end = std::min<std::int64_t>(stream.size, static_cast<std::int64_t>(stream.buffer.size()));
    return std::max<std::int64_t>(end - stream.position, 0);
}

// A count whose smallest possible items would not fit in what is left is a cut file: the
// reader stops there as at any field past the end, before allocating for the count.
bool countFits(SaveStream& stream, std::int64_t count, std::int64_t smallestItemBytes) {
    if (count * smallestItemBytes <= bytesLeft(stream)) return true;
    stream.overflow = 1;
    return false;
}

std::int64_t smallestStringBytes(const SaveStream& stream) {
    return stream.version >= kFirstInt32StringVersion ? 4 : 2;
}

bool readText(SaveStream& stream, std::string& text) {
    const bool read = stream.version >= kFirstInt32StringVersion ? stream.readString32(text) : stream.readString16(text);
    if (!read) return false;
    if (stream.version < kFirstCurrentControlVersion) text = upgradeControlSequences(std::move(text));
    return true;
}

bool readCount(SaveStream& stream, std::int32_t& count, std::int32_t limit) {
    return stream.readI32(count) && count >= 0 && count <= limit;
}

bool readNumbers(SaveStream& stream, std::vector<std::int32_t>& values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!stream.readI32(values[i])) return false;
    return true;
}

bool readMapSelfNumbers(SaveStream& stream, std::vector<std::vector<std::vector<std::int32_t>>>& maps) {
    std::int32_t mapCount = 0;
    if (!readCount(stream, mapCount, INT32_MAX) || !countFits(stream, mapCount, 4)) return false;
    maps.resize(static_cast<std::size_t>(mapCount));
    for (auto& events : maps) {
        std::int32_t eventCount = 0;
        if (!readCount(stream, eventCount, INT32_MAX) || !countFits(stream, eventCount, 1)) return false;
        events.resize(static_cast<std::size_t>(eventCount));
        for (auto& slots : events) {
            std::uint8_t slotCount = 0;
            if (!stream.readU8(slotCount) || !countFits(stream, slotCount, 4)) return false;
            slots.resize(slotCount);
            if (!readNumbers(stream, slots, slotCount)) return false;
        }
    }
    return true;
}

// A set keeps the size the store gave it unless the file holds more; numbers the file does
// not hold become 0.
bool readNumberSets(SaveStream& stream, std::vector<std::vector<std::int32_t>>& sets) {
    std::int32_t setCount = 0;
    if (!readCount(stream, setCount, kMaxNumberSets) || !countFits(stream, setCount, 4)) return false;
    sets.resize(static_cast<std::size_t>(setCount));
    for (auto& values : sets) {
        std::int32_t count = 0;
        if (!readCount(stream, count, INT32_MAX) || !countFits(stream, count, 4)) return false;
        const auto n = static_cast<std::size_t>(count);
        if (values.size() < n) values.resize(n);
        if (!readNumbers(stream, values, n)) return false;
        std::fill(values.begin() + static_cast<std::ptrdiff_t>(n), values.end(), 0);
    }
    return true;
}

bool readStrings(SaveStream& stream, std::vector<std::string>& strings) {
    std::int32_t count = 0;
    if (!readCount(stream, count, INT32_MAX) || !countFits(stream, count, smallestStringBytes(stream))) return false;
    const auto n = static_cast<std::size_t>(count);
    if (strings.size() < n) strings.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        if (!readText(stream, strings[i])) return false;
    for (std::size_t i = n; i < strings.size(); ++i) strings[i].clear();
    return true;
}

// Entries of common events the file does not reach (the game has more common events than
// when it was saved) keep their values, filled up to a full entry.
template <class Value, class ReadEntry>
bool readCommonEntries(SaveStream& stream, std::vector<std::vector<Value>>& entries, std::size_t fullEntry,
                       ReadEntry readEntry) {
    std::int32_t count = 0;
    if (!readCount(stream, count, kMaxCommonEntries) || !countFits(stream, count, 1)) return false;
    const auto fileEntries = static_cast<std::size_t>(count);
    const std::size_t commonEvents = commonEventList().size();
    if (fileEntries < commonEvents) {
        entries.resize(commonEvents);
        for (std::size_t i = fileEntries; i < commonEvents; ++i) entries[i].resize(fullEntry);
    } else {
        entries.resize(fileEntries);
    }
    for (std::size_t i = 0; i < fileEntries; ++i) {
        std::uint8_t size = 0;
        if (!stream.readU8(size)) return false;
        entries[i].resize(size);
        for (Value& value : entries[i])
            if (!readEntry(value)) return false;
    }
    return true;
}

}  // namespace

bool Game_Variables::writeSave(SaveStream& stream, std::int16_t version) const {
    const auto writeText = [&](const std::string& text) {
        if (version >= kFirstInt32StringVersion)
            stream.writeString32(text);
        else
            stream.writeString16(text);
    };
    stream.writeI32(gameRandom(kRandomGet));
    stream.writeI32(static_cast<std::int32_t>(mapSelfNumbers.size()));
    for (const auto& events : mapSelfNumbers) {
        stream.writeI32(static_cast<std::int32_t>(events.size()));
        for (const auto& slots : events) {
            stream.writeU8(static_cast<std::uint8_t>(slots.size()));
            for (std::int32_t value : slots) stream.writeI32(value);
        }
    }
    stream.writeI32(static_cast<std::int32_t>(numberSets.size()));
    for (const auto& values : numberSets) {
        stream.writeI32(static_cast<std::int32_t>(values.size()));
        for (std::int32_t value : values) stream.writeI32(value);
    }
    stream.writeI32(static_cast<std::int32_t>(strings.size()));
    for (const std::string& text : strings) writeText(text);
    // Entries carry their size in one byte and that many values follow, so that the reader
    // always finds as many values as the byte says.
    stream.writeI32(static_cast<std::int32_t>(commonSelfNumbers.size()));
    for (const auto& numbers : commonSelfNumbers) {
        const auto count = static_cast<std::uint8_t>(numbers.size());
        stream.writeU8(count);
        for (std::size_t i = 0; i < count; ++i) stream.writeI32(numbers[i]);
    }
    stream.writeI32(static_cast<std::int32_t>(commonSelfStrings.size()));
    for (const auto& texts : commonSelfStrings) {
        const auto count = static_cast<std::uint8_t>(texts.size());
        stream.writeU8(count);
        for (std::size_t i = 0; i < count; ++i) writeText(texts[i]);
    }
    return true;
}

bool Game_Variables::readSave(SaveStream& stream, bool restoreRandom) {
    forgetAllTextMarks();
    std::int32_t randomState = 0;
    if (!stream.readI32(randomState)) return false;
    if (restoreRandom) gameRandom(kRandomSet, randomState);
    if (!readMapSelfNumbers(stream, mapSelfNumbers) || !readNumberSets(stream, numberSets) ||
        !readStrings(stream, strings))
        return false;
    if (!readCommonEntries(stream, commonSelfNumbers, kCommonSelfNumberCount,
                           [&](std::int32_t& value) { return stream.readI32(value); }))
        return false;
    return readCommonEntries(stream, commonSelfStrings, kCommonSelfStringCount,
                             [&](std::string& text) { return readText(stream, text); });
}
