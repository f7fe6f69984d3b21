/*
 * Runs the archive reader against real archive files in a temporary folder, both directly and
 * through the kit's file and search calls. The fixture installs its reader as the kit's stream
 * source, so a path given to the kit is looked up in archives and among plain files. Most tests
 * build the contents, write them out, read them back and compare with the same contents. The
 * stream source and the folder listings outlive a single call: listings are forgotten after
 * changes on disk, and a test that installs another reader puts the fixture's back.
 */
#include "gamedata/archive_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "gamedata/archive_probe.h"
#include "gamedata/archive_settings.h"
#include "gamedata/archive_table.h"
#include "kit/kit_core.h"
#include "kit/kit_state.h"
#include "kit/movie/movie.h"
#include "kit/movie/movie_codec.h"
#include "support/archive_writer.h"
#include "support/held_step.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A missing file gets a text of its own, so a failed comparison tells it apart from a file that
// exists but is empty.
std::string textOf(const std::optional<Bytes>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(missing)");
}

// The seed shifts the sequence, so files with different seeds differ from the first byte on: with
// seed 3, byte 0 is 3 and byte 10 is 313 % 253 = 60.
Bytes pattern(std::size_t size, int seed) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 31 + static_cast<std::size_t>(seed)) % 253);
    return out;
}

// A game's data folder as an archive: nested folders, both codecs, a partial Huffman file,
// a file larger than several Huffman blocks and an empty file.
support::ArchiveContents gameArchive() {
    support::ArchiveContents contents;
    contents.huffmanKB = 1;
    // The two flags after the bytes choose LZ and Huffman. With huffmanKB 1, CommonEvent.dat has
    // 1024 bytes coded at each end and the 2952 between them stored plainly.
    contents.files = {
        {"BasicData/Game.dat", bytesOf("game settings"), true, false},
        {"BasicData/CommonEvent.dat", pattern(5000, 1), false, true},   // partial Huffman
        {"MapData/Area/A.mps", pattern(3000, 2), true, true},
        {"MapData/Map000.mps", pattern(120, 3)},
        {"Picture/Title.png", pattern(70000, 4), false, true},
        {"Picture/Empty.png", {}},
    };
    contents.emptyFolders = {"Sound"};
    return contents;
}

// Gives each test a fresh folder and reader. The folder is also entered, which is why the tests
// can use relative paths such as "Data.zoka".
class ArchiveReader : public ::testing::Test {
protected:
    void SetUp() override {
        reader.setExtension("zoka");
        kitSetFileStreams(&reader);
    }
    // The kit was given the address of a member, so it must let go of it before the fixture is
    // destroyed.
    void TearDown() override { kitSetFileStreams(nullptr); }

    // Inside the fixture the plain name means this method, which writes a file;
    // support::writeArchive has to be qualified and returns the bytes instead.
    void writeArchive(const std::string& relative, const support::ArchiveContents& contents) {
        fs::create_directories((folder.path / relative).parent_path());
        support::writeArchiveFile(folder.path / relative, contents);
        // The kit keeps folder listings between calls; without this it could go on looking in a
        // listing made before the file existed.
        kitForgetFolderListings();
    }
    void writeBytes(const std::string& relative, const Bytes& bytes) {
        fs::create_directories((folder.path / relative).parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any test opens the file.
        std::ofstream(folder.path / relative, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        kitForgetFolderListings();
    }
    // A failed ASSERT in here leaves only this helper, not the calling test, which goes on with
    // its next line.
    void expectGameFiles(const support::ArchiveContents& contents, const std::string& dataFolder) {
        for (const auto& file : contents.files) {
            SCOPED_TRACE(file.path);
            const auto read = kitReadWholeFile(dataFolder + "/" + file.path);
            ASSERT_TRUE(read);
            EXPECT_EQ(*read, file.bytes);
        }
    }

    // Members are destroyed in reverse order, so the reader goes first, while the folder with its
    // archives still exists.
    support::TempFolder folder{/*enter=*/true};
    DataArchiveReader reader;
};

TEST_F(ArchiveReader, ReadsEveryFileWithEveryKeyKindFromFileAndFromMemory) {
    // An absent keyString means the default key on both sides. With noKey the archive is written
    // without a key, and the reader has to notice that by itself, as it is told nothing.
    struct Case {
        const char* name;
        std::optional<std::string> keyString;
        bool noKey;
        bool tableUncompressed;
    };
    const Case cases[] = {
        {"default key string", std::nullopt, false, false},
        {"own key string", "a key of this game", false, false},
        {"short key string", "ab", false, true},
        {"no key", std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        for (bool preload : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (preload ? ", pre-loaded" : ", from file"));
            support::ArchiveContents contents = gameArchive();
            contents.keyString = c.keyString;
            contents.noKey = c.noKey;
            contents.tableUncompressed = c.tableUncompressed;
            writeArchive("Data.zoka", contents);
            // Each round rewrites the same file name; closing first makes the reader open the new
            // file instead of using the archive it already has open.
            reader.closeAll();
            reader.setKeyString(c.keyString);
            if (preload) {
                ASSERT_EQ(reader.preload("Data.zoka"), 0);
            }
            EXPECT_EQ(reader.isPreloaded("Data.zoka"), preload);
            expectGameFiles(contents, "Data");
            // Backslashes and other letter case must lead to the same entry as the path the
            // archive was written with.
            EXPECT_EQ(textOf(kitReadWholeFile("data\\basicdata\\GAME.DAT")), "game settings");
            // Reading a whole file must give back both the kit's handle and the reader's slot.
            EXPECT_EQ(kitCountOpenFiles(), 0);
            EXPECT_EQ(reader.openFileCount(), 0);
            // Ends the pre-load made in this round, so that the next round can start without a
            // memory image.
            if (preload) reader.release("Data.zoka");
        }
    }
}

TEST_F(ArchiveReader, AWrongKeyStringFindsNothingUntilTheRightOneIsSet) {
    for (bool tableUncompressed : {false, true}) {
        SCOPED_TRACE(tableUncompressed ? "table stored plainly" : "table compressed");
        support::ArchiveContents contents = gameArchive();
        contents.keyString = "right";
        // A plainly stored table un-XORed with the wrong key still has its tables in bounds,
        // so the archive opens with a garbage table: the right key must replace it.
        contents.tableUncompressed = tableUncompressed;
        writeArchive("Data.zoka", contents);
        reader.closeAll();
        reader.setKeyString("wrong");
        EXPECT_FALSE(kitReadWholeFile("Data/BasicData/Game.dat"));
        EXPECT_EQ(reader.openFileCount(), 0);
        // There is no closeAll between the two keys: setting the key string must by itself make
        // the reader drop what it concluded with the wrong one.
        reader.setKeyString("right");
        expectGameFiles(contents, "Data");
    }
}

TEST_F(ArchiveReader, NamesInSeveralEncodings) {
    for (std::uint32_t format : {932u, 936u, 65001u, 1200u, 1201u, 32766u}) {
        SCOPED_TRACE(format);
        support::ArchiveContents contents;
        contents.charCodeFormat = format;
        // Paths reach the kit in UTF-8 whatever the archive uses, so the reader has to convert
        // them to the encoding named in the header before it compares.
        contents.files = {{"マップ/村の地図.mps", bytesOf("village"), true, false}};
        if (format == 936) contents.files = {{"地图/村庄.mps", bytesOf("village"), true, false}};
        writeArchive("Data.zoka", contents);
        reader.closeAll();
        EXPECT_EQ(textOf(kitReadWholeFile("Data/" + contents.files[0].path)), "village");
    }
}

// Once start-up looks for movies, an archive whose table names one, in whatever encoding and
// letter case, has the kit open the movie module ahead; the other names leave it looking. (The
// module loads once a process, so one archive of wide names stands for the rest here; the
// player's test packs the sample game in the default encoding.)
TEST_F(ArchiveReader, AnArchiveThatHoldsAMovieHasTheMovieModuleOpenedAhead) {
    // A folder that does not exist holds no movie, so the kit is still looking afterwards and only
    // the archives below can end that.
    kitPrepareMoviesFor((folder.path / "no such data folder").string());
    ASSERT_TRUE(kitLooksForMovies());
    support::ArchiveContents contents;
    // Neither name counts as a movie: "ogv" is the stem of one and stands before the last
    // extension in the other.
    contents.files = {{"BasicData/Game.dat", bytesOf("game settings")}, {"Movie/ogv.txt", bytesOf("notes")},
                      {"Movie/intro.ogv.bak", bytesOf("old")}};
    writeArchive("Data.zoka", contents);
    EXPECT_EQ(textOf(kitReadWholeFile("Data/BasicData/Game.dat")), "game settings");
    EXPECT_TRUE(kitLooksForMovies());
    contents.charCodeFormat = 1200;
    contents.files.push_back({"Movie/オープニング.OgV", bytesOf("not read")});
    // The open archive has the old table in memory; it must be closed so that the next read goes
    // through the new table.
    reader.closeAll();
    writeArchive("Data.zoka", contents);
    // Reading an unrelated file is enough, since opening the archive brings in its table; the
    // movie's own data is not touched.
    EXPECT_EQ(textOf(kitReadWholeFile("Data/BasicData/Game.dat")), "game settings");
    EXPECT_FALSE(kitLooksForMovies());
    kitFinishMoviePreparation();
}

TEST_F(ArchiveReader, LookupPriorityBetweenArchiveAndPlainFiles) {
    support::ArchiveContents contents;
    contents.files = {{"BasicData/Game.dat", bytesOf("archived")}};
    writeArchive("Data.zoka", contents);
    writeBytes("Data/BasicData/Game.dat", bytesOf("plain"));
    writeBytes("Data/BasicData/Only.dat", bytesOf("only on disk"));
    EXPECT_EQ(textOf(kitReadWholeFile("Data/BasicData/Game.dat")), "archived");
    EXPECT_EQ(textOf(kitReadWholeFile("Data/BasicData/Only.dat")), "only on disk");
    // Priority 1 puts plain files first, while the default puts the archive first. Either way the
    // other place is tried when the first has no such file.
    reader.setPriority(1);
    EXPECT_EQ(textOf(kitReadWholeFile("Data/BasicData/Game.dat")), "plain");
    fs::remove(folder.path / "Data/BasicData/Game.dat");
    // Without this the kit could still take the removed file from its old listing and miss the
    // fallback to the archive.
    kitForgetFolderListings();
    EXPECT_EQ(textOf(kitReadWholeFile("Data/BasicData/Game.dat")), "archived");
}

TEST_F(ArchiveReader, TheShortestPrefixWithAnArchiveWins) {
    // For G/Data/BasicData/Game.dat the prefix G is tried before G/Data. The outer archive
    // therefore has to hold the rest of the path from Data on, the inner one only from BasicData.
    support::ArchiveContents outer, inner;
    outer.files = {{"Data/BasicData/Game.dat", bytesOf("from G")}};
    inner.files = {{"BasicData/Game.dat", bytesOf("from Data")}};
    writeArchive("G/Data.zoka", inner);
    EXPECT_EQ(textOf(kitReadWholeFile("G/Data/BasicData/Game.dat")), "from Data");
    // Written in other letter case than the folder G, so the archive's name must be matched
    // without regard to case as well.
    writeArchive("g.ZOKA", outer);
    DataArchiveReader fresh;   // without the first archive in its last-hit cache
    fresh.setExtension("zoka");
    kitSetFileStreams(&fresh);
    EXPECT_EQ(textOf(kitReadWholeFile((folder.path / "G/Data/BasicData/Game.dat").string())), "from G");
    // The kit must be switched back before the local reader goes out of scope, or it would keep a
    // pointer to a destroyed object.
    kitSetFileStreams(&reader);
}

TEST_F(ArchiveReader, ReadsAndSeeksClampToTheFile) {
    support::ArchiveContents contents;
    // Both files hold the same 120 bytes, so the first one's contents can check the plain and the
    // packed read alike.
    contents.files = {{"Plain.bin", pattern(120, 5)}, {"Packed.bin", pattern(120, 5), true, true}};
    writeArchive("Data.zoka", contents);
    for (const char* name : {"Data/Plain.bin", "Data/Packed.bin"}) {
        SCOPED_TRACE(name);
        auto stream = reader.open(name);
        ASSERT_TRUE(stream);
        EXPECT_TRUE(isArchiveStream(*stream));
        Bytes buffer(100);
        ASSERT_TRUE(stream->seek(90));
        // Only 120 - 90 = 30 bytes are left for a buffer of 100: the read is short, and the next
        // one returns 0.
        EXPECT_EQ(stream->read(buffer), 30u);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 30), Bytes(contents.files[0].bytes.begin() + 90, contents.files[0].bytes.end()));
        EXPECT_EQ(stream->read(buffer), 0u);
        // The target is clamped rather than refused: -5 becomes 0, and 130 becomes the file's size
        // of 120.
        stream->seek(-5);
        EXPECT_EQ(stream->tell(), 0);
        stream->seek(130);
        EXPECT_EQ(stream->tell(), 120);
    }
    // Through the kit: end-of-file is set by the read that finds nothing left, not by the one
    // that reaches the end, and a seek clears it.
    const int file = kitOpenFile("Data/Packed.bin");
    ASSERT_GT(file, 0);
    Bytes buffer(100);
    ASSERT_EQ(kitSeekFile(file, 90, 0), 0);
    EXPECT_EQ(kitReadFile(buffer.data(), 100, file), 30);
    EXPECT_EQ(kitEndOfFile(file), 0);
    EXPECT_EQ(kitReadFile(buffer.data(), 100, file), 0);
    EXPECT_EQ(kitEndOfFile(file), 1);
    EXPECT_EQ(kitSeekFile(file, -5, 0), 0);
    EXPECT_EQ(kitTellFile(file), 0);
    EXPECT_EQ(kitEndOfFile(file), 0);
    // The last argument is the origin: 0 is the start, 1 the current position and 2 the end. Ten
    // past the end clamps back to 120.
    EXPECT_EQ(kitSeekFile(file, 10, 2), 0);
    EXPECT_EQ(kitTellFile(file), 120);
    // Offsets that overflow clamp like any other.
    EXPECT_EQ(kitSeekFile(file, std::numeric_limits<std::int64_t>::max(), 2), 0);
    EXPECT_EQ(kitTellFile(file), 120);
    EXPECT_EQ(kitSeekFile(file, std::numeric_limits<std::int64_t>::min(), 1), 0);
    EXPECT_EQ(kitTellFile(file), 0);
    kitCloseFile(file);
    writeBytes("Data/Loose.bin", bytesOf("x"));
    // The reader also opens plain files, and isArchiveStream is how a caller tells the two kinds
    // apart.
    auto plain = reader.open("Data/Loose.bin");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(isArchiveStream(*plain));
}

TEST_F(ArchiveReader, FailedOpensLeaveTheReaderFreeForTheNextCaller) {
    support::ArchiveContents contents;
    contents.files = {{"BasicData/Game.dat", bytesOf("archived")}};
    writeArchive("Data.zoka", contents);
    Bytes damaged = support::writeArchive(contents);
    // Three bytes cut from the end leave the start of the archive whole, so the damage is met only
    // while it is being opened.
    damaged.resize(damaged.size() - 3);
    writeBytes("Broken/Damaged.zoka", damaged);
    writeBytes("Broken/Damaged/x.dat", bytesOf("plain"));
    // These fail at different points: a name missing from a good archive, no archive at all, a
    // damaged archive with no plain file either, a path that ends at the folder, and an empty
    // path.
    for (const char* path : {"Data/BasicData/Missing.dat", "Missing/x.dat", "Broken/Damaged/y.dat", "Data/", ""}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(reader.open(path));
        EXPECT_EQ(reader.openFileCount(), 0);
    }
    // Another thread gets the lock: no failure above kept it.
    auto other = std::async(std::launch::async, [&] { return textOf(kitReadWholeFile("Data/BasicData/Game.dat")); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(other.get(), "archived");
    // An archive that cannot be opened must not hide the plain files in the folder of the same
    // name.
    EXPECT_EQ(textOf(kitReadWholeFile("Broken/Damaged/x.dat")), "plain");
}

// A thread below the game's priority (a movie's, a loader) may be held up by the machine in any
// slow step of an open; the game's thread's opens, searches and pre-loads meanwhile go on, from
// the same archive too, and every thread reads the same bytes.
TEST_F(ArchiveReader, ASlowOpenHoldsUpNoOtherCall) {
    support::ArchiveContents contents;
    contents.keyString = "key";
    contents.files = {
        {"BasicData/Game.dat", bytesOf("game settings"), true, false},
        {"Movie/Intro.ogv", pattern(300000, 7), true, true},
        {"Picture/Title.png", pattern(20000, 8), false, true},
        {"Sound/Theme.ogg", pattern(40000, 9)},
    };
    writeArchive("Data.zoka", contents);
    writeBytes("Save/Plain.dat", bytesOf("plain"));
    const auto bytesOfFile = [&](std::string_view inside) {
        for (const auto& file : contents.files)
            if (file.path == inside) return file.bytes;
        return Bytes{};
    };
    // Covers the ways the game's thread meets the reader: a packed file, a plainly stored one, a
    // loose file outside the archive, and a search inside it.
    const auto gameCalls = [&] {
        EXPECT_EQ(textOf(kitReadWholeFile("Data/BasicData/Game.dat")), "game settings");
        EXPECT_EQ(kitReadWholeFile("Data/Sound/Theme.ogg"), bytesOfFile("Sound/Theme.ogg"));
        EXPECT_EQ(textOf(kitReadWholeFile("Save/Plain.dat")), "plain");
        KitFindData found;
        const int search = kitFindFirstFile("Data/Picture/*.png", &found);
        EXPECT_NE(search, -1);
        EXPECT_EQ(found.name, "Title.png");
        kitFindClose(search);
    };
    struct Case {
        const char* name;
        ArchiveSlowStep step;
        bool preloadFirst;      // the archive is open before the slow thread starts
        bool slowPreloads;      // the slow thread pre-loads rather than reading the movie
        bool gamePreloads;      // the game's thread pre-loads while the slow thread is held
    };
    const Case cases[] = {
        {"decoding a large file", ArchiveSlowStep::entry, false, false, false},
        {"decoding from the file while a pre-load gives the archive its image", ArchiveSlowStep::entry, false, false, true},
        {"decoding from the image", ArchiveSlowStep::entry, true, false, false},
        {"reading the archive's table", ArchiveSlowStep::table, false, false, false},
        {"reading the table of an archive pre-loaded meanwhile", ArchiveSlowStep::table, false, false, true},
        {"reading a memory image", ArchiveSlowStep::image, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must start with the archive closed, or the held step of reading the table
        // would not be reached.
        reader.closeAll();
        reader.setKeyString("key");
        if (c.preloadFirst) {
            ASSERT_EQ(reader.preload("Data.zoka"), 0);
        }
        // Both results live outside the block because the slow thread writes them and they are
        // checked after the held step has gone. The 1 is a value that a successful pre-load does
        // not leave behind.
        std::optional<Bytes> slowRead;
        int slowPreload = 1;
        {
            support::HeldStep held(c.step);
            // Returns once the slow call is stopped inside the chosen step; if the step were not
            // reached, the rest of the case would prove nothing.
            ASSERT_TRUE(held.runUntilHeld([&] {
                if (c.slowPreloads) slowPreload = reader.preload("Data.zoka");
                else slowRead = kitReadWholeFile("Data/Movie/Intro.ogv");
            }));
            // The game's calls run on a thread of their own only so that a reader that made them
            // wait fails here instead of hanging the test.
            auto game = std::async(std::launch::async, [&] {
                if (c.gamePreloads) {
                    EXPECT_EQ(reader.preload("Data.zoka"), 0);
                }
                gameCalls();
            });
            const bool finished = game.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
            // Taken before letting go, since afterwards it could no longer show that the game's
            // calls finished during the slow step.
            const bool stillHeld = held.held();
            // Must come before the assertion: a failed ASSERT returns, and the future's destructor
            // then waits for a game thread that may itself be waiting for the held step.
            held.letGo();
            ASSERT_TRUE(finished) << "the game's calls waited for the slow step";
            game.get();
            EXPECT_TRUE(stillHeld) << "the game's calls finished while the slow step went on";
        }
        if (c.slowPreloads) EXPECT_EQ(slowPreload, 0);
        else EXPECT_EQ(slowRead, bytesOfFile("Movie/Intro.ogv"));
        EXPECT_EQ(reader.openArchiveCount(), 1) << "an archive opened twice at once is kept once";
        // One pre-load by either thread is enough, even when the other thread had already begun to
        // open the archive from its file.
        EXPECT_EQ(reader.isPreloaded("Data.zoka"), c.preloadFirst || c.slowPreloads || c.gamePreloads);
        expectGameFiles(contents, "Data");
        EXPECT_EQ(reader.openFileCount(), 0);
        // Balances the pre-loads of the case, one release for each; a case without any skips the
        // loop.
        for (int i = (c.preloadFirst ? 1 : 0) + (c.slowPreloads ? 1 : 0) + (c.gamePreloads ? 1 : 0); i > 0; --i)
            reader.release("Data.zoka");
    }
}

TEST_F(ArchiveReader, AFileOpenBeforeThePreloadKeepsReadingRight) {
    support::ArchiveContents contents;
    contents.keyString = "key";
    // Stored without either codec and read in two parts of 1000 and 49000 bytes, so the pre-load
    // falls in the middle of reading it.
    contents.files = {{"Sound/Theme.ogg", pattern(50000, 6)}};
    writeArchive("Data.zoka", contents);
    reader.setKeyString("key");
    auto stream = reader.open("Data/Sound/Theme.ogg");
    ASSERT_TRUE(stream);
    Bytes first(1000);
    ASSERT_EQ(stream->read(first), first.size());
    // The memory image is un-XORed; the open file keeps un-XORing what it reads itself.
    ASSERT_EQ(reader.preload("Data.zoka"), 0);
    Bytes rest(49000);
    // The stream must go on from position 1000 with the right key bytes; a restart or a second XOR
    // would spoil the joined result.
    ASSERT_EQ(stream->read(rest), rest.size());
    first.insert(first.end(), rest.begin(), rest.end());
    EXPECT_EQ(first, contents.files[0].bytes);
    stream.reset();
    expectGameFiles(contents, "Data");
    reader.release("Data.zoka");
}

TEST_F(ArchiveReader, FoldersDeeperThanTheWalksReachAreNotEntered) {
    support::ArchiveContents contents;
    std::string path;
    // Each round goes one folder deeper, so round 3 has the path "F/F/F/". The file at depth 100
    // is added first and becomes files[0]; the one 20 levels past the limit becomes files[1].
    for (int depth = 1; depth <= kMaxArchiveDepth + 20; ++depth) {
        path += "F/";
        if (depth == 100) contents.files.push_back({path + "reachable.txt", bytesOf("reachable")});
    }
    contents.files.push_back({path + "too-deep.txt", bytesOf("too deep")});
    writeArchive("Data.zoka", contents);
    for (bool preload : {false, true}) {
        SCOPED_TRACE(preload ? "pre-loaded" : "from file");
        reader.closeAll();
        if (preload) {
            ASSERT_EQ(reader.preload("Data.zoka"), 0);
        }
        EXPECT_EQ(textOf(kitReadWholeFile("Data/" + contents.files[0].path)), "reachable");
        // The deep file is in the archive but lies beyond the walk, so it counts as missing, while
        // the rest of the archive stays usable.
        EXPECT_FALSE(kitReadWholeFile("Data/" + contents.files[1].path));
        if (preload) reader.release("Data.zoka");
    }
}

TEST_F(ArchiveReader, TheOpenFileTableHoldsAtMost32768Files) {
    support::ArchiveContents contents;
    contents.files = {{"a.txt", bytesOf("a")}};
    writeArchive("Data.zoka", contents);
    kitEnableLog(1);
    // Cleared so that the refused open below accounts for the single message expected in the log.
    kitState().log.clear();
    // The streams must be kept, because a slot is freed as soon as its stream is destroyed.
    std::vector<std::unique_ptr<KitFileStream>> open;
    for (int i = 0; i < kMaxOpenArchiveFiles; ++i) {
        open.push_back(reader.open("Data/a.txt"));
        ASSERT_TRUE(open.back()) << i;
    }
    EXPECT_FALSE(reader.open("Data/a.txt"));
    ASSERT_EQ(kitState().log.size(), 1u);
    EXPECT_EQ(kitState().log[0], "同時に開けるファイルの数が限界を超えました\n");
    // Destroying one stream frees one slot, which is enough for the next open to succeed.
    open.pop_back();
    EXPECT_TRUE(reader.open("Data/a.txt"));
    kitEnableLog(0);
}

TEST_F(ArchiveReader, PreloadAndReleaseCloseTheArchive) {
    writeArchive("Data.zoka", gameArchive());
    EXPECT_EQ(reader.preload("Data.zoka"), 0);
    EXPECT_EQ(reader.preload("Missing.zoka"), -1);
    expectGameFiles(gameArchive(), "Data");
    auto held = reader.open("Data/Picture/Title.png");
    // Release reports success even though the archive has to stay for the open stream; the
    // pre-load is given up, the archive is not closed.
    EXPECT_EQ(reader.release("Data.zoka"), 0);
    EXPECT_EQ(reader.openArchiveCount(), 1);   // the open file still holds it
    held.reset();
    // With no file open any more, a further release closes the archive although no pre-load is
    // left to end.
    reader.release("Data.zoka");
    EXPECT_EQ(reader.openArchiveCount(), 0);
    // An archive first opened on demand gets its memory image when pre-loaded.
    ASSERT_TRUE(kitReadWholeFile("Data/BasicData/Game.dat"));
    EXPECT_FALSE(reader.isPreloaded("Data.zoka"));
    EXPECT_EQ(reader.preload("Data.zoka"), 0);
    EXPECT_TRUE(reader.isPreloaded("Data.zoka"));
    expectGameFiles(gameArchive(), "Data");
}

TEST_F(ArchiveReader, KeyStringsAreCutTo63Bytes) {
    const std::string longKey(70, 'k');
    support::ArchiveContents contents = gameArchive();
    // The archive is written with the first 63 of the 70 letters, while the reader gets all 70;
    // they agree only if the reader cuts the key in the same place.
    contents.keyString = longKey.substr(0, 63);
    writeArchive("Data.zoka", contents);
    reader.setKeyString(longKey);
    expectGameFiles(contents, "Data");
}

TEST_F(ArchiveReader, FindsWithTheArchivesWildcardRules) {
    support::ArchiveContents contents;
    contents.files = {{"Picture/Title.png", bytesOf("t")}, {"Picture/A.B.png", bytesOf("ab")},
                  {"Picture/face.PNG", bytesOf("f")}, {"Picture/Sub/x.png", bytesOf("x")}};
    writeArchive("Data.zoka", contents);
    // Collects the names in the order the search returns them and marks folders with a slash. The
    // first name comes from opening the search, hence the do loop, and the close at the end
    // matters because an open search holds the archive.
    const auto list = [](const std::string& pattern) {
        std::vector<std::string> names;
        KitFindData found;
        const int search = kitFindFirstFile(pattern, &found);
        if (search < 0) return names;
        do names.push_back(found.name + (found.isFolder ? "/" : ""));
        while (kitFindNextFile(search, &found) == 0);
        kitFindClose(search);
        return names;
    };
    // "A.B.png" is left out: the star does not reach past the first dot to find ".png" at the
    // second. Letter case is ignored, so "face.PNG" is in.
    EXPECT_EQ(list("Data/Picture/*.png"), (std::vector<std::string>{"Title.png", "face.PNG"}));
    EXPECT_EQ(list("Data/Picture/*"),
              (std::vector<std::string>{"Title.png", "A.B.png", "face.PNG", "Sub/", "./", "../"}));
    // The archive's root has no parent inside the archive, so it lists "./" but no "../".
    EXPECT_EQ(list("Data/*"), (std::vector<std::string>{"Picture/", "./"}));
    EXPECT_EQ(list("data/picture/?ITLE.*"), (std::vector<std::string>{"Title.png"}));
    EXPECT_EQ(list("Data/Picture/sub/*.png"), (std::vector<std::string>{"x.png"}));
    EXPECT_TRUE(list("Data/Nothing/*").empty());
    EXPECT_EQ(reader.openFileCount(), 0);
    reader.release("Data.zoka");
    EXPECT_EQ(reader.openArchiveCount(), 0);   // no search holds it any more
}

TEST_F(ArchiveReader, TheProgramWideReaderFollowsItsSettings) {
    support::ArchiveContents contents;
    contents.keyString = "key";
    contents.files = {{"BasicData/Game.dat", bytesOf("archived")}};
    writeArchive("Data.pak", contents);
    // Takes the fixture's reader out, so that what is read below can come only from the
    // program-wide one.
    kitSetFileStreams(nullptr);
    setUseArchive(1);
    setArchiveExtension("pak");
    setArchiveKeyString("key");
    setArchivePriority(0);
    EXPECT_EQ(textOf(kitReadWholeFile("Data/BasicData/Game.dat")), "archived");
    const auto preloaded = preloadDataArchives("Data.pak", "Data", "pak", archivePreloadBudget(1ull << 30));
    EXPECT_EQ(preloaded, (std::vector<std::string>{"Data.pak"}));
    EXPECT_TRUE(dataArchiveReader().isPreloaded("Data.pak"));
    releasePreloadedArchives(preloaded);
    EXPECT_FALSE(dataArchiveReader().isPreloaded("Data.pak"));
    setUseArchive(0);
    // There is no plain copy on disk, so once archives are switched off the file cannot be found.
    EXPECT_FALSE(kitReadWholeFile("Data/BasicData/Game.dat"));
    // These settings belong to the process, not to the fixture; left as they are, they would reach
    // the tests that run later.
    setArchiveExtension("");
    setArchiveKeyString(std::nullopt);
    closeAllArchives();
    kitSetFileStreams(&reader);
}

TEST_F(ArchiveReader, PreloadsArchivesInsideTheDataFolderWithinTheBudget) {
    support::ArchiveContents contents;
    contents.files = {{"x.txt", Bytes(3000, 'x')}};
    writeArchive("Data/One.zoka", contents);
    writeArchive("Data/Two.zoka", contents);
    const auto size = static_cast<std::uint64_t>(fs::file_size(folder.path / "Data/One.zoka"));
    setArchiveExtension("zoka");
    // Room for one: the second no longer fits once the first is taken from the budget.
    const auto loaded = preloadDataArchives("Data.zoka", "Data", "zoka", size * 2);
    EXPECT_EQ(loaded, (std::vector<std::string>{"Data/One.zoka"}));
    releasePreloadedArchives(loaded);
    // The single archive beside the data folder, holding a file larger than the budget: it is
    // not pre-loaded and its files are read from the archive file.
    support::ArchiveContents large;
    large.files = {{"Movie/Opening.ogv", pattern(300000, 7)}, {"Movie/Packed.ogv", pattern(300000, 8), true, true}};
    writeArchive("Data.zoka", large);
    // The program-wide reader must use the default key here, as this archive is written without a
    // key string of its own.
    dataArchiveReader().setKeyString(std::nullopt);
    kitSetFileStreams(&dataArchiveReader());
    // The plainly stored movie alone takes 300000 bytes, three times the budget. The result is an
    // empty list rather than an error.
    EXPECT_TRUE(preloadDataArchives("Data.zoka", "Data", "zoka", 100000).empty());
    EXPECT_FALSE(dataArchiveReader().isPreloaded("Data.zoka"));
    expectGameFiles(large, "Data");
    kitSetFileStreams(&reader);
    // The budget is six tenths of the argument, up to a ceiling of 3000 * 1024 * 1024 bytes, which
    // the second call reaches.
    EXPECT_EQ(archivePreloadBudget(1000), 600u);
    EXPECT_EQ(archivePreloadBudget(1ull << 40), 3145728000u);
    setArchiveExtension("");
    closeAllArchives();
}

TEST(SingleDataArchivePath, ReplacesOnlyTheClosingSeparator) {
    // The closing slash gives way to a dot and the extension, while slashes further inside stay. A
    // data folder with an absolute path is used alone, without the base folder in front.
    EXPECT_EQ(singleDataArchivePath("/game/", "Data/", "zoka"), "/game/Data.zoka");
    EXPECT_EQ(singleDataArchivePath("/game/", "Sub/Data/", "zoka"), "/game/Sub/Data.zoka");
    EXPECT_EQ(singleDataArchivePath("/game/", "/home/me/My Game/", "zoka"), "/home/me/My Game.zoka");
}

TEST_F(ArchiveReader, TheProbeNeedsAWholeHeader) {
    writeArchive("Data.zoka", gameArchive());
    const auto probe = probeArchiveHeader("data.ZOKA");
    EXPECT_TRUE(probe.opened);
    ASSERT_TRUE(probe.header);
    EXPECT_TRUE(probe.header->isReadable());
    Bytes shortFile = support::writeArchive(gameArchive());
    // 40 bytes are fewer than the 64 of a header: the probe reports the file as opened but gives
    // no header, which sets it apart from a missing file.
    shortFile.resize(40);
    writeBytes("Short.zoka", shortFile);
    EXPECT_TRUE(probeArchiveHeader("Short.zoka").opened);
    EXPECT_FALSE(probeArchiveHeader("Short.zoka").header);
    EXPECT_FALSE(probeArchiveHeader("Missing.zoka").opened);
    // A folder can bear an archive's name; the probe must not report it as an opened archive.
    fs::create_directories(folder.path / "Folder.zoka");
    kitForgetFolderListings();
    EXPECT_FALSE(probeArchiveHeader("Folder.zoka").opened);
}

}  // namespace
