/*
 * Checks how sheets are cut into cells, kept by name, reloaded and released, and how a separate
 * loader hands its cut images to the caller. The tests write their sheets into the fixture's data
 * folder, load them by name and read the shared cache, where one index leads to a sheet's columns,
 * rows and handles. Entry 0 of a handles list is the whole sheet, and the cells follow from entry
 * 1, row by row. Failures show in the run state's last error text, which has to be emptied before
 * the call being judged.
 */
#include "text/cell_image_cache.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/scan_codes.h"
#include "map/tile_sheets.h"
#include "system/startup_state.h"

namespace {

using CellCache = maptest::TileSheets;

// The stream is a temporary, so it is flushed and closed when the statement ends and the loader
// finds the full file. Opening it this way also replaces a file of the same name.
void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The -1 start values match no expected rectangle, so a field that was not filled in shows up as a
// mismatch.
struct CellRect {
    int x = -1, y = -1, w = -1, h = -1;
    bool operator==(const CellRect&) const = default;
};
CellRect rectOf(int handle) {
    CellRect r;
    kitImagePixels(handle, &r.x, &r.y, &r.w, &r.h);
    return r;
}

}  // namespace

TEST_F(CellCache, CutsSheetsByCellSizeOrByCount) {
    maptest::writeSheet(dataFolder() / "chars.png", 96, 128, [](int, int) { return 0xFF102030u; });
    maptest::writeSheet(dataFolder() / "odd.png", 100, 50, [](int, int) { return 0xFF102030u; });
    // In mode 1, first and second are the cell's width and height in pixels; in mode 0 they are
    // the numbers of columns and rows.
    struct Case {
        const char* name;
        const char* file;
        std::int32_t first, second, mode;
        std::int32_t columns, rows;
        std::size_t handles;
        std::size_t probe;
        CellRect probeRect;
    };
    // Chars.png gives 96 / 32 = 3 columns and 128 / 32 = 4 rows, so 1 + 12 handles; entry 6 is the
    // sixth cell, column 2 of row 1, at (64, 32). Odd.png cut 3 x 2 has cells of 100 / 3 = 33 by
    // 25 pixels and leaves the last pixel column out. When nothing can be cut, the counts are
    // still stored but the list holds just the whole sheet: 200 columns on 100 pixels would make
    // cells 0 wide.
    const Case cases[] = {
        {"mode 1: 32 x 32 cells", "chars.png", 32, 32, 1, 3, 4, 13, 6, {64, 32, 32, 32}},
        {"mode 0: 3 x 2 cells, rest uncovered", "odd.png", 3, 2, 0, 3, 2, 7, 6, {66, 25, 33, 25}},
        {"cell width 0 cuts nothing", "chars.png", 0, 32, 1, 0, 4, 1, 0, {0, 0, 96, 128}},
        {"no columns cuts nothing", "odd.png", 0, 2, 0, 0, 2, 1, 0, {0, 0, 100, 50}},
        {"cells below a pixel cut nothing", "odd.png", 200, 1, 0, 200, 1, 1, 0, {0, 0, 100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // File names repeat in the table and a cached name keeps its first cutting, so without
        // this the later rows would see an old cut. It also brings each sheet back to index 0.
        releaseCellImages();
        ASSERT_TRUE(loadCellImage(c.file, c.first, c.second, c.mode));
        const CellImageCache& cache = cellImageCache();
        ASSERT_EQ(cache.find(c.file), 0);
        EXPECT_EQ(cache.columns[0], c.columns);
        EXPECT_EQ(cache.rows[0], c.rows);
        ASSERT_EQ(cache.handles[0].size(), c.handles);
        EXPECT_EQ(rectOf(cache.handles[0][c.probe]), c.probeRect);
    }
}

TEST_F(CellCache, KeepsTheFirstCuttingUntilReleased) {
    maptest::writeSheet(dataFolder() / "chars.png", 96, 128, [](int, int) { return 0xFF102030u; });
    maptest::writeSheet(dataFolder() / "other.png", 32, 32, [](int, int) { return 0xFF102030u; });
    // Takes index 0, so that chars.png is found at 1 and a lookup that merely returned 0 would
    // fail.
    EXPECT_TRUE(loadCellImage("other.png", 16, 16, 1));
    EXPECT_TRUE(loadCellImage("chars.png", 32, 32, 1));
    // Cells of 48 x 64 would make 2 x 2 cells and 5 handles; the 13 below show that the second
    // request succeeds without cutting again.
    EXPECT_TRUE(loadCellImage("chars.png", 48, 64, 1));
    EXPECT_EQ(cellImageCache().find("chars.png"), 1);
    EXPECT_EQ(cellImageCache().handles[1].size(), 13u);
    // An empty name counts as success but adds no entry, so the lists stay at two.
    EXPECT_TRUE(loadCellImage("", 32, 32, 1));
    EXPECT_EQ(cellImageCache().handles.size(), 2u);
    EXPECT_EQ(cellImageCache().find("CHARS.PNG"), -1) << "names compare byte by byte";
    // Copied out before the release, because the list that holds it goes away with the cache
    // entry.
    const int sheet = cellImageCache().handles[1][0];
    EXPECT_TRUE(releaseCellImages());
    EXPECT_TRUE(cellImageCache().names.empty());
    int w = 0, h = 0;
    EXPECT_EQ(kitGetImageSize(sheet, &w, &h), -1) << "released handles are deleted";
    EXPECT_TRUE(loadCellImage("chars.png", 32, 32, 1));
    EXPECT_EQ(cellImageCache().find("chars.png"), 0);
}

TEST_F(CellCache, ReportsMissingFilesNonImagesAndMovies) {
    writeBytes(dataFolder() / "notes.png", "not an image");
    writeBytes(dataFolder() / "clip.Mp4", "not a movie either");
    struct Case { const char* file; const char* report; };
    const Case cases[] = {
        {"nothing.png", "nothing.png"},
        {"notes.png", "notes.png"},
        {"clip.Mp4", "clip.Mp4"},
        {"../outside.png", "outside.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Without this, text left by the previous row could satisfy the search for the name.
        liveRunState().lastErrorText.clear();
        EXPECT_FALSE(loadCellImage(c.file, 32, 32, 1));
        EXPECT_NE(liveRunState().lastErrorText.find(c.report), std::string::npos) << liveRunState().lastErrorText;
        EXPECT_EQ(cellImageCache().find(c.file), -1) << "a failed name is tried again next time";
    }
    // Both files hold plain text, so it is the extension, matched here in mixed case, that decides
    // whether the report speaks of a movie.
    liveRunState().lastErrorText.clear();
    loadCellImage("notes.png", 32, 32, 1);
    EXPECT_EQ(liveRunState().lastErrorText.find("動画"), std::string::npos);
    loadCellImage("clip.Mp4", 32, 32, 1);
    EXPECT_NE(liveRunState().lastErrorText.find("動画"), std::string::npos) << liveRunState().lastErrorText;
}

TEST_F(CellCache, ReloadsInPlaceOrRecreates) {
    maptest::writeSheet(dataFolder() / "chars.png", 64, 32, [](int, int) { return 0xFF0000FFu; });
    ASSERT_TRUE(loadCellImage("chars.png", 32, 32, 1));
    // A copy and not a reference, since the reloads below change the cached list.
    const std::vector<int> before = cellImageCache().handles[0];
    maptest::writeSheet(dataFolder() / "chars.png", 64, 32, [](int, int) { return 0xFF00FF00u; });
    EXPECT_TRUE(reloadCellImages(0));
    EXPECT_EQ(cellImageCache().handles[0], before) << "mode 0 keeps the handles";
    int x = 0, y = 0;
    // The image at entry 2 is the second cell; x and y receive its place on the surface, so the
    // pixel read belongs to that cell and not to the sheet's corner.
    const KitSurface* pixels = kitImagePixels(before[2], &x, &y);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->at(x, y), 0xFF00FF00u) << "the cells follow the reloaded sheet";

    // Mode 1 makes the images anew, so the handle differs while the list stays at 1 + 2 entries.
    EXPECT_TRUE(reloadCellImages(1));
    EXPECT_EQ(cellImageCache().handles[0].size(), 3u);
    EXPECT_NE(cellImageCache().handles[0][0], before[0]);

    writeBytes(dataFolder() / "chars.png", "damaged");
    // A file that is there but can't be read as an image still gives true and leaves -1 in each
    // entry, whereas the missing file further down gives false and a report.
    EXPECT_TRUE(reloadCellImages(1));
    EXPECT_EQ(cellImageCache().handles[0], std::vector<int>(3, -1)) << "the list keeps its length";

    std::filesystem::remove(dataFolder() / "chars.png");
    liveRunState().lastErrorText.clear();
    EXPECT_FALSE(reloadCellImages(0));
    EXPECT_NE(liveRunState().lastErrorText.find("chars.png"), std::string::npos);
}

TEST_F(CellCache, DividedImagesBelongToTheCaller) {
    maptest::writeSheet(dataFolder() / "skin.png", 64, 64, [](int, int) { return 0xFF0000FFu; });
    // The 77 is a marker: it survives a load with one cell and is replaced, not appended to, by a
    // real cut.
    std::vector<int> list = {77};
    const int whole = loadDividedImage("skin.png", 1, 1, &list, false);
    EXPECT_GT(whole, 0);
    EXPECT_EQ(list, std::vector<int>{77}) << "one cell leaves the list alone";
    // The whole sheet and 2 x 2 cells make five entries; the return value is the whole sheet, and
    // entry 4 is the bottom right cell.
    const int cut = loadDividedImage("skin.png", 2, 2, &list, false);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0], cut);
    EXPECT_EQ(rectOf(list[4]), (CellRect{32, 32, 32, 32}));
    EXPECT_TRUE(cellImageCache().names.empty());

    liveRunState().lastErrorText.clear();
    // The last argument silences the report of a missing file; the result is -1 either way.
    EXPECT_EQ(loadDividedImage("gone.png", 2, 2, &list, true), -1);
    EXPECT_TRUE(liveRunState().lastErrorText.empty());
    EXPECT_EQ(loadDividedImage("gone.png", 2, 2, &list, false), -1);
    EXPECT_NE(liveRunState().lastErrorText.find("gone.png"), std::string::npos) << liveRunState().lastErrorText;
    EXPECT_EQ(loadDividedImage("", 2, 2, &list, false), -1);
    startupState().testPlay = true;
    EXPECT_GT(loadDividedImage("skin.png", 1, 1, nullptr, false), 0) << "test play reads through memory";
}
