/*
 * Turns tables and type definitions held in memory into the bytes of a ".dat" file, a ".project"
 * file and a save section. writeStoredTable serves both the ".dat" file and the save section, but
 * only the ".dat" body goes through writeDataFile and gains a header. Tables and definitions are
 * written independently and never compared, so the caller keeps their items and records in step,
 * as sampleType does.
 */
#include "support/database_writer.h"

#include <algorithm>
#include <fstream>

namespace support {

namespace {

// Texts go out byte for byte with no conversion, so they must already be in the encoding that the
// file's UTF-8 flag announces.
void writeStrings(DataBodyWriter& out, const std::vector<std::string>& texts) {
    out.i32(static_cast<std::int32_t>(texts.size()));
    for (const std::string& text : texts) out.string(text);
}

void writeTypeDef(DataBodyWriter& out, const DbTypeDef& def, std::uint8_t version) {
    out.string(def.name);
    writeStrings(out, def.itemNames);
    writeStrings(out, def.recordNames);
    out.string(def.memo);
    // The short form ends after the memo; the per-item lists below belong to the other versions.
    if (version == 0xC0) return;
    const std::size_t items = def.itemNames.size();
    const std::size_t settings = std::min(items, def.itemSettingBytes.size());
    out.i32(static_cast<std::int32_t>(settings));
    for (std::size_t i = 0; i < settings; ++i) out.u8(def.itemSettingBytes[i]);
    // Per-item lists are cut to the number of item names but never padded: with 3 items, 5 notes
    // are written as 3 and 2 notes as 2. The count written and the loop bound both come from here,
    // so they cannot drift apart.
    const auto listed = [items](std::size_t size) { return static_cast<std::int32_t>(std::min(items, size)); };
    out.i32(listed(def.itemNotes.size()));
    for (std::int32_t i = 0; i < listed(def.itemNotes.size()); ++i) out.string(def.itemNotes[static_cast<std::size_t>(i)]);
    out.i32(listed(def.itemOptionTexts.size()));
    for (std::int32_t i = 0; i < listed(def.itemOptionTexts.size()); ++i)
        writeStrings(out, def.itemOptionTexts[static_cast<std::size_t>(i)]);
    out.i32(listed(def.itemOptionNumbers.size()));
    for (std::int32_t i = 0; i < listed(def.itemOptionNumbers.size()); ++i) {
        const auto& numbers = def.itemOptionNumbers[static_cast<std::size_t>(i)];
        // Only the outer list is cut to the items; the numbers of one item are written in full.
        out.i32(static_cast<std::int32_t>(numbers.size()));
        for (std::int32_t value : numbers) out.i32(value);
    }
    out.i32(listed(def.itemInitialValues.size()));
    for (std::int32_t i = 0; i < listed(def.itemInitialValues.size()); ++i)
        out.i32(def.itemInitialValues[static_cast<std::size_t>(i)]);
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps 0x0A bytes from being expanded on Windows. The temporary stream closes at
    // the end of the statement, so the file can be read back once the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

void writeStoredTable(DataBodyWriter& out, const DbTable& table) {
    const auto itemCount = static_cast<std::int32_t>(table.itemKinds.size());
    // A tag of 0 or more is not written, so the table starts with its item count. Since a count is
    // not negative, the sign of the first number tells a reader which layout follows.
    if (table.layoutTag < 0) {
        out.i32(table.layoutTag);
        if (table.layoutTag <= -2) out.i32(table.nameMode);
    }
    out.i32(itemCount);
    for (std::int32_t kind : table.itemKinds) out.i32(kind);
    out.i32(static_cast<std::int32_t>(table.records.size()));
    // Each record is its numbers and then its strings, with no counts of its own. A reader has to
    // work out how many there are from the item kinds, so a record holding one value too few or
    // too many shifts everything after it.
    for (const DbRecord& record : table.records) {
        for (std::int32_t value : record.numbers) out.i32(value);
        for (const std::string& text : record.strings) out.string(text);
    }
}

std::vector<std::uint8_t> writeDatabaseDat(const std::vector<DbTable>& tables, const DatabaseFileOptions& options) {
    DataBodyWriter body;
    body.u8(options.version).i32(static_cast<std::int32_t>(tables.size()));
    for (const DbTable& table : tables) writeStoredTable(body, table);
    body.u8(options.endByte);
    DataFileOptions file;
    file.kind = DataFileKind::Database;
    file.scrambled = options.scrambled;
    file.seeds = options.seeds;
    file.utf8 = options.utf8;
    return writeDataFile(file, body.data());
}

std::vector<std::uint8_t> writeDatabaseProject(const std::vector<DbTypeDef>& typeDefs, std::uint8_t version) {
    DataBodyWriter body;
    body.i32(static_cast<std::int32_t>(typeDefs.size()));
    for (const DbTypeDef& def : typeDefs) writeTypeDef(body, def, version);
    return body.data();
}

std::vector<std::uint8_t> writeDatabaseSaveSection(const std::vector<DbTable>& tables) {
    DataBodyWriter body;
    // Same table form as in the ".dat" body, but behind a fixed tag and without a closing byte.
    body.u8(0x6F).i32(static_cast<std::int32_t>(tables.size()));
    for (const DbTable& table : tables) writeStoredTable(body, table);
    return body.data();
}

void writeDatabaseFiles(const std::filesystem::path& folder, std::string_view baseName, const std::vector<DbTable>& tables,
                        const std::vector<DbTypeDef>& typeDefs, const DatabaseFileOptions& options) {
    const std::string base(baseName);
    writeFile(folder / (base + ".dat"), writeDatabaseDat(tables, options));
    // The version that stands in the ".dat" body also picks the long or short type definitions,
    // which keeps the pair matched.
    writeFile(folder / (base + ".project"), writeDatabaseProject(typeDefs, options.version));
}

SampleType sampleType(std::string name, const std::vector<std::int32_t>& kinds, std::int32_t recordCount) {
    SampleType type;
    type.table.itemKinds = kinds;
    // The kinds must be in place before these counts are asked for, because they decide how many
    // numbers and strings each record gets.
    const auto numbers = static_cast<std::size_t>(type.table.numberCount());
    const auto strings = static_cast<std::size_t>(type.table.stringCount());
    // recordCount must not be negative: the cast would turn -1 into an enormous size.
    type.table.records.assign(static_cast<std::size_t>(recordCount), DbRecord{{}, {}, {}});
    for (std::size_t r = 0; r < type.table.records.size(); ++r) {
        DbRecord& record = type.table.records[r];
        // Record 2, slot 1 holds 201, so a value names its origin. This is unambiguous up to 100
        // number slots; slot 100 of record 0 would equal slot 0 of record 1.
        for (std::size_t n = 0; n < numbers; ++n) record.numbers.push_back(static_cast<std::int32_t>(100 * r + n));
        for (std::size_t s = 0; s < strings; ++s) {
            std::string text = "r";
            text += std::to_string(r);
            text += 's';
            text += std::to_string(s);
            record.strings.push_back(std::move(text));
        }
    }
    type.def.name = std::move(name);
    type.def.itemNames.clear();
    for (std::size_t i = 0; i < kinds.size(); ++i) type.def.itemNames.push_back("item" + std::to_string(i));
    type.def.recordNames.clear();
    for (std::int32_t r = 0; r < recordCount; ++r) type.def.recordNames.push_back("name" + std::to_string(r));
    // One entry per item, even if empty, so the long form writes these lists at full length with
    // nothing cut.
    type.def.itemNotes.assign(kinds.size(), "");
    type.def.itemOptionTexts.assign(kinds.size(), {});
    type.def.itemOptionNumbers.assign(kinds.size(), {});
    type.def.itemInitialValues.assign(kinds.size(), 0);
    return type;
}

}  // namespace support
