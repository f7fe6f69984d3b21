// Image decoding, handles, derived cells, reloads, soft images and loading options.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kit/files.h"
#include "kit/graphics.h"
#include "kit/image_decode.h"
#include "kit/image_store.h"
#include "kit/png_writer.h"
#include "support/image_writer.h"
#include "support/temp_folder.h"

namespace {

// Coordinates are relative to the image itself, so a derived cell's (0, 0) is its own corner. A
// handle without a view gives 0xDEADBEEF, a colour no test here expects, so a dead image fails the
// comparison instead of crashing on an empty view.
std::uint32_t pixelOf(int image, int x, int y) {
    const auto view = kitImageView(image);
    return view ? view->row(y)[x] : 0xDEADBEEF;
}

int fromBytes(const std::vector<std::uint8_t>& bytes) { return kitCreateImageFromMemory(bytes.data(), bytes.size()); }

// Each pixel tells its own position: alpha 255 - 8x, red 8x, green 8y, blue 0x40, so (4, 2) is
// 0xDF201040. This holds up to 32 by 32; from 256 on, a product spills into the channel above it.
KitSurface fadingGradient(int w, int h) {
    KitSurface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.at(x, y) = (static_cast<std::uint32_t>(255 - x * 8) << 24) | (static_cast<std::uint32_t>(x * 8) << 16) |
                         (static_cast<std::uint32_t>(y * 8) << 8) | 0x40;
    return s;
}

// The luma component's sampling factors (0xHV) from a baseline JPEG's frame header, or -1.
int lumaSampling(const char* path) {
    const auto bytes = kitReadWholeFile(path);
    if (!bytes) return -1;
    // The index is compared as i + 12 rather than with size() - 12, which would wrap round for a
    // file shorter than 12 bytes.
    for (std::size_t i = 0; i + 12 < bytes->size(); ++i)
        if ((*bytes)[i] == 0xFF && (*bytes)[i + 1] == 0xC0) return (*bytes)[i + 11];
    return -1;
}

class KitImages : public ::testing::Test {
protected:
    // Runs even when a failed ASSERT ends a test early. Many tests leave handles undeleted, while
    // DerivedCellsFollowAnInPlaceReload counts exactly 3 images and so must start with none.
    void TearDown() override { kitReleaseGraphics(); }
};

}  // namespace

TEST_F(KitImages, DecodesEveryPngKind) {
    struct Case {
        const char* name;
        support::PngLayout layout;
        std::uint32_t first, last;   // pixels (0, 0) and (width - 1, 0)
        bool hasAlpha;
    };
    // Grey 0x40 is binary 01 in its top bits, so black then white. Sixteen-bit samples keep their
    // high byte: 0x8000 becomes 0x80 and 0x1234 becomes 0x12. The tRNS entry covers index 0 alone,
    // so index 1 stays opaque.
    const Case cases[] = {
        {"grey 1-bit", {2, 1, 0, 1, {0x40}}, 0xFF000000, 0xFFFFFFFF, false},
        {"grey 8-bit", {2, 1, 0, 8, {0x10, 0xF0}}, 0xFF101010, 0xFFF0F0F0, false},
        {"grey and alpha", {2, 1, 4, 8, {0x10, 0x80, 0xF0, 0x00}}, 0x80101010, 0x00F0F0F0, true},
        {"RGB 16-bit", {2, 1, 2, 16, {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0x12, 0x34}}, 0xFFFF8000,
         0xFF000012, false},
        {"palette with tRNS", {2, 1, 3, 8, {1, 0}, {0, 0, 0, 0x11, 0x22, 0x33}, {0x00}}, 0xFF112233, 0x00000000, true},
        {"RGBA", {2, 1, 6, 8, {1, 2, 3, 4, 5, 6, 7, 8}}, 0x04010203, 0x08050607, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = kitDecodePng(support::writePng(c.layout));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->pixels.width, 2);
        EXPECT_EQ(decoded->pixels.at(0, 0), c.first);
        EXPECT_EQ(decoded->pixels.at(1, 0), c.last);
        EXPECT_EQ(decoded->hasAlpha, c.hasAlpha);
    }
}

TEST_F(KitImages, DecodesEveryBmpDepth) {
    struct Case {
        const char* name;
        support::BmpLayout layout;
        std::uint32_t first, last;
    };
    const std::vector<std::uint32_t> two = {0x000000, 0xFF8040};
    std::vector<std::uint32_t> sixteen(16, 0x101010);
    sixteen[15] = 0x00FF00;
    // Bytes are packed from the top bit: 0x20 lights the third pixel of three. The top-down case
    // has index 1 only in its first stored row, so reading it bottom-up would give black at (0,
    // 0). Colours are stored blue first. A zero fourth byte means clear when another pixel's is
    // non-zero, but all zeros count as padding and give opaque pixels.
    const Case cases[] = {
        {"1-bit", {3, 1, 1, false, {0x20}, two}, 0xFF000000, 0xFFFF8040},
        {"4-bit", {2, 1, 4, false, {0x0F}, sixteen}, 0xFF101010, 0xFF00FF00},
        {"8-bit top-down", {2, 2, 8, true, {1, 0, 0, 0}, two}, 0xFFFF8040, 0xFF000000},
        {"16-bit 5-5-5", {2, 1, 16, false, {0x00, 0x7C, 0x1F, 0x00}}, 0xFFFF0000, 0xFF0000FF},
        {"24-bit", {2, 1, 24, false, {0x30, 0x20, 0x10, 0x01, 0x02, 0x03}}, 0xFF102030, 0xFF030201},
        {"32-bit with alpha", {2, 1, 32, false, {1, 2, 3, 0x80, 4, 5, 6, 0}}, 0x80030201, 0x00060504},
        {"32-bit padding byte", {2, 1, 32, false, {1, 2, 3, 0, 4, 5, 6, 0}}, 0xFF030201, 0xFF060504},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = kitDecodeBmp(support::writeBmp(c.layout));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->pixels.at(0, 0), c.first);
        EXPECT_EQ(decoded->pixels.at(decoded->pixels.width - 1, 0), c.last);
    }
}

// A bitmap of bitCount (4 or 8) whose pixel data is the run-length stream given.
std::vector<std::uint8_t> rleBmp(int width, int height, int bitCount, const std::vector<std::uint8_t>& stream) {
    std::vector<std::uint32_t> palette(16);
    for (std::uint32_t i = 0; i < 16; ++i) palette[i] = i * 0x111111u;
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * bitCount + 7) / 8;
    // The pixel data written here is only a placeholder of the right size, so that the writer
    // produces a valid header. At 4 bits a row of 5 pixels takes (20 + 7) / 8 = 3 bytes.
    auto bytes = support::writeBmp({width, height, bitCount, false, std::vector<std::uint8_t>(rowBytes * height), palette});
    // Cuts the file to 14 + 40 + 64 = 118 bytes, dropping the placeholder pixels so that the
    // stream starts right after the palette.
    bytes.resize(14 + 40 + palette.size() * 4);   // the header and palette; the stream follows
    bytes[30] = bitCount == 8 ? 1 : 2;            // compression
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    return bytes;
}

// The rows of a decoded image as palette indices (colour / 0x111111), top row first.
std::vector<std::string> indexRows(const KitSurface& s) {
    std::vector<std::string> rows;
    for (int y = 0; y < s.height; ++y) {
        std::string row;
        // Alpha is masked off first, or the quotient would run past the 16 digits. 0xFF777777
        // becomes 0x777777, which divides to 7. Alpha is therefore not checked through this
        // helper.
        for (int x = 0; x < s.width; ++x) row += "0123456789ABCDEF"[(s.at(x, y) & 0xFFFFFF) / 0x111111];
        rows.push_back(row);
    }
    return rows;
}

TEST_F(KitImages, DecodesRunLengthBitmaps) {
    using Rows = std::vector<std::string>;
    // Bottom row: a run of three 5s, a literal 1 2 3 (padded), then a run past the row's end.
    // Middle row: end of row at once. Top row: jump right by 2, then two 7s, end of bitmap.
    const auto rle8 = kitDecodeBmp(rleBmp(6, 3, 8, {3, 5, 0, 3, 1, 2, 3, 0, 9, 9, 0, 0,   //
                                                    0, 0,                                  //
                                                    0, 2, 2, 0, 2, 7, 0, 1}));
    ASSERT_TRUE(rle8);
    // The stream fills the bitmap from the bottom, so its first row is the last one here. The run
    // of nine starts at column 6, already the row's end, and must not spill into the next row.
    // Pixels the stream skips come out as index 0.
    EXPECT_EQ(indexRows(rle8->pixels), (Rows{"007700", "000000", "555123"}));
    // Four bits: runs alternate the two indices of their byte; literals are nibbles.
    const auto rle4 = kitDecodeBmp(rleBmp(5, 2, 4, {5, 0x4A, 0, 0, 0, 3, 0x12, 0x30, 0, 1}));
    ASSERT_TRUE(rle4);
    EXPECT_EQ(indexRows(rle4->pixels), (Rows{"12300", "4A4A4"}));

    // Each stream must be refused as a whole rather than returned partly filled. The second
    // promises five literal indices and holds two; the third has the jump's column step but not
    // its row step.
    const std::vector<std::uint8_t> damaged[] = {
        rleBmp(6, 3, 8, {3, 5, 0, 0}),            // stops before the last row, no end mark
        rleBmp(6, 3, 8, {0, 5, 1, 2}),            // literal cut short
        rleBmp(6, 3, 8, {0, 2, 1}),               // jump cut short
    };
    for (const auto& bytes : damaged) EXPECT_FALSE(kitDecodeBmp(bytes));
}

// If decoding multiplied colour by alpha, the red 0xFF under alpha 0x80 would come back as 0x80.
TEST_F(KitImages, TiffKeepsStraightAlpha) {
    KitSurface s(2, 1);
    s.at(0, 0) = 0x80FF4020;
    s.at(1, 0) = 0xFF010203;
    const auto decoded = kitDecodeTiff(support::writeTiff(s));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels.at(0, 0), 0x80FF4020u);
    EXPECT_EQ(decoded->pixels.at(1, 0), 0xFF010203u);
}

TEST_F(KitImages, JpegSavedFromTheDrawTargetLoadsBack) {
    support::TempFolder folder(true);
    const int screen = kitMakeScreenImage(32, 16);
    ASSERT_EQ(kitSetDrawTarget(screen), 0);
    kitDrawShapeRect(0, 0, 16, 16, kitMakeColor(200, 40, 40), 1);
    kitDrawShapeRect(16, 0, 32, 16, kitMakeColor(40, 40, 200), 1);
    ASSERT_EQ(kitSaveScreenJpeg(0, 0, 32, 16, "shot.jpg", 95, 1), 0);
    ASSERT_EQ(kitSaveScreenJpeg(0, 0, 32, 16, "small.jpg", 20, 0), 0);
    EXPECT_LT(std::filesystem::file_size("small.jpg"), std::filesystem::file_size("shot.jpg"));
    EXPECT_EQ(lumaSampling("shot.jpg"), 0x21);    // colour halved across only
    EXPECT_EQ(lumaSampling("small.jpg"), 0x22);   // across and down
    // The file was saved as shot.jpg, so this also checks that loading ignores the case of the
    // name.
    const int image = kitLoadImage("SHOT.JPG");
    int w = 0, h = 0;
    ASSERT_EQ(kitGetImageSize(image, &w, &h), 0);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    // JPEG is lossy, hence the tolerance of 6. The point lies well inside the left half, away from
    // the edge at x = 16 where halved colour could mix the two sides.
    const std::uint32_t left = pixelOf(image, 4, 8);
    EXPECT_NEAR(static_cast<int>((left >> 16) & 255), 200, 6);
    EXPECT_NEAR(static_cast<int>(left & 255), 40, 6);
    kitSetDrawTarget(kKitBackBuffer);
}

TEST_F(KitImages, DamagedFilesGiveMinusOne) {
    const auto png = support::writePng({4, 4, 6, 8, std::vector<std::uint8_t>(64, 0x7F)});
    const auto bmp = support::writeBmp({4, 4, 24, false, std::vector<std::uint8_t>(48, 0x7F)});
    const auto tiff = support::writeTiff(fadingGradient(4, 4));
    KitSurface jpegSource = fadingGradient(16, 16);
    support::TempFolder folder(true);
    const int screen = kitMakeScreenImage(16, 16);
    kitSetDrawTarget(screen);
    kitBlendSurface(jpegSource, 0, 0);
    ASSERT_EQ(kitSaveScreenJpeg(0, 0, 16, 16, "a.jpg"), 0);
    kitSetDrawTarget(kKitBackBuffer);
    std::ifstream file("a.jpg", std::ios::binary);
    const std::vector<std::uint8_t> jpeg((std::istreambuf_iterator<char>(file)), {});
    for (const auto* bytes : {&png, &bmp, &tiff, &jpeg}) {
        // The whole file must load first; otherwise a -1 for the cut copies could come from a bad
        // sample instead of the cut.
        ASSERT_NE(fromBytes(*bytes), -1);
        // The cuts go from nothing, through the signature and headers, to the last few bytes. In
        // the PNG the final 6 bytes are half of the 12-byte IEND chunk, so even complete pixel
        // data is refused without its end. Every sample must be at least 20 bytes long.
        for (std::size_t keep : {std::size_t{0}, std::size_t{3}, std::size_t{20}, bytes->size() / 2, bytes->size() - 6}) {
            SCOPED_TRACE(keep);
            const std::vector<std::uint8_t> cut(bytes->begin(), bytes->begin() + static_cast<long>(keep));
            EXPECT_EQ(fromBytes(cut), -1);
        }
    }
    EXPECT_EQ(kitCreateImageFromMemory(nullptr, 10), -1);
    EXPECT_EQ(kitLoadImage("missing.png"), -1);
}

TEST_F(KitImages, HeadersClaimingHugeImagesAreRefusedBeforeAllocating) {
    auto png = support::writePng({1, 1, 0, 8, {0}});
    // Eight signature bytes, four of length and four of chunk type come before the width, so byte
    // 16 is its highest byte, as PNG numbers are big-endian.
    png[16] = 0x7F;   // width 0x7F000001
    EXPECT_FALSE(kitDecodePng(png));
    auto bmp = support::writeBmp({1, 1, 24, false, {1, 2, 3}});
    // A BMP stores its width from byte 18, lowest byte first, so 0x00, 0x40 reads as 0x4000. Such
    // a row would need 49152 bytes.
    bmp[18] = 0x00, bmp[19] = 0x40;   // width 16384, rows not in the file
    EXPECT_FALSE(kitDecodeBmp(bmp));
}

TEST_F(KitImages, DerivedCellsFollowAnInPlaceReload) {
    KitSurface sheet = fadingGradient(8, 4);
    const int image = kitAddImage(sheet);
    const int cell = kitDeriveImage(4, 2, 4, 2, image);
    // Offsets add up through the parent cell: (4 + 1, 2 + 1) is (5, 3) on the sheet.
    const int cellOfCell = kitDeriveImage(1, 1, 2, 1, cell);
    ASSERT_GT(cell, 0);
    EXPECT_EQ(pixelOf(cell, 0, 0), sheet.at(4, 2));
    EXPECT_EQ(pixelOf(cellOfCell, 0, 0), sheet.at(5, 3));
    // The cell would span columns 6 to 9 of a sheet 8 wide. It is refused, not clipped.
    EXPECT_EQ(kitDeriveImage(6, 0, 4, 1, image), -1);   // beyond the sheet
    EXPECT_EQ(kitDeriveImage(0, 0, 0, 1, image), -1);

    KitSurface inverted = sheet;
    // Flips colour and keeps alpha, so every pixel changes and a cell still showing the old sheet
    // would be noticed.
    for (auto& p : inverted.pixels) p ^= 0x00FFFFFF;
    const auto png = encodePng(inverted);
    ASSERT_EQ(kitReloadImageFromMemory(png.data(), png.size(), image), 0);
    EXPECT_EQ(pixelOf(cell, 0, 0), inverted.at(4, 2));
    EXPECT_EQ(kitReloadImageFromMemory(png.data(), png.size(), cell), -1);   // only the sheet reloads
    EXPECT_EQ(kitReloadImageFromMemory(png.data(), 5, image), -1);
    EXPECT_EQ(pixelOf(cell, 0, 0), inverted.at(4, 2));                       // a failed reload keeps pixels

    // The sheet and both cells count; the refused cells and reloads must not have left a handle
    // behind.
    EXPECT_EQ(kitCountImages(), 3);
    EXPECT_EQ(kitDeleteImage(image), 0);
    EXPECT_EQ(kitDeleteImage(image), -1);
    EXPECT_EQ(pixelOf(cell, 0, 0), inverted.at(4, 2));   // the cell still holds its pixels
    EXPECT_EQ(kitDeleteAllImages(), 0);
    EXPECT_EQ(kitCountImages(), 0);
    EXPECT_EQ(kitGetImageSize(cell, nullptr, nullptr), -1);
}

TEST_F(KitImages, ColorKeyAndSeparateAlpha) {
    support::TempFolder folder(true);
    const auto opaque = support::writeBmp({2, 1, 24, false, {0, 0, 0, 1, 2, 3}});
    // The switch acts at loading: the same bytes load with black cleared while it is on and with
    // black opaque once it is off.
    kitUseColorKey(1);
    const int keyed = fromBytes(opaque);
    EXPECT_EQ(pixelOf(keyed, 0, 0), 0x00000000u);
    EXPECT_EQ(pixelOf(keyed, 1, 0), 0xFF030201u);
    kitUseColorKey(0);
    EXPECT_EQ(pixelOf(fromBytes(opaque), 0, 0), 0xFF000000u);

    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before it is loaded.
    std::ofstream("Pic.bmp", std::ios::binary).write(reinterpret_cast<const char*>(opaque.data()), opaque.size());
    const auto alpha = support::writeBmp({2, 1, 24, false, {0x80, 0x80, 0x80, 0, 0, 0}});
    std::ofstream("Pic_a.bmp", std::ios::binary).write(reinterpret_cast<const char*>(alpha.data()), alpha.size());
    kitSetLoadSeparateAlpha(1);
    const int withAlpha = kitLoadImage("pic.bmp");
    kitSetLoadSeparateAlpha(0);
    // The grey level of Pic_a.bmp becomes the alpha, 0x80 and 0, while the colour stays as stored,
    // even under alpha 0.
    EXPECT_EQ(pixelOf(withAlpha, 0, 0), 0x80000000u);
    EXPECT_EQ(pixelOf(withAlpha, 1, 0), 0x00030201u);
}

TEST_F(KitImages, SoftImagesCaptureAndBecomeImages) {
    const int screen = kitMakeScreenImage(8, 8);
    kitSetDrawTarget(screen);
    kitDrawShapeRect(2, 2, 4, 4, kitMakeColor(255, 0, 0), 1);
    const int soft = kitMakeSoftImage(4, 4);
    // The capture starts at (1, 1), so the red square's corner at screen (2, 2) lands on (1, 1) of
    // the soft image, and its (0, 0) shows the black background.
    ASSERT_EQ(kitCaptureScreenToSoftImage(1, 1, 5, 5, soft), 0);
    const int image = kitCreateImageFromSoftImage(soft);
    EXPECT_EQ(pixelOf(image, 0, 0), 0xFF000000u);
    EXPECT_EQ(pixelOf(image, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(kitReleaseSoftImage(soft), 0);
    EXPECT_EQ(kitCreateImageFromSoftImage(soft), -1);
    EXPECT_EQ(kitMakeSoftImage(0, 5), -1);

    const int copy = kitMakeImage(8, 8);
    ASSERT_EQ(kitCaptureScreenToImage(0, 0, 8, 8, copy), 0);
    EXPECT_EQ(pixelOf(copy, 3, 3), 0xFFFF0000u);
    kitDeleteImage(screen);
    EXPECT_EQ(kitGetDrawTarget(), kKitBackBuffer);   // a deleted target leaves the back buffer
}

// The block of a deleted image is reused by the next image of its size, filled afresh; a block
// another image still shares is never given away.
TEST_F(KitImages, AMadeImageReusesADeletedBlockFilledAfresh) {
    const int drawn = kitAddImage(fadingGradient(8, 4));
    // Kept only to compare addresses; the pixels must not be read through it once the image is
    // deleted.
    const std::uint32_t* block = kitImageView(drawn)->surface->pixels.data();
    ASSERT_EQ(kitDeleteImage(drawn), 0);
    const int made = kitMakeImage(8, 4);
    EXPECT_EQ(kitImageView(made)->surface->pixels.data(), block);
    // The gradient left 0x40 in every blue channel, so a block handed over without clearing would
    // fail at the first pixel.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(pixelOf(made, x, y), 0u);
    ASSERT_EQ(kitDeleteImage(made), 0);
    const int screen = kitMakeScreenImage(8, 4, 0);
    EXPECT_EQ(pixelOf(screen, 7, 3), 0xFF000000u) << "a screen without alpha starts opaque black";
    EXPECT_EQ(pixelOf(kitMakeImage(4, 8), 3, 7), 0u) << "another size gets a block of its own";

    const KitSurface sheet = fadingGradient(8, 4);
    const int parent = kitAddImage(sheet);
    const int cell = kitDeriveImage(0, 0, 8, 4, parent);
    // The sheet, the full-size cell and this corner now share one block, which may be reused only
    // after the last of them is gone.
    const int corner = kitDeriveImage(2, 1, 2, 2, parent);
    const std::uint32_t* sheetBlock = kitImageView(parent)->surface->pixels.data();
    ASSERT_EQ(kitDeleteImage(cell), 0);
    EXPECT_NE(kitImageView(kitMakeImage(8, 4))->surface->pixels.data(), sheetBlock) << "a cell gives away no block";
    ASSERT_EQ(kitDeleteImage(parent), 0);
    EXPECT_NE(kitImageView(kitMakeImage(8, 4))->surface->pixels.data(), sheetBlock) << "the corner still shows it";
    // Corner (1, 1) is sheet (3, 2), 0xE7181040. Two images of the sheet's size were made and
    // cleared meanwhile, so a block given away too early would read 0 here.
    EXPECT_EQ(pixelOf(corner, 1, 1), sheet.at(3, 2));

    // Deleting every image (a restart, a load) keeps the blocks too.
    const int screen16 = kitMakeImage(16, 16);
    const std::uint32_t* screenBlock = kitImageView(screen16)->surface->pixels.data();
    ASSERT_EQ(kitDeleteAllImages(), 0);
    EXPECT_EQ(kitImageView(kitMakeImage(16, 16))->surface->pixels.data(), screenBlock);
}
