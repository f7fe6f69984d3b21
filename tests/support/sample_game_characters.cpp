#include "support/sample_game_characters.h"

#include <cstdlib>
#include <string>

#include "support/image_writer.h"

namespace support {

namespace {

constexpr int kPatterns = 3;
constexpr int kColumns = 2 * kPatterns;   // eight directions: straight and diagonal halves
constexpr int kRows = 4;

struct Rgba {
    std::uint8_t r, g, b, a;
};

// The direction a cell of an eight-direction sheet shows: the left half of each row holds the
// straight direction, the right half the diagonal one.
int cellDirection(int column, int row) {
    static constexpr int kStraight[kRows] = {2, 4, 6, 8};
    static constexpr int kDiagonal[kRows] = {1, 3, 7, 9};
    return column < kPatterns ? kStraight[row] : kDiagonal[row];
}

// A figure: a head, a body whose colour tells the pattern, two legs apart by the pattern, and
// a dark mark at the head's edge on the side the figure faces. No pixel is pure white, so the
// figure never counts as message text in the end-to-end frames.
Rgba heroPixel(int column, int row, int x, int y) {
    const int d = cellDirection(column, row);
    const int pattern = column % kPatterns;
    const int dx = (d == 3 || d == 6 || d == 9) ? 1 : (d == 1 || d == 4 || d == 7) ? -1 : 0;
    const int dy = (d == 1 || d == 2 || d == 3) ? 1 : (d == 7 || d == 8 || d == 9) ? -1 : 0;
    const int hx = x - 16, hy = y - 14;
    if (std::abs(hx - 7 * dx) <= 2 && std::abs(hy - 7 * dy) <= 2) return {30, 20, 20, 255};
    if (hx * hx + hy * hy <= 81) return {235, 195, 150, 255};
    if (y >= 24 && y < 38 && x >= 9 && x < 23)
        return {static_cast<std::uint8_t>(70 + 60 * pattern), static_cast<std::uint8_t>(40 + 20 * row), 170, 255};
    const int spread = pattern == 1 ? 0 : pattern == 0 ? -2 : 2;
    const bool leg = y >= 38 && y < 46 && (std::abs(x - (12 - spread)) <= 1 || std::abs(x - (20 + spread)) <= 1);
    if (leg) return {60, 50, 40, 255};
    return {0, 0, 0, 0};
}

// A soft dark ellipse at the foot of each cell.
Rgba shadowPixel(int x, int y) {
    const int ex = x - 16, ey = y - 44;
    if (ex * ex * 9 + ey * ey * 64 <= 144 * 9) return {0, 0, 0, 110};
    return {0, 0, 0, 0};
}

template <typename Pixel>
std::vector<std::uint8_t> sheet(Pixel pixel) {
    PngLayout png;
    png.width = kColumns * kSampleCellWidth;
    png.height = kRows * kSampleCellHeight;
    png.colorType = 6;
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x) {
            const Rgba c = pixel(x / kSampleCellWidth, y / kSampleCellHeight, x % kSampleCellWidth, y % kSampleCellHeight);
            png.rows.insert(png.rows.end(), {c.r, c.g, c.b, c.a});
        }
    return writePng(png);
}

}  // namespace

void applySampleCharacterSettings(GameSettingsFile& settings) {
    if (settings.texts.size() <= 7) settings.texts.resize(8);
    settings.texts[7] = kSamplePlayerSheet;
    settings.bytes[2] = 8;
    settings.bytes[5] = 1;
    settings.bytes[7] = kPatterns;
}

SampleType sampleShadowType() {
    SampleType type = sampleType("Shadows", {2000}, 1);
    type.table.records[0].strings = {kSampleShadowSheet};
    return type;
}

void addSampleCharacterFiles(std::vector<ArchiveInputFile>& files) {
    files.push_back({kSamplePlayerSheet, sheet(heroPixel)});
    files.push_back({kSampleShadowSheet, sheet([](int, int, int x, int y) { return shadowPixel(x, y); })});
}

void addSampleShed(MapData& map) {
    constexpr std::int32_t kWallTile = 4, kRoofTile = 5;
    auto set = [&](int layer, int x, int y, std::int32_t value) {
        map.layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = value;
    };
    for (int x = kSampleShedLeft; x <= kSampleShedRight; ++x) {
        set(2, x, 3, kRoofTile);
        set(2, x, 4, kRoofTile);
        if (x < kSampleDoorwayLeft || x > kSampleDoorwayRight) set(1, x, 5, kWallTile);
    }
}

}  // namespace support
