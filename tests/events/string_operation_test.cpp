// The string operation on a live variable store: the seventeen operations as one table, the
// number targets, the file operations in a temporary game folder and the query keywords.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/error_report.h"
#include "base/text_bound.h"
#include "text/text_report.h"
#include "variables/picture_watch.h"
#include "events/common_event_names.h"
#include "gamedata/archive_reader.h"
#include "gamedata/game_settings.h"
#include "interpreter_fixture.h"
#include "kit/files.h"
#include "kit/platform.h"
#include "support/archive_writer.h"
#include "support/counting_file_streams.h"
#include "support/sound_writer.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kCode = 122;
constexpr VariableId kTarget = 3000001;
constexpr VariableId kSource = 3000002;

enum Op : std::int32_t {
    Assign = 0x000, Append = 0x100, FirstLine = 0x200, CutFirstLine = 0x300, CutFirstChar = 0x400,
    LoadFile = 0x500, SaveFile = 0x600, ListFolder = 0x700, RemoveAll = 0x800, ReplaceAll = 0x900,
    TextBefore = 0xA00, TextAfter = 0xB00, Base64 = 0xE00, AssignPlain = 0x40000, CutLastChar = 0x40100,
};

class StringOperation : public InterpreterGame {
protected:
    std::string text(VariableId id) { return in.readString(id); }
    void setText(VariableId id, const std::string& value) { in.writeString(id, value); }

    // Runs one StringOperation line; kind 0 takes strings[0] as the literal source.
    bool run(std::vector<std::int32_t> arguments, std::vector<std::string> strings = {}) {
        EventCommand line;
        line.arguments = std::move(arguments);
        line.arguments.insert(line.arguments.begin(), kCode);
        line.strings = std::move(strings);
        in.runOwnCommands(std::vector<EventCommand>{line, EventCommand{}});
        in.currentCommandIndex = 0;
        return in.cmdStringOperation();
    }
    bool literal(std::int32_t op, const std::string& source, VariableId target = kTarget, std::int32_t option = 0) {
        return run({target, op, 0, option}, {source});
    }

    EventInterpreter in;
};

TEST_F(StringOperation, OperationsTable) {
    const std::string colour = "\x01\x03\x05" "a";     // a stored sequence holding an "a"
    const std::string backslash = "\x01\x02\x01";
    struct Case {
        const char* name;
        std::int32_t op;
        std::string old;
        std::int32_t kind;      // 0 literal, 1 the string variable kSource
        std::string source;
        std::string replacement;
        std::string target;     // expected
        std::string rest;       // expected text of kSource afterwards (kind 1)
    };
    const Case cases[] = {
        {"assign", Assign, "old", 0, "abc", "", "abc", ""},
        {"append", Append, "ab", 0, "cd", "", "abcd", ""},
        {"first line of CR LF lines", FirstLine, "", 1, "one\r\ntwo", "", "one", "one\r\ntwo"},
        {"cut first line", CutFirstLine, "", 1, "one\r\ntwo\nthree", "", "one", "two\nthree"},
        {"cut first line without a line feed", CutFirstLine, "", 1, "all", "", "all", ""},
        {"cut first character", CutFirstChar, "", 1, "\xE3\x81\x82xy", "", "\xE3\x81\x82", "xy"},
        {"a control sequence is one character", CutFirstChar, "", 1, backslash + "z", "", backslash, "z"},
        {"a cut sequence advances", CutFirstChar, "", 1, "\x01\x09", "", "\x01\x09", ""},
        {"cut last character", CutLastChar, "", 1, "ab\xE3\x81\x82", "", "\xE3\x81\x82", "ab"},
        {"cut last of a lone 0x01", CutLastChar, "", 1, "\x01", "", "\x01", ""},
        {"remove all, joined ones too", RemoveAll, "aabb", 0, "ab", "", "", ""},
        {"remove skips sequences", RemoveAll, colour + "a", 0, "a", "", colour, ""},
        {"remove with an empty needle", RemoveAll, "abc", 0, "", "", "abc", ""},
        {"replace all, replacement holds the needle", ReplaceAll, "a-a", 0, "a", "aa", "aa-aa", ""},
        {"replace all with an empty needle", ReplaceAll, "abc", 0, "", "x", "abc", ""},
        {"replace skips sequences", ReplaceAll, colour + "a", 0, "a", "b", colour + "b", ""},
        {"text before", TextBefore, "key=value", 0, "=", "", "key", ""},
        {"text after", TextAfter, "key=value", 0, "=", "", "value", ""},
        {"text after a CR LF needle", TextAfter, "a\nb", 1, "\r\n", "", "b", "\r\n"},
        {"not found", TextAfter, "key", 0, "=", "", "<<NotFound>>", ""},
        {"empty needle is never found", TextBefore, "key", 0, "", "", "<<NotFound>>", ""},
        {"assign plain", AssignPlain, "", 1, colour + "x", "", "x", colour + "x"},
        {"unassigned value acts as assign", 0xC00, "old", 0, "new", "", "new", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setText(kTarget, c.old);
        setText(kSource, c.source);
        if (c.kind == 0)
            EXPECT_TRUE(run({kTarget, c.op, 0}, {c.source, c.replacement}));
        else
            EXPECT_TRUE(run({kTarget, c.op | 1, kSource}, {"", c.replacement}));
        EXPECT_EQ(text(kTarget), c.target);
        if (c.kind == 1) {
            EXPECT_EQ(text(kSource), c.rest);
        }
    }
}

TEST_F(StringOperation, NumberTargetsReadTheLeadingNumberAndSaturate) {
    const struct {
        const char* source;
        std::int32_t value;
    } cases[] = {{"42abc", 42}, {"abc", 0}, {" -7", -7}, {"12345678901234567890", INT32_MAX}, {"-99999999999999999999", INT32_MIN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_TRUE(literal(Assign, c.source, var(5)));
        EXPECT_EQ(variable(5), c.value);
    }
}

TEST_F(StringOperation, IndirectSourceAndTargetAndTheLiteralExpandedTwice) {
    variable(3) = 7;
    variable(4) = kTarget;
    setText(kSource, "from two");
    variable(6) = kSource;
    EXPECT_TRUE(run({var(4), 0x10 | 2, var(6)}));
    EXPECT_EQ(text(kTarget), "from two");
    // The second expansion replaces the code that the first took out of string variable 3.
    setText(3000003, "\\v[3]");
    EXPECT_TRUE(literal(Assign, "v=\\s[3]"));
    EXPECT_EQ(text(kTarget), "v=7");
}

// An event that appends a variable to itself doubles it at every line: it stops at the text
// bound, each refused line reported, and the event goes on.
TEST_F(StringOperation, AppendingAVariableToItselfStopsAtTheTextBound) {
    setText(kTarget, "abcdefgh");
    int lines = 0;
    for (; lines < 40 && reports.size() < 2; ++lines) EXPECT_TRUE(run({kTarget, Append | 1, kTarget}));
    EXPECT_EQ(lines, 24) << "22 doublings reach the bound (8 << 22), the next two are refused";
    std::string doubled = "abcdefgh";
    while (doubled.size() < kMaxTextBytes) doubled += doubled;
    EXPECT_TRUE(text(kTarget) == doubled) << "the target keeps the last text that fits";
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].line1, "【文字列操作】文字列が長すぎるため処理できませんでした");
    EXPECT_EQ(reports[0].line2, textBoundDetail(2 * kMaxTextBytes));
    EXPECT_EQ(reports[0].line3, describeRunLocation());

    // A source variable's codes are expanded before the result is measured: "\\v[1]" becomes
    // "0", which still fits.
    reports.clear();
    setText(kTarget, std::string(kMaxTextBytes - 1, 'a'));
    setText(kSource, "\\v[1]");
    EXPECT_TRUE(run({kTarget, Append | 1, kSource}));
    EXPECT_EQ(text(kTarget).size(), kMaxTextBytes);
    EXPECT_TRUE(reports.empty());
}

// Appends add to the text where the store keeps it (string variables, a common event's self
// strings) and through the general path elsewhere, with the same results: what is stored, what
// a number target reads, what the watch in test play logs and what a refusal reports.
TEST_F(StringOperation, AppendsStoreWhatAJoinedTextWouldStore) {
    constexpr VariableId kCommonSelfText = 15000305, kThisCommonSelfText = 1600006, kDbText = 1100000001;
    ChangeableDatabase.tables[0].itemKinds = {kFirstNumberKind, kFirstStringKind};
    ChangeableDatabase.setRecordCount(0, 1);
    in.commonEventId = 4;
    struct Case {
        const char* name;
        VariableId target;      // as the line names it
        VariableId stored;      // where the text lies
        std::int32_t op;
        bool written;           // the target holds "ab" before; else it was never written
        std::string expected;   // read back from stored
    };
    // The literal is "c\v[7]", normal variable 7 being 0.
    const Case cases[] = {
        {"string variable", kTarget, kTarget, Append, true, "abc0"},
        {"string variable never written", 3000099, 3000099, Append, false, "c0"},
        {"the second append operation", kTarget, kTarget, 0xF00, true, "abc0"},
        {"a common event's self string", kCommonSelfText, kCommonSelfText, Append, true, "abc0"},
        {"a common event past the list", 15999909, 15999909, Append, false, "c0"},
        {"this common event's self string", kThisCommonSelfText, 15000406, Append, true, "abc0"},
        {"a database cell", kDbText, kDbText, Append, true, "abc0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.written) setText(c.stored, "ab");
        EXPECT_TRUE(literal(c.op, "c\\v[7]", c.target));
        EXPECT_EQ(text(c.stored), c.expected);
    }
    // A number target reads the leading number of the joined text.
    variable(5) = 0;
    EXPECT_TRUE(literal(Append, "12", var(5)));
    EXPECT_EQ(variable(5), 0) << "a number's text is <<ERROR>>, which leads with no number";

    // The watch logs the text the write asks for.
    startupState().testPlay = true;
    valueWatchList().insert(kTarget);
    setText(kTarget, "ab");
    debugLog() = DebugLog{};
    EXPECT_TRUE(literal(Append, "cd"));
    EXPECT_NE(debugLog().text.find("# ValWatch=>  3000001 = abcd"), std::string::npos) << debugLog().text;
    EXPECT_TRUE(reports.empty());
}

// An append through "\s[n]" codes is measured before the variables' texts are copied, and
// refused with the length the whole expansion would have given; a literal whose length cannot
// be known so (codes of other kinds, values holding codes, a value the expansion leaves out)
// is expanded first, with the same result.
TEST_F(StringOperation, LiteralAppendsThroughStringCodesPastTheBoundAreRefused) {
    const std::size_t half = kMaxTextBytes / 2;
    std::vector<Report> textReports;
    textReportSink() = [&](const std::string& a, const std::string& b, const std::string& c) { textReports.push_back({a, b, c}); };
    struct Case {
        const char* name;
        std::string value5;         // string variable 5
        std::string literal;
        std::uint64_t reported;     // the refused length, 0 when carried out
        std::size_t stored;         // the target's length afterwards
        std::size_t textReports;
    };
    const Case cases[] = {
        {"one code", std::string(half, 'v'), "\\s[5]", 2 * half + 1, half + 1, 0},
        {"codes and text", std::string(half / 2, 'v'), "[\\s[5]|\\s[5]|\\s[6]]", half + 1 + 2 * (half / 2) + 6, half + 1, 0},
        {"leading zeros, an empty variable", std::string(half, 'v'), "\\s[005]\\s[77]", 2 * half + 1, half + 1, 0},
        {"a value holding a code", std::string(half, 'v') + "\\v[7]", "\\s[5]", 2 * half + 2, half + 1, 0},
        {"a value with a sequence cut at its end", std::string(half, 'v') + "\x01\x09", "\\s[5]x", 2 * half + 4, half + 1, 0},
        {"another code beside", std::string(half, 'v'), "\\s[5]\\v[7]", 2 * half + 2, half + 1, 0},
        {"fits", std::string(half - 1, 'v'), "\\s[5]", 0, 2 * half, 0},
        {"a value left out", std::string(kMaxTextBytes, 'v'), "\\s[5]x", 0, half + 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        textReports.clear();
        setText(kTarget, std::string(half + 1, 'a'));
        setText(3000005, c.value5);
        setText(3000006, "ww");
        EXPECT_TRUE(literal(Append, c.literal));
        EXPECT_EQ(text(kTarget).size(), c.stored);
        EXPECT_EQ(textReports.size(), c.textReports);
        if (c.reported == 0) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].line1, "【文字列操作】文字列が長すぎるため処理できませんでした");
        EXPECT_EQ(reports[0].line2, textBoundDetail(c.reported));
    }
    textReportSink() = nullptr;
}

// Each operation that can make a text longer than its parts: refused (the target keeps its
// text) when the result would pass the bound, carried out when it reaches it exactly.
TEST_F(StringOperation, OperationsThatWouldPassTheTextBoundAreRefused) {
    const std::size_t bound = kMaxTextBytes;
    struct Case {
        const char* name;
        std::string old;
        std::int32_t op;
        std::string source;
        std::string replacement;
        std::size_t length;     // of the result, or as reported when refused
        bool refused;
    };
    const Case cases[] = {
        {"append one byte past", std::string(bound, 'a'), Append, "b", "", bound + 1, true},
        {"append up to the bound", std::string(bound - 1, 'a'), Append, "b", "", bound, false},
        {"replace all growing past", std::string(33, 'a'), ReplaceAll, "a", std::string(bound / 32, 'b'), bound + bound / 32, true},
        {"replace all up to the bound", std::string(32, 'a'), ReplaceAll, "a", std::string(bound / 32, 'b'), bound, false},
        {"replace all shrinking at the bound", std::string(bound - 2, 'a') + "xy", ReplaceAll, "xy", "z", bound - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        setText(kTarget, c.old);
        EXPECT_TRUE(run({kTarget, c.op, 0}, {c.source, c.replacement}));
        if (c.refused) {
            EXPECT_EQ(text(kTarget).size(), c.old.size());
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].line1, "【文字列操作】文字列が長すぎるため処理できませんでした");
            EXPECT_EQ(reports[0].line2, textBoundDetail(c.length));
        } else {
            EXPECT_EQ(text(kTarget).size(), c.length);
            EXPECT_TRUE(reports.empty());
        }
    }
}

// A text of many codes for one long string would multiply it: a value that would take the
// text past the bound is left out, once reported.
TEST_F(StringOperation, TextCodesStopAtTheTextBound) {
    std::vector<Report> textReports;
    textReportSink() = [&](const std::string& a, const std::string& b, const std::string& c) { textReports.push_back({a, b, c}); };
    setText(3000005, std::string(kMaxTextBytes / 2 + 1, 'c'));
    EXPECT_TRUE(literal(Assign, "<\\s[5]\\s[5]\\s[5]>"));
    textReportSink() = nullptr;
    EXPECT_EQ(text(kTarget), "<" + std::string(kMaxTextBytes / 2 + 1, 'c') + ">") << "the first value from the end only";
    ASSERT_EQ(textReports.size(), 1u);
    EXPECT_EQ(textReports[0].line1, "エラー：文字列が長すぎるため、値の置き換えを行いませんでした");
    EXPECT_TRUE(reports.empty());
}

// A temporary game folder as the program folder.
class StringFiles : public StringOperation {
protected:
    void SetUp() override {
        StringOperation::SetUp();
        savedFolder = programFolder();
        setProgramFolder(folder.path.string() + "/");
        kitForgetFolderListings();
        savedUtf8 = gameDataTextIsUtf8;
        gameDataTextIsUtf8 = 1;
    }
    void TearDown() override {
        gameDataTextIsUtf8 = savedUtf8;
        setProgramFolder(savedFolder);
        StringOperation::TearDown();
    }
    void writeFile(const std::string& name, const std::string& bytes) {
        fs::create_directories((folder.path / name).parent_path());
        std::ofstream(folder.path / name, std::ios::binary) << bytes;
        kitForgetFolderListings();
    }
    std::string readFile(const std::string& name) {
        std::ifstream file(folder.path / name, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    support::TempFolder folder;
    std::string savedFolder;
    int savedUtf8 = 1;
};

TEST_F(StringFiles, LoadAndSaveRoundTrips) {
    writeFile("Text/crlf.txt", "one\r\ntwo\r\n");
    EXPECT_TRUE(literal(LoadFile, "Text\\CRLF.TXT"));
    EXPECT_EQ(text(kTarget), "one\ntwo\n") << "letter case and \\ resolve; the expansion drops CR";
    EXPECT_TRUE(literal(SaveFile, "Text/copy.txt"));
    EXPECT_EQ(readFile("Text/copy.txt"), "one\r\ntwo\r\n") << "the round trip gives the file back";
    EXPECT_EQ(text(kTarget), "one\ntwo\n") << "saving leaves the target";
    setText(kTarget, "kept\r\nbare\n");
    EXPECT_TRUE(literal(SaveFile, "Text/copy.txt"));
    EXPECT_EQ(readFile("Text/copy.txt"), "kept\r\nbare\r\n") << "a CR LF is written as it stands, never CR CR LF";

    setText(kTarget, "bare\nlines");
    EXPECT_TRUE(literal(SaveFile, "New/Folder/out.txt", kTarget, 1));
    EXPECT_EQ(readFile("New/Folder/out.txt"), "\xEF\xBB\xBF" "bare\r\nlines") << "folders made, signature in front";
    EXPECT_TRUE(literal(LoadFile, "New/Folder/out.txt"));
    EXPECT_EQ(text(kTarget), "bare\nlines") << "the signature is dropped on loading";

    writeFile("nul.txt", std::string("kept\0dropped", 12));
    EXPECT_TRUE(literal(LoadFile, "nul.txt"));
    EXPECT_EQ(text(kTarget), "kept");
    EXPECT_TRUE(literal(LoadFile, "missing.txt"));
    EXPECT_EQ(text(kTarget), "<NoFile>");
    EXPECT_TRUE(reports.empty());
}

TEST_F(StringFiles, LegacyTextsAreConvertedBothWays) {
    writeFile("sjis.txt", "\x82\xA0\x82\xA2");   // "あい" in the Japanese code page
    EXPECT_TRUE(literal(LoadFile, "sjis.txt"));
    EXPECT_EQ(text(kTarget), "\xE3\x81\x82\xE3\x81\x84") << "not UTF-8: converted";
    writeFile("utf8.txt", "\xE3\x81\x82");
    EXPECT_TRUE(literal(LoadFile, "utf8.txt", kTarget, 2));
    EXPECT_NE(text(kTarget), "\xE3\x81\x82") << "option 2 converts valid UTF-8 too";

    gameDataTextIsUtf8 = 0;
    setText(kTarget, "\xE3\x81\x82");
    EXPECT_TRUE(literal(SaveFile, "legacy.txt"));
    EXPECT_EQ(readFile("legacy.txt"), "\x82\xA0") << "a legacy game writes its code page";
}

TEST_F(StringFiles, NamesOutsideTheGameFolderAndBasicDataAreRefused) {
    startupState().testPlay = true;
    setText(kTarget, "unchanged");
    for (const char* name : {"../outside.txt", "/etc/passwd", "\\abs.txt", "a/../../b.txt", "C:x.txt"}) {
        SCOPED_TRACE(name);
        reports.clear();
        EXPECT_TRUE(literal(LoadFile, name));
        EXPECT_TRUE(literal(Base64, name));
        EXPECT_TRUE(literal(SaveFile, name));
        EXPECT_TRUE(literal(ListFolder, name));
        EXPECT_EQ(text(kTarget), "unchanged");
        EXPECT_GE(reports.size(), 3u);
    }
    EXPECT_FALSE(fs::exists(folder.path.parent_path() / "outside.txt"));

    reports.clear();
    EXPECT_TRUE(literal(SaveFile, "BasicData/Game.dat"));
    EXPECT_TRUE(literal(SaveFile, "basicdata\\x.project"));
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_FALSE(fs::exists(folder.path / "BasicData" / "Game.dat"));
    EXPECT_TRUE(literal(SaveFile, ""));
    EXPECT_EQ(reports.size(), 3u) << "an empty name is reported in test play";
}

TEST_F(StringFiles, ListFolderAndBase64) {
    writeFile("List/b.txt", "");
    writeFile("List/A.txt", "");
    writeFile("List/c/inner.txt", "");
    EXPECT_TRUE(literal(ListFolder, "List"));
    EXPECT_EQ(text(kTarget), "A.txt\nb.txt\nc");
    EXPECT_TRUE(literal(ListFolder, "List/b.txt"));
    EXPECT_EQ(text(kTarget), "<<ERROR>>");
    setText(kTarget, "unchanged");
    EXPECT_TRUE(literal(ListFolder, "NoSuchFolder"));
    EXPECT_EQ(text(kTarget), "unchanged");
    EXPECT_EQ(reports.size(), 1u);

    writeFile("bytes.bin", std::string("\0\xFF\x10", 3));
    EXPECT_TRUE(literal(Base64, "bytes.bin"));
    EXPECT_EQ(text(kTarget), "AP8Q");
    EXPECT_TRUE(literal(Base64, "none.bin"));
    EXPECT_EQ(text(kTarget), "<NoFile>");
}

// A file whose text would pass the text bound is reported and never read whole; a legacy text
// is measured after it became UTF-8, Base64 by the length of its text.
// LoadFile's text ends at the file's first NUL: a text past the bound is refused (the target
// keeps its text) with the file's size, and nothing past the bound's bytes is read, however
// large the file; a text within it is read from a file of any size, without reading the rest
// of the file. Base64 takes the whole file.
TEST_F(StringFiles, TextsPastTheTextBoundAreRefused) {
    const std::size_t bound = kMaxTextBytes;
    const auto sparse = [&](const std::string& name, std::uint64_t size) {
        std::ofstream(folder.path / name, std::ios::binary);
        fs::resize_file(folder.path / name, size);
        kitForgetFolderListings();
    };
    writeFile("long.txt", std::string(bound + 1, 'x'));
    writeFile("long_then_nul.txt", std::string(bound + (1 << 20) + 5, 'x') + '\0' + "more");
    sparse("nul_first.txt", bound + 1);
    writeFile("short_then_long.txt", "short" + std::string(1, '\0') + std::string(bound + 9, 'y'));
    writeFile("at_the_bound.txt", std::string(bound, 'z') + '\0' + "zz");
    sparse("long.bin", bound / 4 * 3 + 1);
    writeFile("katakana.txt", std::string(bound / 2, '\xB1'));   // each a 3-byte character in UTF-8
    struct Case {
        const char* name;
        std::int32_t op;
        std::uint64_t length;   // the report's, or of the text stored
        bool refused;
    };
    const Case cases[] = {
        {"long.txt", LoadFile, bound + 1, true},
        {"long_then_nul.txt", LoadFile, bound + (1 << 20) + 10, true},   // the file's size
        {"nul_first.txt", LoadFile, 0, false},
        {"short_then_long.txt", LoadFile, 5, false},
        {"at_the_bound.txt", LoadFile, bound, false},
        {"long.bin", Base64, bound + 4, true},
        {"katakana.txt", LoadFile, bound / 2 * 3, true},
    };
    support::CountingFileStreams counting;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        setText(kTarget, "unchanged");
        counting.bytesRead = 0;
        counting.largestRead = 0;
        EXPECT_TRUE(literal(c.op, c.name));
        // A refused text reads the bound's bytes and one more, once; when the file passes the
        // bound it reads them a piece at a time and never fills a buffer of their size. A text
        // that fits reads itself, and at most a little besides when the file is longer.
        EXPECT_LE(counting.bytesRead, c.refused ? bound + 1 : 2 * c.length + (1 << 20));
        if (c.refused && fs::file_size(folder.path / c.name) > bound) {
            EXPECT_LE(counting.largestRead, std::size_t{1} << 20);
        }
        if (!c.refused) {
            EXPECT_EQ(text(kTarget).size(), c.length);
            EXPECT_TRUE(reports.empty());
            continue;
        }
        EXPECT_EQ(text(kTarget), "unchanged");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].line1, "【文字列操作】文字列が長すぎるため処理できませんでした");
        EXPECT_EQ(reports[0].line2, textBoundDetail(c.length));
    }
}

TEST_F(StringFiles, QueryKeywords) {
    addEvent(4, EventTrigger::ActionKey, {});
    liveMap().data.events.back().name = "Guard";
    liveMap().data.events.back().pages[0].graphicName = "CharaChip/guard.png";
    liveMap().setupEvents();
    liveMap().eventNameMap["Guard"] = 4;
    liveMap().tileset.imageNames[0] = "MapChip/base.png";
    commonEventList()[3].name = "Shop";
    rebuildCommonEventNames();
    writeFile("SE/beep.txt", "not a sound");
    const auto wav = support::writeWav16(support::sineSound(1, 22050, 33075, 440, 0.2));
    writeFile("SE/tone.wav", std::string(wav.begin(), wav.end()));
    writeFile("present.txt", "x");

    const struct {
        const char* query;
        const char* answer;
    } cases[] = {
        {"<<GET_MAPEVENT_ID_FROM_NAME>>Guard", "4"},
        {"<<GET_MAPEVENT_ID_FROM_NAME>>Nobody", "-1"},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>4", "Guard"},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>5", "<<NotFound>>"},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>Shop", "3"},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>Inn", "-1"},
        {"<<GET_TILE_FILENAME>>0", "MapChip/base.png"},
        {"<<GET_TILE_FILENAME>>32", "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>0", "CharaChip/guard.png"},
        {"<<GET_MAPEV_FILENAME>>1", "<<NotFound>>"},
        {"<<GET_FILENAME_FROM_PICTURE>>9", "<<NotFound>>"},
        {"<<GET_FILE_EXIST>>PRESENT.txt", "1"},
        {"<<GET_FILE_EXIST>>absent.txt", "0"},
        {"<<GET_FILE_EXIST>>../present.txt", "0"},
        {"<<GET_SOUNDTIME>>SE/beep.txt", "-1"},
        {"<<GET_SOUNDTIME>>se\\TONE.wav", "1500"},
        {"<<GET_SOUNDTIME>>/etc/passwd", "-1"},
        {"<<GET_STRING_WIDTH_COUNT>>a\\b\xE3\x81\x82\n", "5"},
        {"<<NO_SUCH_KEYWORD>>", "<NoFile>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_TRUE(literal(LoadFile, c.query));
        EXPECT_EQ(text(kTarget), c.answer);
    }
    liveMap().events.back().overlayGraphics = {"CharaChip/hat.png", "CharaChip/cape.png"};
    EXPECT_TRUE(literal(LoadFile, "<<GET_MAPEV_FILENAME>>0"));
    EXPECT_EQ(text(kTarget), "CharaChip/guard.png\nCharaChip/hat.png\nCharaChip/cape.png");
    liveMap().data.events.back().pages[0].tileGraphic = 5;
    liveMap().setupEvents();
    EXPECT_TRUE(literal(LoadFile, "<<GET_MAPEV_FILENAME>>0"));
    EXPECT_EQ(text(kTarget), "<TILE>37");
}

TEST_F(StringFiles, FileExistSeesFilesInsideADataArchive) {
    support::ArchiveContents contents;
    contents.files = {{"Text/inside.txt", {'h', 'i'}}};
    support::writeArchiveFile(folder.path / "Data.zoka", contents);
    DataArchiveReader reader;
    reader.setExtension("zoka");
    kitSetFileStreams(&reader);
    kitForgetFolderListings();
    EXPECT_TRUE(literal(LoadFile, "<<GET_FILE_EXIST>>Data/Text/inside.txt"));
    EXPECT_EQ(text(kTarget), "1");
    EXPECT_TRUE(literal(LoadFile, "Data\\Text\\inside.txt"));
    EXPECT_EQ(text(kTarget), "hi");
    kitSetFileStreams(nullptr);
    EXPECT_FALSE(fs::exists(folder.path / "Data"));
}

}  // namespace
