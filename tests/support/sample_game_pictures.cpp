#include "support/sample_game_pictures.h"

#include <cmath>
#include <utility>

#include "support/event_command_writer.h"
#include "support/image_writer.h"
#include "support/movie_writer.h"
#include "support/sample_game_events.h"

namespace support {

namespace {

constexpr std::int32_t kPicturesPictureCode = 150, kPictureWaitCode = 180, kPictureVariableCode = 121;
constexpr std::int32_t kPictureNeutral = 0x646464;

std::vector<std::uint8_t> pngOf(const KitSurface& s) {
    PngLayout png;
    png.width = s.width, png.height = s.height, png.colorType = 6;
    for (std::uint32_t p : s.pixels)
        png.rows.insert(png.rows.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                         static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 24)});
    return writePng(png);
}

std::uint32_t argb(int a, int r, int g, int b) {
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
           static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

// A rounded plate with three bars, like a word mark: 160 x 64.
KitSurface logoImage() {
    KitSurface s(160, 64, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 160; ++x) {
            const int dx = std::max({0, 12 - x, x - 147}), dy = std::max({0, 12 - y, y - 51});
            if (dx * dx + dy * dy > 144) continue;
            s.at(x, y) = argb(255, 40 + y, 60 + x / 2, 160);
            if (y >= 24 && y < 40 && (x / 16) % 3 != 2 && x >= 24 && x < 136) s.at(x, y) = argb(255, 250, 230, 120);
        }
    return s;
}

// A 48 x 48 window skin: 16-pixel corners and edges with a light rim, a dark translucent centre.
KitSurface windowSkin() {
    KitSurface s(48, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const int edge = std::min({x, y, 47 - x, 47 - y});
            s.at(x, y) = edge < 2 ? argb(255, 230, 230, 240) : edge < 4 ? argb(255, 90, 100, 140) : argb(200, 20, 30, 70);
        }
    return s;
}

// A compass needle on a disc, pointing up: 64 x 64.
KitSurface compassImage() {
    KitSurface s(64, 64, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double dx = x - 31.5, dy = y - 31.5, r = std::sqrt(dx * dx + dy * dy);
            if (r > 31) continue;
            s.at(x, y) = r > 28 ? argb(255, 200, 170, 90) : argb(220, 240, 235, 220);
            if (std::abs(dx) < (31 - std::abs(dy)) / 5.0) s.at(x, y) = dy < 0 ? argb(255, 200, 40, 40) : argb(255, 60, 60, 70);
        }
    return s;
}

// A soft cloud lit rose by a low sun, fading out at its edges: 128 x 64. It has a hue of its
// own, so that a hue filter shows on it.
KitSurface cloudImage() {
    KitSurface s(128, 64, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) {
            const double dx = (x - 63.5) / 64.0, dy = (y - 31.5) / 32.0, d = dx * dx + dy * dy;
            if (d < 1) s.at(x, y) = argb(static_cast<int>(255 * (1 - d)), 250, 170, 150);
        }
    return s;
}

// Frame i of the movie (25 a second): sky with two clouds drifting right.
KitSurface movieFrame(int i) {
    KitSurface s(64, 48, argb(255, 90, 150, 220));
    for (int c = 0; c < 2; ++c) {
        const int cx = (i * 12 / 5 + c * 32) % 80 - 8, cy = 14 + c * 18;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                if ((x - cx) * (x - cx) + 4 * (y - cy) * (y - cy) < 100) s.at(x, y) = argb(255, 245, 245, 250);
    }
    return s;
}

// A picture command line. rest: the arguments from the picture number on (index 2).
EventCommand pictureLine(std::int32_t flags, std::vector<std::int32_t> rest, const std::string& name = "") {
    std::vector<std::int32_t> args{flags};
    args.insert(args.end(), rest.begin(), rest.end());
    return makeCommand(kPicturesPictureCode, args, {name});
}

// Show arguments: number, frames, divisions x and y, pattern, opacity, x, y, zoom, angle,
// string variable, colour, delay.
std::vector<std::int32_t> show(std::int32_t number, std::int32_t frames, std::int32_t w, std::int32_t h,
                               std::int32_t opacity, std::int32_t x, std::int32_t y, std::int32_t zoom = 100,
                               std::int32_t color = kPictureNeutral, std::int32_t delay = 0) {
    return {number, frames, w, h, 1, opacity, x, y, zoom, 0, 0, color, delay};
}

constexpr std::int32_t kPictureShow = 0, kPictureMove = 1, kErase = 2;
constexpr std::int32_t kWindowKind = 3 << 4;
constexpr std::int32_t kCentre = 1 << 12;
constexpr std::int32_t kMapScroll = 0x2000000;
constexpr std::int32_t kKeepZoom = 4 << 20;
constexpr std::int32_t kPictureKeepBlend = 15 << 8;
constexpr std::int32_t kPictureKeep = -1000000;

}  // namespace

void addSamplePictureFiles(std::vector<ArchiveInputFile>& files) {
    files.push_back({"Picture/logo.png", pngOf(logoImage())});
    files.push_back({"Picture/window.png", pngOf(windowSkin())});
    files.push_back({"Picture/compass.png", pngOf(compassImage())});
    files.push_back({"Picture/cloud.png", pngOf(cloudImage())});
    files.push_back({"Picture/clouds_loop.mpg", writeFfmpegMovie("mpeg", "mpeg1video", 64, 48, 25, 25, movieFrame)});
}

CommonEventData samplePictureCommonEvent(int index) {
    CommonEventData record;
    record.id = index;
    record.name = "Pictures";
    record.trigger = 0x21;   // Auto while the variable equals the value
    record.conditionVariable = kSamplePicturesShownVariable;
    record.conditionValue = 0;
    std::vector<EventCommand>& c = record.commands;
    c.clear();
    c.push_back(pictureLine(kPictureShow | kCentre, show(kSampleLogoPicture, 30, 1, 1, 255, 320, 240), "Picture/logo.png"));
    c.push_back(pictureLine(kPictureShow | kWindowKind, show(100001, 0, 240, 64, 230, 392, 8), "Picture/window.png"));
    c.push_back(pictureLine(kPictureShow | kWindowKind, show(20, 0, 160, 12, 255, 412, 34), "<GRADX-900-009>"));
    c.push_back(pictureLine(kPictureShow | kWindowKind, show(21, 0, 32, 32, 255, 588, 24), "<CIRCLE>FRAME"));
    c.push_back(pictureLine(kPictureShow | kCentre, show(30, 0, 1, 1, 255, 596, 420), "Picture/compass.png"));
    for (int step = 1; step <= 8; ++step) {
        // Delayed moves turn the compass by 45 degrees every 30 frames.
        std::vector<std::int32_t> turn = {30, 10, 0, 0, kPictureKeep, kPictureKeep, 596, 420, 100, 450 * step, 0, 0x1000000, 30 * step};
        c.push_back(pictureLine(kPictureMove | kKeepZoom | kPictureKeepBlend, turn));
    }
    // Under the map, in the sky above the cliff edge at the map's top.
    c.push_back(pictureLine(kPictureShow | kMapScroll, show(kSampleCloudPicture, 0, 1, 1, 160, kSampleCloudX, kSampleCloudY, 200,
                                                 120 * 65536 + 110 * 256 + 160),
                        "Picture/cloud.png"));
    c.push_back(pictureLine(kPictureShow, show(40, 0, 1, 1, 255, 0, 432 - 48), "Picture/clouds_loop.mpg"));
    c.push_back(makeCommand(kPictureWaitCode, {30}));
    // Up and smaller: the logo glides to the top over 30 frames.
    c.push_back(pictureLine(kPictureMove | kPictureKeepBlend | kCentre, {kSampleLogoPicture, 30, 0, 0, kPictureKeep, kPictureKeep, 320, 80, 60, kPictureKeep, 0,
                                                       0x1000000, 0}));
    c.push_back(makeCommand(kPictureVariableCode, {kSamplePicturesShownVariable, 1, 0, 0x4 | 0x8}));
    c.push_back(makeCommand(kEndOfListCode));
    return record;
}

std::vector<EventCommand> sampleSignPictureCommands() {
    // The flowers tile of the sheet, three times its size, centred.
    return {pictureLine(kPictureShow | kCentre, show(kSampleCutOutPicture, 10, 1, 1, 255, 320, 200, 300),
                    "<CUT/X32-64/Y0-32>MapChip/tiles.png"),
            makeCommand(kEndOfListCode)};
}

std::vector<EventCommand> samplePlatePictureCommands() {
    return {pictureLine(kPictureShow, show(kSampleCapturePicture, 0, 1, 1, 255, 448, 8, 25), "<SCREENSHOT>"),
            makeCommand(kPictureWaitCode, {40}),
            pictureLine(kErase, {kSampleCapturePicture, 20}),
            makeCommand(kEndOfListCode)};
}

MapEventData sampleSignAndPlatePictureEvent(int id, int platePause) {
    std::vector<EventCommand> c = sampleSignPictureCommands();
    c.pop_back();
    c.push_back(makeCommand(kPictureWaitCode, {platePause}));
    for (const EventCommand& line : samplePlatePictureCommands()) c.push_back(line);
    c.back() = makeCommand(kPictureWaitCode, {1000000});
    c.push_back(makeCommand(kEndOfListCode));
    return parallelMapEvent(id, "Sign and plate pictures", 8, 6, std::move(c));
}

}  // namespace support
