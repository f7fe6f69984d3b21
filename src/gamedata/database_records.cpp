/*
 * Turns stored bytes into tables, records and type definitions, and writes tables back into saves.
 * Table and record reads share one set of templates over a small source class, which stands for
 * either the data file or the save stream; dataFileStream().fromSave picks between them in the
 * table and record reads that take no stream. A table's head is checked before its records are
 * allocated or walked, so a damaged count is refused while it is still only a number. Definitions
 * are read from a data file alone, and the lists that follow the memo are measured against the
 * item count found near the start.
 */
#include "gamedata/database_records.h"

#include <algorithm>

#include "base/control_sequence.h"
#include "base/save_stream.h"
#include "gamedata/data_file_stream.h"
#include "gamedata/database_files.h"

namespace {

// Save texts written before this version hold control sequences in their old form.
constexpr std::int16_t kFirstCurrentControlVersion = 125;

// The table and record readers read the same form from a data file or a save; these two give
// them one face.
class FileSource {
public:
    explicit FileSource(DataFileStream& stream) : stream_(stream) {}
    std::int32_t i32() { return stream_.readI32(); }
    std::string string() { return stream_.readString(); }
    bool ok() const { return stream_.ok(); }
    bool canHold(std::uint64_t count, std::size_t itemSize) const { return stream_.cursor.canHold(count, itemSize); }
    void fail() { stream_.cursor.fail(); }
    // Numbers are read as one block: loading a large database is mostly this loop.
    void numbers(std::vector<std::int32_t>& out) {
        // The bytes are joined lowest first, so the result does not depend on the machine's byte
        // order: 2C 01 00 00 gives 44 + 256 = 300. A block of the wrong size leaves the numbers as
        // they were, and readRecordFrom asks ok() at the end.
        const auto bytes = stream_.readBytes(out.size() * 4);
        if (bytes.size() != out.size() * 4) return;
        const std::uint8_t* b = bytes.data();
        for (std::int32_t& value : out) {
            value = static_cast<std::int32_t>(std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) |
                                              (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24));
            b += 4;
        }
    }

private:
    DataFileStream& stream_;
};

class SaveSource {
public:
    explicit SaveSource(SaveStream& stream) : stream_(stream) {}
    std::int32_t i32() {
        std::int32_t value = 0;
        stream_.readI32(value);
        return value;
    }
    std::string string() {
        std::string text;
        if (!stream_.readString32(text)) return text;
        // The upgrade happens here, as each text is read, so the shared readers need not know the
        // save's version.
        if (stream_.version < kFirstCurrentControlVersion) text = upgradeControlSequences(std::move(text));
        return text;
    }
    bool ok() const { return !stream_.overflow; }
    bool canHold(std::uint64_t count, std::size_t itemSize) const {
        if (stream_.overflow) return false;
        // The readable end is the smaller of the declared size and the real buffer. A position
        // beyond it counts as nothing left, since a negative rest would turn into a huge unsigned
        // number below.
        const std::int64_t end = std::min<std::int64_t>(stream_.size, static_cast<std::int64_t>(stream_.buffer.size()));
        const std::int64_t left = std::max<std::int64_t>(0, end - stream_.position);
        // Dividing what is left, instead of multiplying count by itemSize, cannot overflow. Items
        // of size 0 always fit, so their number has to be limited by the caller.
        return itemSize == 0 || count <= static_cast<std::uint64_t>(left) / itemSize;
    }
    void fail() { stream_.overflow = 1; }
    void numbers(std::vector<std::int32_t>& out) {
        for (std::int32_t& value : out) value = i32();
    }

private:
    SaveStream& stream_;
};

template <class Source>
bool readRecordFrom(Source& in, DbRecord& record, std::int32_t numberCount, std::int32_t stringCount) {
    // Both lists are sized before reading because the stored record carries no counts of its own;
    // they come from the table's kinds. When the data runs out the record stays partly filled, and
    // the caller must drop it or heed the false.
    record.numbers.resize(static_cast<std::size_t>(numberCount));
    record.strings.resize(static_cast<std::size_t>(stringCount));
    in.numbers(record.numbers);
    for (std::string& text : record.strings) text = in.string();
    return in.ok();
}

// Whether every kind names a slot that records of numberCount numbers and stringCount strings
// hold. Kinds outside 1000-2999 name no slot and are always fine.
bool kindsFitSlots(const std::vector<std::int32_t>& kinds, std::int32_t numberCount, std::int32_t stringCount) {
    // With two number items, kinds 1000 and 1001 pass, but 1000 and 1002 do not, as slot 2 is not
    // below 2. Two items of kind 1000 also pass and share slot 0.
    return std::all_of(kinds.begin(), kinds.end(), [&](std::int32_t kind) {
        if (isNumberKind(kind)) return kind - kFirstNumberKind < numberCount;
        if (isStringKind(kind)) return kind - kFirstStringKind < stringCount;
        return true;
    });
}

struct TableShape {
    std::int32_t numberCount = 0;
    std::int32_t stringCount = 0;
    std::int32_t recordCount = 0;
};

// Everything of a stored table before its records, checked: the counts fit in what is left,
// the kinds name slots the records will hold, the records stay within the caps.
template <class Source>
bool readTableHead(Source& in, DbTable& read, TableShape& shape, std::int64_t recordsLeft) {
    // The first value is either the item count or a negative tag. 3 means three items; -1, 3 means
    // a tag and three items; -2, 0, 3 also puts name mode 0 in between. Without a stored mode or
    // tag, the value the caller put in read stays.
    const std::int32_t c = in.i32();
    std::int32_t itemCount = c;
    if (c <= -2) read.nameMode = in.i32();
    if (c < 0) {
        itemCount = in.i32();
        read.layoutTag = c;
    }
    // This must come before the resize: it ties the count to the bytes left, at four per kind, and
    // so bounds the allocation.
    if (!in.ok() || itemCount < 0 || !in.canHold(static_cast<std::uint64_t>(itemCount), 4)) return false;
    read.itemKinds.resize(static_cast<std::size_t>(itemCount));
    for (std::int32_t& kind : read.itemKinds) kind = in.i32();
    shape.numberCount = read.numberCount();
    shape.stringCount = read.stringCount();
    if (!kindsFitSlots(read.itemKinds, shape.numberCount, shape.stringCount)) return false;

    shape.recordCount = in.i32();
    // The least a record can take: four bytes a number and four for each string's length. With two
    // numbers and one string that is 12, so 120 bytes left allow at most 10 records. Without slots
    // it is 0, and only the two record limits below hold the count down.
    const std::size_t recordBytes =
        4 * (static_cast<std::size_t>(shape.numberCount) + static_cast<std::size_t>(shape.stringCount));
    return in.ok() && shape.recordCount >= 0 && shape.recordCount <= kMaxRecordsPerType &&
           shape.recordCount <= recordsLeft && in.canHold(static_cast<std::uint64_t>(shape.recordCount), recordBytes);
}

template <class Source>
bool readTableFrom(Source& in, DbTable& table, std::int64_t& recordsLeft) {
    // Reading goes into a separate table that replaces the old one only once each record has been
    // read; recordsLeft is likewise lowered only then. The old tag and name mode are copied in
    // first because the stored form may lack them.
    DbTable read;
    read.layoutTag = table.layoutTag;
    read.nameMode = table.nameMode;
    TableShape shape;
    if (!readTableHead(in, read, shape, recordsLeft)) return false;
    read.records.clear();
    read.records.reserve(static_cast<std::size_t>(shape.recordCount));
    for (std::int32_t r = 0; r < shape.recordCount; ++r) {
        DbRecord& record = read.records.emplace_back(DbRecord{{}, {}, {}});
        if (!readRecordFrom(in, record, shape.numberCount, shape.stringCount)) return false;
    }
    recordsLeft -= shape.recordCount;
    table = std::move(read);
    return true;
}

template <class Source>
bool readTable(Source&& in, DbTable& table, std::int64_t& recordsLeft) {
    if (readTableFrom(in, table, recordsLeft)) return true;
    // Marking the source failed lets later reads from the same stream see the refusal, and the
    // reset keeps a table that was refused from retaining its former contents.
    in.fail();
    table = DbTable();
    return false;
}

// A count read from a ".project" file: not negative, not above limit, and each counted entry
// needs at least minBytes of what is left.
bool countFits(DataFileStream& in, std::int32_t count, std::int64_t limit, std::size_t minBytes) {
    if (!in.ok() || count < 0 || count > limit || !in.cursor.canHold(static_cast<std::uint64_t>(count), minBytes)) {
        in.cursor.fail();
        return false;
    }
    return true;
}

bool readStringList(DataFileStream& in, std::vector<std::string>& list) {
    const std::int32_t count = in.readI32();
    // No item count limits this list, only the data: each string needs at least its four length
    // bytes, so 40 bytes left allow at most 10 entries.
    if (!countFits(in, count, INT32_MAX, 4)) return false;
    list.resize(static_cast<std::size_t>(count));
    for (std::string& text : list) text = in.readString();
    return in.ok();
}

}  // namespace

std::int32_t DbTable::numberCount() const {
    // Counts the number items, not the highest slot named: kinds 1000, 2000, 1001 give 2. The two
    // agree as long as the slots are numbered without gaps, which kindsFitSlots relies on.
    return static_cast<std::int32_t>(std::count_if(itemKinds.begin(), itemKinds.end(), isNumberKind));
}

std::int32_t DbTable::stringCount() const {
    return static_cast<std::int32_t>(std::count_if(itemKinds.begin(), itemKinds.end(), isStringKind));
}

bool DbRecord::read(std::int32_t numberCount, std::int32_t stringCount) {
    // Tested before the casts in readRecordFrom, where a negative count would become an enormous
    // size.
    if (numberCount < 0 || stringCount < 0) return false;
    forgetAllTextMarks();
    if (dataFileStream().fromSave) {
        SaveSource in(saveStream());
        return readRecordFrom(in, *this, numberCount, stringCount);
    }
    FileSource in(dataFileStream());
    return readRecordFrom(in, *this, numberCount, stringCount);
}

void DbRecord::writeSave(SaveStream& out, std::int32_t numberCount, std::int32_t stringCount) {
    // Only short lists are changed. Slots beyond the counts stay in the record but are not
    // written, so what is saved matches the table's kinds exactly.
    if (numbers.size() < static_cast<std::size_t>(numberCount)) numbers.resize(static_cast<std::size_t>(numberCount), 0);
    if (strings.size() < static_cast<std::size_t>(stringCount)) strings.resize(static_cast<std::size_t>(stringCount));
    for (std::int32_t i = 0; i < numberCount; ++i) out.writeI32(numbers[static_cast<std::size_t>(i)]);
    for (std::int32_t i = 0; i < stringCount; ++i) out.writeString32(strings[static_cast<std::size_t>(i)]);
}

bool DbTable::read(std::int64_t& recordsLeft) {
    forgetAllTextMarks();
    if (dataFileStream().fromSave) return readTable(SaveSource(saveStream()), *this, recordsLeft);
    return readFrom(dataFileStream(), recordsLeft);
}

bool DbTable::readFrom(DataFileStream& in, std::int64_t& recordsLeft) {
    forgetAllTextMarks();
    return readTable(FileSource(in), *this, recordsLeft);
}

bool DbTable::skipStored(DataFileStream& in, std::int64_t& recordsLeft) {
    FileSource source(in);
    DbTable head;
    TableShape shape;
    if (!readTableHead(source, head, shape, recordsLeft)) {
        in.cursor.fail();
        return false;
    }
    // Walks the records on the raw bytes: this runs over every record of a large file before
    // the threads start, so it must cost little more than reading the string lengths.
    const std::span<const std::uint8_t> bytes = in.cursor.bytes();
    // From here on, at never passes bytes.size(): each step forward is first compared with what is
    // left. That is what keeps the unsigned subtractions from wrapping. A string of length 5 with
    // 3 bytes left, for instance, ends the walk.
    std::size_t at = in.cursor.position();
    const std::size_t numberBytes = 4 * static_cast<std::size_t>(shape.numberCount);
    for (std::int32_t r = 0; r < shape.recordCount; ++r) {
        if (bytes.size() - at < numberBytes) return in.cursor.seek(bytes.size() + 1);
        at += numberBytes;
        for (std::int32_t s = 0; s < shape.stringCount; ++s) {
            if (bytes.size() - at < 4) return in.cursor.seek(bytes.size() + 1);
            const auto length = static_cast<std::int32_t>(std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) |
                                                          (std::uint32_t{bytes[at + 2]} << 16) |
                                                          (std::uint32_t{bytes[at + 3]} << 24));
            at += 4;
            if (length < 0 || bytes.size() - at < static_cast<std::size_t>(length)) return in.cursor.seek(bytes.size() + 1);
            at += static_cast<std::size_t>(length);
        }
    }
    // The budget falls by the same amount as in readTableFrom, and only after the whole table has
    // been walked.
    recordsLeft -= shape.recordCount;
    return in.cursor.seek(at);
}

void DbTable::writeSave(SaveStream& out) {
    // The tag has to be -2 or lower for readTableHead to expect a name mode after it, so the tag
    // and the mode are written together whatever form the table was read in.
    layoutTag = -2;
    out.writeI32(-2);
    out.writeI32(nameMode);
    out.writeI32(static_cast<std::int32_t>(itemKinds.size()));
    for (std::int32_t kind : itemKinds) out.writeI32(kind);
    out.writeI32(static_cast<std::int32_t>(records.size()));
    const std::int32_t numberSlots = numberCount();
    const std::int32_t stringSlots = stringCount();
    for (DbRecord& record : records) record.writeSave(out, numberSlots, stringSlots);
}

bool DbTypeDef::read() {
    return read(dataFileStream());
}

// The fields must be read in exactly this order, as each starts where the one before it ended. A
// failure part way leaves the definition partly filled; unlike a table, it is not reset.
bool DbTypeDef::read(DataFileStream& in) {
    name = in.readString();
    if (!readStringList(in, itemNames) || !readStringList(in, recordNames)) return false;
    const std::size_t itemCount = itemNames.size();
    const auto k = static_cast<std::int32_t>(itemCount);
    // Sized before the version test, so definitions that end after the memo also have an entry for
    // each item. The stored lists below may be shorter: with five items and three notes, the last
    // two notes keep what the resize left there.
    itemNotes.resize(itemCount);
    itemOptionTexts.resize(itemCount);
    itemOptionNumbers.resize(itemCount);
    itemInitialValues.resize(itemCount, 0);
    memo = in.readString();
    if (databaseFileVersion == 0xC0) return in.ok();

    const std::int32_t settingCount = in.readI32();
    // The limit is the size of the fixed array, so the copy below stays inside it; a shorter block
    // leaves the remaining bytes unchanged.
    if (!countFits(in, settingCount, kMaxItemSettingBytes, 1)) return false;
    const auto settings = in.readBytes(static_cast<std::size_t>(settingCount));
    std::copy(settings.begin(), settings.end(), itemSettingBytes.begin());

    const std::int32_t noteCount = in.readI32();
    if (!countFits(in, noteCount, k, 4)) return false;
    for (std::int32_t i = 0; i < noteCount; ++i) itemNotes[static_cast<std::size_t>(i)] = in.readString();

    const std::int32_t textListCount = in.readI32();
    if (!countFits(in, textListCount, k, 4)) return false;
    for (std::int32_t i = 0; i < textListCount; ++i)
        if (!readStringList(in, itemOptionTexts[static_cast<std::size_t>(i)])) return false;

    const std::int32_t numberListCount = in.readI32();
    if (!countFits(in, numberListCount, k, 4)) return false;
    for (std::int32_t i = 0; i < numberListCount; ++i) {
        auto& list = itemOptionNumbers[static_cast<std::size_t>(i)];
        const std::int32_t count = in.readI32();
        // The outer list is bound by the item count, but an item may have as many option numbers
        // as the remaining bytes can hold.
        if (!countFits(in, count, INT32_MAX, 4)) return false;
        list.resize(static_cast<std::size_t>(count));
        for (std::int32_t& value : list) value = in.readI32();
    }

    const std::int32_t initialCount = in.readI32();
    if (!countFits(in, initialCount, k, 4)) return false;
    for (std::int32_t i = 0; i < initialCount; ++i) itemInitialValues[static_cast<std::size_t>(i)] = in.readI32();
    return in.ok();
}

Game_Database::Game_Database() {
    // These are shared globals, so constructing a database during a save read would send the
    // following DbTable::read and DbRecord::read calls to the data file. Copying or moving a
    // database does not touch them.
    dataFileStream().fromSave = 0;
    databaseFileVersion = 0xC1;
}
