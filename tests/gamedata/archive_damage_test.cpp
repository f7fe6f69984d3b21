// Damaged archives: every kind of damage gives "not found" (or the right bytes where the
// damage does not touch them), never a crash, an endless walk or a huge allocation.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gamedata/archive_reader.h"
#include "gamedata/archive_table.h"
#include "support/archive_writer.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

support::ArchiveContents damagedContents() {
    support::ArchiveContents contents;
    contents.files = {
        {"BasicData/Game.dat", Bytes(300, 'g'), true, false},
        {"MapData/Area/A.mps", Bytes(2000, 'a'), false, true},
        {"MapData/Map000.mps", Bytes(120, 'm')},
    };
    return contents;
}

class DamagedArchive : public ::testing::Test {
protected:
    DamagedArchive() {
        good = support::writeArchive(contents, layout);
        LoadError err;
        ArchiveHeader header;
        header.fileTableOffset = layout.fileTableOffset;
        header.directoryTableOffset = layout.directoryTableOffset;
        header.charCodeFormat = contents.charCodeFormat;
        table.emplace(*ArchiveTable::make(layout.table, header, err));
    }

    // Reads every file of the contents through a fresh reader, plainly and pre-loaded; returns
    // how many came back with their right bytes. Anything else must simply be missing.
    int readBack(const Bytes& archive) {
        std::ofstream(folder.path / "Data.zoka", std::ios::binary)
            .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
        kitForgetFolderListings();
        int right = 0;
        for (bool preload : {false, true}) {
            DataArchiveReader reader;
            reader.setExtension("zoka");
            if (preload) reader.preload("Data.zoka");
            for (const auto& file : contents.files) {
                auto stream = reader.open("Data/" + file.path);
                if (!stream) continue;
                Bytes read(static_cast<std::size_t>(stream->size()));
                read.resize(stream->read(read));
                if (read == file.bytes) ++right;
            }
            // Paths that walk through a damaged tree.
            for (const char* path : {"Data/MapData/MapData/MapData/Map000.mps", "Data/MapData/../MapData/Area/A.mps"})
                reader.open(path);
            EXPECT_EQ(reader.openFileCount(), 0);
        }
        return right;
    }

    Bytes withTable(const Bytes& patched) { return support::replaceArchiveTable(contents, good, layout, patched); }

    void patch64(Bytes& t, std::uint64_t at, std::uint64_t value) {
        for (int i = 0; i < 8; ++i) t[static_cast<std::size_t>(at) + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    // A field of the entry of a file, or of a folder's own entry.
    std::uint64_t entryField(const char* path, int field) {
        const auto found = table->findFile(path);
        const std::uint64_t entry = found ? found->entry.entryOffset : table->findDirectory(path).value().ownEntry;
        return layout.fileTableOffset + entry + static_cast<std::uint64_t>(field);
    }
    std::uint64_t directoryField(const char* path, int field) {
        return layout.directoryTableOffset + table->findDirectory(path)->offset + static_cast<std::uint64_t>(field);
    }

    support::ArchiveContents contents = damagedContents();
    support::ArchiveLayout layout;
    Bytes good;
    std::optional<ArchiveTable> table;
    support::TempFolder folder{/*enter=*/true};
};

TEST_F(DamagedArchive, TheUndamagedArchiveReadsWhole) { EXPECT_EQ(readBack(good), 6); }

TEST_F(DamagedArchive, TruncatedAnywhere) {
    for (std::size_t keep : {std::size_t{0}, std::size_t{10}, std::size_t{63}, std::size_t{64},
                             static_cast<std::size_t>(layout.headTableStart) - 1, static_cast<std::size_t>(layout.headTableStart),
                             static_cast<std::size_t>(layout.headTableStart) + 5, good.size() - 1}) {
        SCOPED_TRACE(keep);
        EXPECT_EQ(readBack(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep))), 0);
    }
}

TEST_F(DamagedArchive, LyingHeaderFields) {
    struct Case {
        const char* name;
        std::size_t at;
        std::uint64_t value;
        int bytes;
    };
    const Case cases[] = {
        {"head table size", 4, 0xFFFFFFFF, 4},
        {"data start past the end", 8, 1ull << 62, 8},
        {"head table start past the end", 16, 1ull << 40, 8},
        {"file table offset past the table", 24, 1ull << 40, 8},
        {"directory table offset past the table", 32, ~0ull, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes archive = good;
        for (int i = 0; i < c.bytes; ++i) archive[c.at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.value >> (8 * i));
        EXPECT_EQ(readBack(archive), 0);
    }
}

TEST_F(DamagedArchive, LyingEntries) {
    struct Case {
        const char* name;
        std::uint64_t at;
        std::uint64_t value;
        int expectedRight;   // of 6 reads
    };
    const Case cases[] = {
        {"data offset past the end", entryField("MapData/Map000.mps", 40), 1ull << 50, 4},
        {"size past the end", entryField("MapData/Map000.mps", 48), 1ull << 40, 4},
        {"huge size of an LZ file", entryField("BasicData/Game.dat", 48), 1ull << 60, 4},
        {"LZ size larger than stored", entryField("BasicData/Game.dat", 56), 1ull << 30, 4},
        {"Huffman size larger than stored", entryField("MapData/Area/A.mps", 64), 1ull << 30, 4},
        {"name offset past the table", entryField("MapData/Map000.mps", 0), 1ull << 40, 4},
        // The pre-load walk then lists later entries under MapData and keys one of them wrongly.
        {"entry count beyond the table", directoryField("MapData", 16), ~0ull >> 1, 5},
        {"first entry past the table", directoryField("MapData", 24), ~0ull - 10, 2},
        // A folder whose entry points back at the root, and one that is its own parent.
        {"folder is the root", entryField("MapData", 40), 0, 2},
        {"folder is its own parent", directoryField("MapData/Area", 8), 64, 6},
        {"root has a parent", directoryField("", 8), 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes patched = layout.table;
        patch64(patched, c.at, c.value);
        EXPECT_EQ(readBack(withTable(patched)), c.expectedRight);
    }
}

TEST_F(DamagedArchive, FolderCyclesEndTheWalks) {
    // Every folder entry points at the root's directory: walks down never end on their own.
    Bytes patched = layout.table;
    patch64(patched, entryField("MapData", 40), 0);
    patch64(patched, entryField("BasicData", 40), 0);
    const Bytes archive = withTable(patched);
    EXPECT_LE(readBack(archive), 2);
    ArchiveHeader header;
    header.fileTableOffset = layout.fileTableOffset;
    header.directoryTableOffset = layout.directoryTableOffset;
    LoadError err;
    const auto cyclic = ArchiveTable::make(patched, header, err);
    ASSERT_TRUE(cyclic);
    int files = 0;
    cyclic->forEachFile([&](const ArchiveLocated&) { ++files; });
    EXPECT_LE(files, 3);
}

}  // namespace
