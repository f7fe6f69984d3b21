/*
 * Checks that pictures stay sorted by number and that the block index over them finds the right
 * position. The first tests build lists by hand and compare find with fixed answers,
 * std::lower_bound or a plain walk, at sizes around the powers of 32 where the index changes
 * shape. The later ones go through the live list: showing ranges, file names, clearing, the size
 * limit and the watch text. A list filled by hand needs rebuildIndex before find is asked.
 */
#include <algorithm>
#include <random>

#include "picture_fixture.h"
#include "picture/picture_effects.h"
#include "system/event_interpreter.h"
#include "text/text_codes.h"
#include "variables/picture_watch.h"

namespace {

// The numbers have to be given in ascending order, since nothing here sorts them. Each picture
// gets a file name made from its number, such as pic3.png, but no image is loaded.
Game_PictureList listOf(std::initializer_list<std::int32_t> numbers) {
    Game_PictureList list;
    for (std::int32_t n : numbers) {
        Game_Picture p;
        p.number = n;
        p.fileName = "pic" + std::to_string(n) + ".png";
        list.pictures.push_back(p);
    }
    // find searches the index, not the pictures, so it has to be rebuilt once they are all in.
    list.rebuildIndex();
    return list;
}

}  // namespace

// The expected position is the count of pictures with a smaller number, whether or not the number
// itself is present: in 3, 9 the number 7 gives 1 and 10 gives 2, the list's size.
TEST(PictureList, FindIsTheLowerBound) {
    struct Case {
        const char* name;
        Game_PictureList list;
        std::int32_t number, position;
    };
    const Case cases[] = {
        {"empty", listOf({}), 5, 0},
        {"empty, negative", listOf({}), -100000, 0},
        {"between", listOf({3, 9}), 7, 1},
        {"equal first", listOf({3, 9}), 3, 0},
        {"past all", listOf({3, 9}), 10, 2},
        {"below all", listOf({3, 9}), -1, 0},
        {"one, larger", listOf({4}), 5, 1},
        {"one, equal", listOf({4}), 4, 0},
        {"one, smaller", listOf({4}), 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.list.find(c.number), c.position);
    }
    const auto one = listOf({4});
    // With a single picture, the sample slots that have no picture of their own repeat its number.
    for (int k = 0; k < 31; ++k) EXPECT_EQ(one.samples[static_cast<std::size_t>(k)], 4);
}

TEST(PictureList, FindAgreesWithABinarySearchOnLargeListsAndStaysInsideAStaleOne) {
    // The fixed seed makes every run build the same list and probes, so a failure can be repeated.
    std::mt19937 random(7);
    Game_PictureList list;
    std::int32_t number = -200000;
    for (int i = 0; i < 5000; ++i) {
        // Each step is 1 to 90, so numbers rise strictly and cannot pass 250000. The probes below
        // run from -200100 to 259899 and so reach beyond both ends.
        number += 1 + static_cast<std::int32_t>(random() % 90);
        Game_Picture p;
        p.number = number;
        list.pictures.push_back(std::move(p));
    }
    list.rebuildIndex();
    std::vector<std::int32_t> numbers;
    for (const auto& p : list.pictures) numbers.push_back(p.number);
    for (int i = 0; i < 2000; ++i) {
        const std::int32_t probe = -200100 + static_cast<std::int32_t>(random() % 460000);
        const auto expected = std::lower_bound(numbers.begin(), numbers.end(), probe) - numbers.begin();
        ASSERT_EQ(list.find(probe), expected) << probe;
    }
    // Lists filling whole blocks of the index and one past them, with the extreme numbers.
    for (int size : {31, 32, 33, 1024, 1025, 32769}) {
        SCOPED_TRACE(size);
        Game_PictureList sized;
        for (int i = 0; i < size; ++i) {
            Game_Picture p;
            // The two ends take the extreme values of the type, so a search that used one of them
            // as a marker for an empty slot would show up. Between them the multiples of 3 leave
            // gaps to probe.
            p.number = i == 0 ? INT32_MIN : i == size - 1 ? INT32_MAX : 3 * i;
            sized.pictures.push_back(std::move(p));
        }
        sized.rebuildIndex();
        // 3 * (size - 2) is the last ordinary picture, and one more falls between it and
        // INT32_MAX: at size 32, 90 gives position 30 and 91 gives 31.
        for (std::int32_t probe : {INT32_MIN, INT32_MIN + 1, -1, 0, 3 * 31, 3 * 32 + 1, 3 * 1024, 3 * 1024 + 1,
                                   3 * (size - 2), 3 * (size - 2) + 1, INT32_MAX - 1, INT32_MAX}) {
            std::int32_t expected = 0;
            while (expected < size && sized.pictures[static_cast<std::size_t>(expected)].number < probe) ++expected;
            ASSERT_EQ(sized.find(probe), expected) << probe;
        }
    }
    // Pictures removed since the last rebuild: the answer still lies inside the list.
    list.pictures.resize(10);
    // The index still describes 5000 pictures while 10 remain, so the result has to be capped by
    // the present size.
    EXPECT_LE(list.find(INT32_MAX), 10);
}

// A bottom level that fills its blocks of 32 exactly has no padding to stop the count, and the
// numbers 1..n are what a game shows. Every lookup (below, on, between, above and at the ends)
// agrees with a plain walk, with no read past the index (ASan) at any SIMD level.
TEST(PictureList, FindOnListsFillingWholeBlocksAgreesWithAPlainWalk) {
    // Whole blocks and their neighbours at each depth: 1024 is 32 x 32, 32768 is 32 x 32 x 32, and
    // 1056 and 32800 add one more block to those.
    for (int size : {1, 31, 32, 33, 63, 64, 65, 96, 1023, 1024, 1025, 1056, 32768, 32800}) {
        SCOPED_TRACE(size);
        Game_PictureList list;
        for (int i = 0; i < size; ++i) {
            Game_Picture p;
            p.number = 2 * (i + 1);   // 2, 4, ...: an odd number lies between two pictures
            list.pictures.push_back(std::move(p));
        }
        list.rebuildIndex();
        std::vector<std::int32_t> probes = {INT32_MIN, -1, 0, 1, 2, 3, 63, 64, 65, 2 * size - 1, 2 * size,
                                            2 * size + 1, 2 * size + 2, 2 * size + 64, 2 * size + 1000, INT32_MAX};
        // Picture 2 * block is the last of its block, so these probes straddle the border: for 32,
        // the numbers 63 and 64 give position 31 and 65 gives 32.
        for (int block = 32; block < size; block += 32)
            for (int delta : {-1, 0, 1}) probes.push_back(2 * block + delta);
        // One walk along the list serves the probes in order.
        std::sort(probes.begin(), probes.end());
        std::int32_t expected = 0;
        for (std::int32_t probe : probes) {
            while (expected < size && list.pictures[static_cast<std::size_t>(expected)].number < probe) ++expected;
            ASSERT_EQ(list.find(probe), expected) << probe;
        }
    }
}

// Pictures 1-64 shown, then picture 65 shown, moved and given an effect: the search for a
// number above every picture of a full index.
TEST_F(PictureTest, APictureAboveSixtyFourShownOnesIsFoundAfterThem) {
    writeImage("a.png", 4, 4);
    // 64 pictures fill exactly two blocks of 32.
    showPicturesInRange(1, 64, showValues("a.png"), false);
    ASSERT_EQ(livePictureList().pictures.size(), 64u);
    std::int32_t slot = -1;
    // For a number above every picture, both the result and the slot are the list's size, which is
    // where the new picture will go.
    EXPECT_EQ(findPictureIndex(65, &slot), 64);
    EXPECT_EQ(slot, 64);
    EXPECT_EQ(pictureFileName(65), "<<NotFound>>");
    // Runs before 65 is shown, so the range's search goes past the last picture.
    applyPictureEffectInRange(65, 65, 0, 0, 0, 0, 0);
    showOne(65, showValues("a.png", 5, 6));
    ASSERT_EQ(livePictureList().pictures.size(), 65u);
    EXPECT_EQ(livePictureList().pictures.back().number, 65);
    // Numbers 1 to 65 sit at number - 1; 66 is absent and gives 65, the size.
    for (std::int32_t number = 1; number <= 66; ++number) EXPECT_EQ(findPictureIndex(number), number - 1);
    EXPECT_EQ(pictureFileName(66), "<<NotFound>>");
}

TEST_F(PictureTest, FileNameOfANumber) {
    livePictureList() = listOf({3, 9});
    // Picture 9 keeps its file name pic9.png, so getting Hello below shows that the flag selects
    // the source text.
    livePictureList().pictures[1].isStringPicture = 1;
    livePictureList().pictures[1].textState.sourceText = "Hello";
    EXPECT_EQ(pictureFileName(3), "pic3.png");
    EXPECT_EQ(pictureFileName(9), "Hello");
    // The two misses differ: 4 lands on picture 9, so the number has to be compared, while 10
    // lands past the end, so the position has to be checked first.
    EXPECT_EQ(pictureFileName(4), "<<NotFound>>");
    EXPECT_EQ(pictureFileName(10), "<<NotFound>>");
    // The text code reads the live list.
    EXPECT_EQ(expandTextCodes("\\pic[3]|\\pic[9]|\\pic[4]", 0, 1, 0), "pic3.png|Hello|<<NotFound>>");
    std::int32_t slot = -1;
    EXPECT_EQ(findPictureIndex(9, &slot), 1);
    EXPECT_EQ(slot, 1);
}

TEST_F(PictureTest, ClearZeroesTheIndexAndReleasesImagesOnlyWhenAsked) {
    writeImage("a.png", 8, 8);
    showOne(1, showValues("a.png"));
    // The handle is kept now because the picture is gone after the clear, and the last check needs
    // it.
    const int graph = picture(1).graph;
    livePictureList().clear(false);
    EXPECT_TRUE(livePictureList().pictures.empty());
    EXPECT_EQ(livePictureList().indexedCount, 0);
    EXPECT_EQ(pictureImageCache().size(), 1u);
    // The list is already empty here, yet the cached image is still released; the -1 below shows
    // that its handle is dead.
    livePictureList().clear(true);
    EXPECT_EQ(pictureImageCache().size(), 0u);
    int w = 0, h = 0;
    EXPECT_EQ(kitGetImageSize(graph, &w, &h), -1);
}

TEST_F(PictureTest, RangeShowInsertsInOrderAndRecordsWhereItWasShown) {
    writeImage("a.png", 8, 8);
    runLocation() = RunLocation{4, -1, 12};
    showPicturesInRange(3, 3, showValues("a.png"), false);
    showPicturesInRange(9, 9, showValues("a.png"), false);
    // Shown after 9, so it has to be inserted in the middle instead of appended.
    showPicturesInRange(7, 7, showValues("a.png"), false);
    showPicturesInRange(5, 3, showValues("a.png"), false);   // to below from: nothing
    std::vector<std::int32_t> numbers;
    for (const auto& p : livePictureList().pictures) numbers.push_back(p.number);
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{3, 7, 9}));
    EXPECT_EQ(picture(7).shownMapEventId, 4);
    EXPECT_EQ(picture(7).shownLine, 12);
    EXPECT_EQ(reports, 0);
    runLocation() = RunLocation{};
}

// Spans are worked out in 64 bits and the list stops growing at kMaxPictures with a warning.
TEST_F(PictureTest, HugeRangesWarnAndStopAtTheListLimit) {
    // One number too many for a silent show: the warning comes once, and the range is still shown
    // in full. <SQUARE> needs no image file.
    showPicturesInRange(1, 10001, showValues("<SQUARE>"), true);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(livePictureList().pictures.size(), 10001u);
    livePictureList().clear(true);
    reports = 0;
    // This range holds 4294967296 numbers, more than 32 bits can count.
    showPicturesInRange(INT32_MIN, INT32_MAX, showValues("<SQUARE>"), true);
    EXPECT_EQ(livePictureList().pictures.size(), kMaxPictures);
    EXPECT_EQ(reports, 1);
}

TEST_F(PictureTest, WatchTextNamesThePictureTheKindAndTheLocation) {
    // This picture is never put in the live list: the text comes from its number, the settings,
    // the watch list and the run location.
    Game_Picture p;
    p.number = 3;
    EXPECT_EQ(p.pictureWatchText(0), "");
    pictureSettings().debugWindowOpen = true;
    EXPECT_EQ(p.pictureWatchText(0), "");   // not watched
    pictureWatchList()[3] = 1;
    // With -1 as the first value, the text names the location by the other two, 5 and 8.
    runLocation() = RunLocation{-1, 5, 8};
    EXPECT_EQ(p.pictureWatchText(2), "# PictureWatch=> 3 <Delete/D>\r\n     -->[ｺﾓﾝ5/8行]");
    // The watch list is global, so it is emptied here to keep picture 3 from being watched in
    // later tests.
    pictureWatchList().clear();
    runLocation() = RunLocation{};
}
