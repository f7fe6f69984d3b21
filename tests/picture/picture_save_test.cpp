// The pictures' section of a save file: round trips, the layouts of older saves, damaged
// entries, and what reading into the running game or into a snapshot rebuilds.

#include <cstring>

#include "base/control_sequence.h"
#include "base/save_stream.h"
#include "catalogue/text_encoding.h"
#include "picture_fixture.h"
#include "support/save_section.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The section as the save writer lays it out: the int16 count, then the entries.
Bytes sectionOf(const std::vector<Game_Picture>& pictures, std::int16_t version = 139) {
    // The count takes two bytes, which is why the offsets in the tests below start with "2 +". The
    // version picks the layout each entry is written in.
    return support::writtenSection([&](SaveStream& out) {
        out.writeI16(static_cast<std::int16_t>(pictures.size()));
        for (const Game_Picture& p : pictures) p.writeSave(out, version);
    });
}

// The version must match the one the bytes were written with, or the blocks are read at the wrong
// places. With utf8 false the strings are read as legacy code page text.
SaveStream readerOf(Bytes bytes, std::int16_t version = 139, bool utf8 = true) {
    return support::sectionReader(std::move(bytes), version, utf8);
}

// Copies the bytes because offsets in the section need not be aligned: the filter count of a
// picture named "a.png" sits at 399. The four bytes from the offset on must lie inside the
// section.
std::int32_t i32At(const Bytes& bytes, std::size_t offset) {
    std::int32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// A picture with a value in every saved block.
Game_Picture fullPicture(std::int32_t number, const std::string& name) {
    Game_Picture p;
    p.number = number;
    p.fileName = name;
    p.anchor = 1;
    // The fractions show the rounding of saved doubles: 12.75 is stored as 12 and -3.5 as -3,
    // where rounding down would give -4.
    p.posX = 12.75;
    p.posY = -3.5;
    p.xDivisions = 2;
    p.yDivisions = 1;
    p.pattern = 2;
    p.opacity = 200;
    p.moveFramesLeft = 5;
    p.moveFramesTotal = 9;
    p.zoomX = 150.9;
    p.angle = 450;
    p.colorG = 120;
    p.effect1Color = 7;
    p.effect4ValueC = 80;
    p.followsMapScroll = 1;
    p.freeTransform = 1;
    p.cornerX = {1, 2, 3, 4};
    p.cornerY = {-5, 6, 7, 8};
    p.effect5Mode = 1;
    p.effect7ParamC = 3;
    p.effect8Pattern = 4;
    p.shownLine = 17;
    p.movedCommonEventId = 6;
    p.figureParam = 2;
    p.effect12ValueB = 90;
    p.nearestFilter = 1;
    p.effect14FramesLeft = 2;
    p.movieVolume = 50;
    // Two filters of different lengths, so a reader that assumed one fixed length would lose its
    // place.
    p.filters = {{1, 2, 3, 4, 5}, {9}};
    p.maskMode = 1;
    p.cutOut = 1;
    p.cutWidth = 3;
    p.cutHeight = 2;
    return p;
}

class PictureSave : public PictureTest {};

}  // namespace

// Checks the sizes and offsets of the newest layout first, then reads the bytes back as a snapshot
// and writes them once more. The second writing can match byte for byte because the doubles were
// already cut to whole numbers the first time.
TEST_F(PictureSave, RoundTripsEveryBlockAndStoresDoublesAsWholeNumbers) {
    const Game_Picture p = fullPicture(7, "a.png");
    const Bytes bytes = sectionOf({p});
    // Two bytes of count, 429 of entry, and for each filter a four-byte length followed by its
    // four-byte values: 24 for the filter of five and 8 for the filter of one, 463 in all.
    EXPECT_EQ(bytes.size(), 2 + 429u + 4 * (1 + 5) + 4 * (1 + 1));
    Game_Picture noFilters = p;
    noFilters.filters.clear();
    // Without filters only the fixed part and the name remain. L counts the name with its NUL, 6
    // for "a.png", so the entry takes 6 + 423 = 429 bytes.
    const Bytes entry = sectionOf({noFilters});
    EXPECT_EQ(entry.size(), 2 + 429u) << "picture 7 \"a.png\" takes L + 423 bytes";
    // The sum steps over the section count, the 12 bytes before the text, the 6 of the text and
    // 379 of fixed fields, and lands on the filter count.
    EXPECT_EQ(i32At(entry, 2 + 12 + 6 + 379), 0) << "F at 12 + L + 379";
    EXPECT_EQ(i32At(entry, 2 + 12 + 6), 12) << "posX truncated";
    EXPECT_EQ(i32At(entry, 2 + 12 + 6 + 4), -3) << "posY truncated toward zero";

    Game_PictureList list;
    SaveStream in = readerOf(bytes);
    ASSERT_TRUE(list.readSave(in, false));
    // Ending exactly at the last byte shows that reader and writer agree on the length of each
    // block.
    EXPECT_EQ(in.position, in.size);
    ASSERT_EQ(list.pictures.size(), 1u);
    const Game_Picture& r = list.pictures[0];
    EXPECT_EQ(r.posX, 12.0);
    EXPECT_EQ(r.zoomX, 150.0);
    EXPECT_EQ(r.filters, p.filters);
    EXPECT_EQ(r.cornerY, p.cornerY);
    EXPECT_EQ(r.movieStateDirty, 1);
    EXPECT_EQ(r.notReady, 1) << "a snapshot loads nothing";
    EXPECT_EQ(list.indexedCount, 1);
    EXPECT_EQ(sectionOf(list.pictures), bytes) << "written again, the same bytes";
}

// Writes one full picture in each older layout and reads it back with the same version. A block
// the version carries must return the written values; a block it lacks must leave the fields as a
// new picture has them. The flags in the table say which blocks each version has.
TEST_F(PictureSave, ReadsTheLayoutsOfOlderSaves) {
    const Game_Picture p = fullPicture(3, "b.png");
    const Game_Picture defaults;
    struct Case {
        std::int16_t version;
        bool effects, corners, figure, later, movie, filters;
    };
    const Case cases[] = {
        {104, false, false, false, false, false, false},
        {115, true, true, false, false, false, false},
        {118, true, true, true, false, false, false},
        {129, true, true, true, true, false, false},
        {135, true, true, true, true, true, false},
        {137, true, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Game_PictureList list;
        SaveStream in = readerOf(sectionOf({p}, c.version), c.version);
        ASSERT_TRUE(list.readSave(in, false));
        EXPECT_EQ(in.position, in.size);
        ASSERT_EQ(list.pictures.size(), 1u);
        const Game_Picture& r = list.pictures[0];
        EXPECT_EQ(r.angle, p.angle);
        EXPECT_EQ(r.effect4ValueC, c.effects ? p.effect4ValueC : defaults.effect4ValueC);
        EXPECT_EQ(r.cornerY, c.corners ? p.cornerY : defaults.cornerY);
        EXPECT_EQ(r.shownLine, c.corners ? p.shownLine : defaults.shownLine) << "the 115 block after 116 and 117";
        EXPECT_EQ(r.figureParam, c.figure ? p.figureParam : defaults.figureParam);
        EXPECT_EQ(r.effect14FramesLeft, c.later ? p.effect14FramesLeft : defaults.effect14FramesLeft);
        EXPECT_EQ(r.movieVolume, c.movie ? p.movieVolume : defaults.movieVolume);
        // The mark is set only when a movie block was read, so an older save leaves it at 0.
        EXPECT_EQ(r.movieStateDirty, c.movie ? 1 : 0);
        EXPECT_EQ(r.filters, c.filters ? p.filters : defaults.filters);
        EXPECT_EQ(r.maskMode, c.filters ? p.maskMode : defaults.maskMode);
    }
}

TEST_F(PictureSave, ALegacyStringPictureIsConvertedUpgradedAndMeasured) {
    // "\c[2]" stored in the older control form, in code page 932 around a Japanese word.
    Game_Picture p;
    p.number = 4;
    p.isStringPicture = 1;
    const std::string word = "\x8C\xAF";   // 剣 in code page 932
    const std::string utf8Word = legacyToUtf8(word, "jpn_jpn.932");
    // An empty result would mean the conversion failed, and the text expected below would shrink
    // to the "A" alone.
    ASSERT_FALSE(utf8Word.empty());
    p.textState.sourceText = "A" + word;
    const int language = DataLanguageIndex;
    DataLanguageIndex = 1;
    // 125 is the first version whose control sequences are kept as stored. A text from 124 goes
    // through the upgrade after its conversion to UTF-8, so the order of the two steps counts.
    for (std::int16_t version : {124, 125}) {
        SCOPED_TRACE(version);
        Game_PictureList list;
        SaveStream in = readerOf(sectionOf({p}, version), version, false);
        // Passing true reads for the running game, which makes the picture ready and measures its
        // text. A snapshot would leave it not ready.
        ASSERT_TRUE(list.readSave(in, true));
        ASSERT_EQ(list.pictures.size(), 1u);
        const Game_Picture& r = list.pictures[0];
        const std::string expected = "A" + utf8Word;
        EXPECT_EQ(r.textState.sourceText, version < 125 ? upgradeControlSequences(expected) : expected);
        EXPECT_EQ(r.notReady, 0);
        EXPECT_GT(r.cellWidth, 0) << "measured";
        EXPECT_EQ(r.cellWidthAtMoveStart, r.cellWidth);
    }
    DataLanguageIndex = language;
}

// Reads the same bytes twice: with false into a snapshot, which must leave the kit's image count
// alone, and with true into the live list, which must load the image, render its filter and work
// out the cell sizes.
TEST_F(PictureSave, TheRunningGameGetsItsImagesBackAndASnapshotMakesNoGraphics) {
    writeImage("pic.png", 8, 6);
    Game_Picture image = fullPicture(1, "pic.png");
    // The cell sizes checked below are those of the whole 8 by 6 image, so the cut of 3 by 2 from
    // the full picture has to be off.
    image.cutOut = 0;
    image.filters = {{24 - 21, 0, 0, 0, 0}};   // invert
    Game_Picture window = fullPicture(2, "pic.png");
    window.isWindowPicture = 1;
    // More divisions than the 8 by 6 image has pixels. Loading must not recompute or reject them,
    // since a window picture keeps what the save says.
    window.xDivisions = 40;
    window.yDivisions = 30;
    window.filters.clear();
    // Copied after the window was set up, so the figure has its flag, its divisions and its empty
    // filter list too, and differs only in number and name.
    Game_Picture figure = window;
    figure.number = 3;
    figure.fileName = "<SQUARE>";
    const Bytes bytes = sectionOf({image, window, figure});

    const int imagesBefore = kitCountImages();
    Game_PictureList snapshot;
    SaveStream in = readerOf(bytes);
    ASSERT_TRUE(snapshot.readSave(in, false));
    EXPECT_EQ(kitCountImages(), imagesBefore) << "looking at a save loads and filters nothing";
    EXPECT_EQ(snapshot.pictures[0].filters.size(), 1u) << "the filters are kept as read";

    // Needs a new reader, because the first one stands at the end of its bytes.
    Game_PictureList& live = livePictureList();
    in = readerOf(bytes);
    ASSERT_TRUE(live.readSave(in, true));
    ASSERT_EQ(live.pictures.size(), 3u);
    const Game_Picture& r = live.pictures[0];
    EXPECT_EQ(r.notReady, 0);
    EXPECT_EQ(r.cellWidth, 4) << "8 pixels in 2 divisions";
    EXPECT_EQ(r.cellHeightAtMoveStart, 6);
    EXPECT_NE(r.filterGraph, -1) << "the filter is rendered over the loaded image";
    EXPECT_EQ(live.pictures[1].notReady, 0);
    EXPECT_EQ(live.pictures[1].xDivisions, 40) << "a window keeps the divisions read";
    EXPECT_EQ(live.pictures[2].notReady, 0) << "a figure needs no image";
    EXPECT_EQ(reports, 0);
    live.clear(true);
}

// The count of 5 goes into the section along with the entries, so it is the reader that drops
// pictures 2, 3 and 4. A picture still fading out is kept.
TEST_F(PictureSave, ErasedEmptyAndCapturePicturesAreDropped) {
    Game_Picture erasing = fullPicture(1, "a.png");
    erasing.erasing = 1;
    Game_Picture erased = fullPicture(2, "a.png");
    erased.erased = 1;
    Game_Picture empty = fullPicture(3, "");
    Game_Picture capture = fullPicture(4, "<SCREENSHOT>");
    capture.captureSlot = 2;
    Game_Picture kept = fullPicture(9, "c.png");
    Game_PictureList list;
    SaveStream in = readerOf(sectionOf({erasing, erased, empty, capture, kept}));
    ASSERT_TRUE(list.readSave(in, false));
    ASSERT_EQ(list.pictures.size(), 2u);
    EXPECT_EQ(list.pictures[0].number, 1);
    EXPECT_EQ(list.pictures[0].erasing, 1) << "a fade-out in progress goes on";
    EXPECT_EQ(list.pictures[1].number, 9);
    // The answer is the position in the shortened list, not the 4 that picture 9 had in the
    // section.
    EXPECT_EQ(list.find(9), 1) << "the index is rebuilt";

    in = readerOf(sectionOf({}));
    // Reading an empty section into a list that holds two pictures must replace them, not add to
    // them.
    ASSERT_TRUE(list.readSave(in, false));
    EXPECT_TRUE(list.pictures.empty());
    EXPECT_EQ(list.indexedCount, 0);
}

TEST_F(PictureSave, CutAndDamagedSectionsFail) {
    const Bytes bytes = sectionOf({fullPicture(1, "a.png"), fullPicture(2, "b.png")});
    // Tries each possible cut, from no bytes up to one byte short. The full length is left out
    // because it would read successfully.
    for (std::size_t keep = 0; keep < bytes.size(); ++keep) {
        Game_PictureList list;
        SaveStream in = readerOf({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)});
        EXPECT_FALSE(list.readSave(in, false)) << keep;
        EXPECT_EQ(in.overflow, 1) << keep;
    }
    // The text length is the int16 in the last two of the 12 bytes before the text, so it starts
    // at 12 and the text at 14. The NUL of "a.png" is then at 19. These offsets hold for the first
    // picture only.
    const std::size_t textAt = 2 + 10;
    const std::size_t filterCountAt = 2 + 12 + 6 + 379;
    struct Case { const char* name; std::size_t offset; int width; std::int32_t value; };
    // The large values test that a count is measured against the bytes that remain. A filter
    // length of 0x7FFFFFFF, at four bytes a value, passes the int32 range and must not wrap into a
    // small size that looks valid.
    const Case cases[] = {
        {"negative count", 0, 2, -1},
        {"count past the bytes", 0, 2, 30000},
        {"text length 0", textAt, 2, 0},
        {"negative text length", textAt, 2, -4},
        {"text without its NUL", 2 + 12 + 5, 1, 'x'},
        {"negative filter count", filterCountAt, 4, -1},
        {"huge filter count", filterCountAt, 4, 0x10000000},
        {"negative filter length", filterCountAt + 4, 4, -2},
        {"huge filter length", filterCountAt + 4, 4, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = bytes;
        // Copies only the first bytes of the value, the low ones on a little-endian machine, so -1
        // with width 2 becomes an int16 of -1.
        std::memcpy(damaged.data() + c.offset, &c.value, static_cast<std::size_t>(c.width));
        Game_PictureList list;
        SaveStream in = readerOf(damaged);
        EXPECT_FALSE(list.readSave(in, false));
        // Damaged values raise the same flag as running out of bytes, so a caller can rely on it
        // for both.
        EXPECT_EQ(in.overflow, 1);
    }
}
