/*
 * Writes tilesets in the layouts of file generations 1 to 4 and checks what the loader makes of
 * them: the current one comes back unchanged, the older ones are widened to it. The loader answers
 * 1 when it got through the file and 0 when it did not. A 0 does not mean that the list is
 * untouched: an unknown or missing file leaves it alone, but damage met further on leaves the
 * tilesets read so far in place of the old ones. Bad separators are only reported, and the load
 * still answers 1.
 */
#include "gamedata/tileset.h"

#include <gtest/gtest.h>

#include <numeric>

#include "catalogue/translate.h"
#include "support/tileset_writer.h"

namespace {

// A tileset as a file of the given generation stores it: tags and attributes count up from 1.
TilesetData storedTileset(int generation, std::size_t entries) {
    TilesetData tileset;
    tileset.name = "草原";
    // Image slots past the generation's own count keep their default, which is what the loader is
    // expected to leave there.
    const int images = generation >= 4 ? 32 : generation == 3 ? 16 : 8;
    for (int i = 0; i < images; ++i) tileset.imageNames[static_cast<std::size_t>(i)] = "MapChip/tile" + std::to_string(i) + ".png";
    tileset.tileTags.resize(entries);
    // Tags are single bytes, so the count would wrap to 0 at the 256th entry; the tests here use
    // at most 80.
    std::iota(tileset.tileTags.begin(), tileset.tileTags.end(), std::uint8_t{1});
    tileset.tileAttributes.resize(entries);
    std::iota(tileset.tileAttributes.begin(), tileset.tileAttributes.end(), 1);
    return tileset;
}

int loadTilesets(TilesetList& list, const std::vector<std::uint8_t>& file) {
    return loadTilesetBytes(list, file, "TileSetData.dat");
}

TEST(Tileset, CurrentGenerationRoundTripsUnchanged) {
    for (bool utf8 : {true, false}) {
        for (bool scrambled : {false, true}) {
            SCOPED_TRACE(testing::Message() << utf8 << scrambled);
            // The default tileset after the filled one shows that the reader stops exactly at the
            // end of the first.
            std::vector<TilesetData> written = {storedTileset(4, 80), TilesetData()};
            written[0].imageNames[31] = "MapChip/岩.png";  // a legacy file stores it in the code page
            TilesetList list;
            ASSERT_EQ(loadTilesets(list, support::writeTilesetFile(written, {4, 0xCF, 0xFF, utf8, scrambled, {3, 4, 5}})), 1);
            EXPECT_EQ(TilesetFormatVersion, 4);
            EXPECT_EQ(list.tilesets, written);
        }
    }
}

TEST(Tileset, OlderGenerationsAreBroughtToTheCurrentLayout) {
    // Generation 1: 8 images, 40 byte attributes -> 64 entries: 0-7 stored, 8-31 zero, 32-63
    // the stored 8-39.
    TilesetList list;
    TilesetData old = storedTileset(1, 40);
    old.tileAttributes[0] = 0x10;
    // The result is 0, so this entry is stored with no bit that could earn it 0x200.
    old.tileAttributes[1] = 0x100 & 0xFF;  // a byte attribute cannot hold 0x100
    ASSERT_EQ(loadTilesets(list, support::writeTilesetFile({old}, {1})), 1);
    const TilesetData& read = list.tilesets[0];
    ASSERT_EQ(read.tileTags.size(), 64u);
    ASSERT_EQ(read.tileAttributes.size(), 64u);
    EXPECT_EQ(read.tileTags[7], 8);
    EXPECT_EQ(read.tileTags[8], 0);
    EXPECT_EQ(read.tileTags[31], 0);
    // The 24 added entries push stored entry 8, whose tag is 9, to place 32.
    EXPECT_EQ(read.tileTags[32], 9);
    EXPECT_EQ(read.tileAttributes[0], 0x210);
    // Stored entry 39 moves to 63. Its value 40 is 0x28, which lacks bit 0x10, so it gains no
    // 0x200.
    EXPECT_EQ(read.tileAttributes[63], 40);
    EXPECT_EQ(read.imageNames[7], old.imageNames[7]);
    EXPECT_EQ(read.imageNames[8], "");

    // Generation 2: int32 attributes gain bit 0x200 from 0x10 or 0x100.
    TilesetData second = storedTileset(2, 4);
    second.tileAttributes = {0x10, 0x100, 0x11, 0x01};
    ASSERT_EQ(loadTilesets(list, support::writeTilesetFile({second}, {2})), 1);
    // Refers into the list, which the next load fills anew, so it is used only before that.
    const auto& attributes = list.tilesets[0].tileAttributes;
    EXPECT_EQ(attributes[0], 0x210);
    EXPECT_EQ(attributes[1], 0x300);
    EXPECT_EQ(attributes[2], 0x211);
    EXPECT_EQ(attributes[3], 0x01);
    // The 8 entries for places 8-15 and the 16 for 16-31 are added even though the table ends
    // before place 8, giving 28. They are the same 24 that take generation 1 from 40 to 64.
    EXPECT_EQ(attributes.size(), 4u + 8 + 16);  // short tables get the zeros at their end

    // Generation 3: 16 images, only the entries 16-31 are added.
    ASSERT_EQ(loadTilesets(list, support::writeTilesetFile({storedTileset(3, 20)}, {3})), 1);
    EXPECT_EQ(list.tilesets[0].tileTags.size(), 36u);
    EXPECT_EQ(list.tilesets[0].tileTags[15], 16);
    // Stored entry 16, with tag 17, moves up by 16 to place 32, while entry 15 above keeps its
    // place.
    EXPECT_EQ(list.tilesets[0].tileTags[32], 17);
    EXPECT_EQ(list.tilesets[0].imageNames[15], "MapChip/tile15.png");
}

TEST(Tileset, ListTakesTheFilesCount) {
    const std::vector<TilesetData> three(3, storedTileset(4, 33));
    // Starts once with more tilesets than the file and once with fewer, so the list has to shrink
    // as well as grow.
    for (std::size_t before : {std::size_t{5}, std::size_t{1}}) {
        TilesetList list;
        list.tilesets.resize(before);
        ASSERT_EQ(loadTilesets(list, support::writeTilesetFile(three, {})), 1);
        EXPECT_EQ(list.tilesets.size(), 3u);
    }
}

TEST(Tileset, RefusedFiles) {
    TilesetList list;
    list.tilesets.resize(2);
    const TilesetList before = list;
    auto unknown = support::writeTilesetFile({storedTileset(4, 33)}, {});
    // This byte makes the loader turn the file down before it touches the list, which keeps its
    // two tilesets.
    unknown[10] = 0xD3;
    EXPECT_EQ(loadTilesets(list, unknown), 0);
    EXPECT_EQ(list.tilesets, before.tilesets);
    EXPECT_EQ(loadTilesetFile(list, "no/such/TileSetData.dat"), 0);
    EXPECT_EQ(list.tilesets, before.tilesets);

    testing::internal::CaptureStderr();
    EXPECT_EQ(loadTilesets(list, support::writeTilesetFile({storedTileset(4, 33)}, {4, 0xD2})), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(translateText("タイルセットデータの読み込みに失敗しました")), std::string::npos);
    // The list held two tilesets before this load, so the old content is gone although the load
    // failed. A caller that needs it has to keep a copy.
    EXPECT_EQ(list.tilesets.size(), 1u);  // the tilesets read before the damage stay
    EXPECT_EQ(list.tilesets[0], storedTileset(4, 33));
}

TEST(Tileset, BadSeparatorsAreShownOnceAndReadingGoesOn) {
    TilesetList list;
    testing::internal::CaptureStderr();
    const std::vector<TilesetData> many(4, storedTileset(4, 40));
    // The load answers 1 despite the bad separators, so the message on stderr is the only sign of
    // them.
    EXPECT_EQ(loadTilesets(list, support::writeTilesetFile(many, {4, 0xCF, 0x00})), 1);
    const std::string shown = testing::internal::GetCapturedStderr();
    const std::string message = translateText("タイルセットのロードに失敗しました、ファイル破損の可能性があります");
    EXPECT_NE(shown.find(message), std::string::npos);
    // The first and last places it is found are the same, so it was printed once for all four
    // tilesets.
    EXPECT_EQ(shown.find(message), shown.rfind(message));
    EXPECT_EQ(list.tilesets, many);
}

TEST(Tileset, DamagedCountsAreCaughtBeforeAllocating) {
    const auto good = support::writeTilesetFile({storedTileset(4, 33)}, {});
    // Cuts the file at every fifth length from 0 up; each cut must give 0 and not read past the
    // end.
    for (std::size_t keep = 0; keep < good.size(); keep += 5) {
        TilesetList list;
        EXPECT_EQ(loadTilesets(list, {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep)}), 0);
    }
    auto hugeCount = good;
    hugeCount[14] = 0x7F;  // the tileset count's high byte
    TilesetList list;
    EXPECT_EQ(loadTilesets(list, hugeCount), 0);
    // The count now claims 0x7F000001 tilesets. The list holds only the one that was really there,
    // so it is not sized from the count up front.
    EXPECT_EQ(list.tilesets.size(), 1u);
}

}  // namespace
