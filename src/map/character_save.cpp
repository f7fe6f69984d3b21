// The character block of a save file (one per map event, in the map's section) and the
// player's section: the player's block, its followers, the step flags and the move and pixel
// histories. Fields are read only from the save version that first wrote them; an older save
// leaves the members it lacks as they were.

#include <algorithm>
#include <limits>

#include "base/save_stream.h"
#include "map/game_character.h"
#include "system/startup_state.h"

namespace {

// The writers and readers below must test the same version for the same field at the same place.
// Nothing in the block names its fields, so one mismatch shifts everything after it.
constexpr std::int16_t kWalkFlagsVersion = 112;
constexpr std::int16_t kBlinkVersion = 115;
constexpr std::int16_t kStepSizeVersion = 120;
constexpr std::int16_t kOpacityShiftVersion = 133;
constexpr std::int16_t kOverlayVersion = 138;   // also the shifts and the player's pixel history
constexpr std::int16_t kWalkInPlaceVersion = 139;

std::int64_t bytesLeft(const SaveStream& stream) { return stream.remaining(); }

// A count that cannot be right (negative, or more items than bytes left) is damage: the
// reader stops before allocating for it.
bool readCount(SaveStream& stream, std::int32_t& count, std::int64_t smallestItemBytes) {
    if (!stream.readI32(count)) return false;
    if (count >= 0 && count * smallestItemBytes <= bytesLeft(stream)) return true;
    // The mark tells a bad count from a read that simply failed, which returns above without
    // setting it here.
    stream.overflow = 1;
    return false;
}

// Half a tile is tileSize / 2 pixels, or tileSize * 2 quarter pixels. With 32-pixel tiles, 3 half
// tiles give 3 * 32 * 2 = 192. The product is clamped, since a damaged save can hold any cell.
std::int32_t quarterPixels(std::int64_t halfTiles) {
    const std::int64_t v = halfTiles * startupState().tileSize * 2;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Overlay names are stored as they were given: no code-page conversion.
bool readRawString16(SaveStream& stream, std::string& text) {
    const std::int32_t utf8 = stream.isUtf8;
    stream.isUtf8 = 1;
    const bool ok = stream.readString16(text);
    // The stream's own setting comes back whether or not the read worked, as later strings depend
    // on it.
    stream.isUtf8 = utf8;
    return ok;
}

bool readFlag(SaveStream& stream, std::uint8_t& value) { return stream.readU8(value); }

}  // namespace

// The order and width of each write must match readSave exactly. The version argument selects the
// fields, so the same character can be written in an older layout.
void Game_Character::writeSave(SaveStream& out, std::int16_t version) const {
    out.writeI32(id);
    out.writeI32(x);
    out.writeI32(y);
    out.writeI32(height);
    out.writeU8(erased);
    out.writeI32(tileGraphic);
    out.writeString16(graphicName);
    for (std::int16_t v : {opacity, blendType, direction, pattern}) out.writeI16(v);
    out.writeU8(forcedRoute);
    out.writeU8(through);
    route.writeSave(out);
    savedRoute.writeSave(out);
    for (std::int16_t v : {moveType, moveSpeed, moveFrequency, animSpeed, routeStep, savedRouteStep}) out.writeI16(v);
    for (std::uint8_t v : {directionFix, drawAbove, locked}) out.writeU8(v);
    // The count goes first so that the reader can check it against the bytes left before it
    // allocates.
    out.writeI32(static_cast<std::int32_t>(reservedValues.size()));
    for (std::int32_t v : reservedValues) out.writeI32(v);
    if (version >= kWalkFlagsVersion) {
        out.writeU8(walkAnime);
        out.writeU8(stepAnime);
    }
    if (version >= kBlinkVersion)
        for (std::int32_t v : {blinkColor, blinkPeriod, blinkPhase, blinkMode}) out.writeI32(v);
    if (version >= kStepSizeVersion) out.writeI32(stepSize);
    if (version >= kOpacityShiftVersion)
        for (std::int32_t v : {opacityShiftTarget, opacityShiftDuration, opacityShiftRemaining}) out.writeI32(v);
    // The fields from here on need at least this version, and the last one a still later version.
    if (version < kOverlayVersion) return;
    out.writeI16(static_cast<std::int16_t>(overlayGraphics.size()));
    for (const std::string& name : overlayGraphics) out.writeString16(name);
    out.writeI32(fixedCell);
    out.writeU8(maskLayer);
    out.writeI32(shiftX);
    out.writeI32(shiftY);
    if (version >= kWalkInPlaceVersion) out.writeI32(walkInPlace);
}

// Returns false at the first field that cannot be read. Members read up to then keep their new
// values, so after a failure the character is a mix of old and loaded state.
bool Game_Character::readSave(SaveStream& in) {
    if (!in.readI32(id) || !in.readI32(x) || !in.readI32(y) || !in.readI32(height) || !readFlag(in, erased))
        return false;
    // The drawn position is not stored; it is rebuilt from the cell, and the pixel offsets are
    // added further down once they are known.
    realX = quarterPixels(x);
    realY = quarterPixels(y);
    std::string name;
    if (!in.readI32(tileGraphic) || !in.readString16(name)) return false;
    // The name goes through setGraphic rather than straight into the member. Direction and pattern
    // are read after it, so the saved values have the last word.
    setGraphic(name);
    for (std::int16_t* v : {&opacity, &blendType, &direction, &pattern})
        if (!in.readI16(*v)) return false;
    if (!readFlag(in, forcedRoute) || !readFlag(in, through)) return false;
    if (!route.read(in) || !savedRoute.read(in)) {
        // A route that cannot be read counts as damage, like an impossible count.
        in.overflow = 1;
        return false;
    }
    for (std::int16_t* v : {&moveType, &moveSpeed, &moveFrequency, &animSpeed, &routeStep, &savedRouteStep})
        if (!in.readI16(*v)) return false;
    for (std::uint8_t* v : {&directionFix, &drawAbove, &locked})
        if (!readFlag(in, *v)) return false;
    std::int32_t count = 0;
    if (!readCount(in, count, 4)) return false;
    reservedValues.assign(static_cast<std::size_t>(count), 0);
    for (std::int32_t& v : reservedValues)
        if (!in.readI32(v)) return false;
    if (in.version >= kWalkFlagsVersion && (!readFlag(in, walkAnime) || !readFlag(in, stepAnime))) return false;
    if (in.version >= kBlinkVersion)
        for (std::int32_t* v : {&blinkColor, &blinkPeriod, &blinkPhase, &blinkMode})
            if (!in.readI32(*v)) return false;
    if (in.version >= kStepSizeVersion && !in.readI32(stepSize)) return false;
    if (in.version >= kOpacityShiftVersion)
        for (std::int32_t* v : {&opacityShiftTarget, &opacityShiftDuration, &opacityShiftRemaining})
            if (!in.readI32(*v)) return false;
    if (in.version >= kOverlayVersion) {
        std::int16_t overlays = 0;
        if (!in.readI16(overlays)) return false;
        // Each overlay is taken to need at least two bytes, which bounds the loop below by what
        // the stream can hold.
        if (overlays < 0 || overlays * std::int64_t{2} > bytesLeft(in)) {
            in.overflow = 1;
            return false;
        }
        // setOverlayGraphic is called with overlay numbers that start at 1, in the order they were
        // written.
        for (std::int32_t k = 1; k <= overlays; ++k) {
            std::string overlay;
            if (!readRawString16(in, overlay)) return false;
            setOverlayGraphic(overlay, k);
        }
        if (!in.readI32(fixedCell) || !readFlag(in, maskLayer) || !in.readI32(shiftX) || !in.readI32(shiftY))
            return false;
        // A character saved mid-slide is drawn where it stood, not slid back to its cell.
        realX = static_cast<std::int32_t>(realX + std::int64_t{shiftX} * 4);
        // Offsets are in pixels and the drawn position in quarter pixels, hence the factor of 4:
        // an offset of 10 adds 40.
        realY = static_cast<std::int32_t>(realY + std::int64_t{shiftY} * 4);
    }
    if (in.version >= kWalkInPlaceVersion && !in.readI32(walkInPlace)) return false;
    return true;
}

void Game_Player::writeSave(SaveStream& out, std::int16_t version) const {
    Game_Character::writeSave(out, version);
    // The number of blocks is fixed, whatever the size of the followers list; followers past it
    // are not written.
    out.writeI32(kFollowerCount);
    for (int k = 0; k < kFollowerCount; ++k) {
        if (static_cast<std::size_t>(k) < followers.size()) {
            followers[static_cast<std::size_t>(k)].writeSave(out, version);
        } else {
            // A missing follower is filled in by a default character. Its id follows the numbering
            // that moveTowardTarget uses, so the first follower is -3.
            Game_Character blank;
            blank.id = -3 - k;
            blank.writeSave(out, version);
        }
    }
    out.writeU8(followersInStep);
    out.writeU8(stepRecorded);
    out.writeI32(static_cast<std::int32_t>(moveHistory.size()));
    for (std::int32_t v : moveHistory) out.writeI32(v);
    if (version < kOverlayVersion) return;
    // The two histories are saved as pairs, so the longer one is cut to the length of the shorter.
    const std::size_t pairs = std::min(pixelHistoryX.size(), pixelHistoryY.size());
    out.writeI32(static_cast<std::int32_t>(pairs));
    for (std::size_t i = 0; i < pairs; ++i) {
        out.writeI32(pixelHistoryX[i]);
        out.writeI32(pixelHistoryY[i]);
    }
}

// Five followers are always kept, as the follower walk and the sprites expect: blocks past the
// fifth are read into a scratch character, and a save with fewer leaves the rest as they were.
bool Game_Player::readSave(SaveStream& in) {
    // The player's own character block comes first, then the followers and the histories, as
    // writeSave lays them out.
    if (!Game_Character::readSave(in)) return false;
    std::int32_t count = 0;
    // The smallest possible block size bounds the count, so a damaged value cannot start a long
    // run of reads.
    if (!readCount(in, count, kSmallestCharacterSaveBlock)) return false;
    // The list only grows here. It is sized before the loop because the loop holds references into
    // it.
    if (followers.size() < static_cast<std::size_t>(kFollowerCount)) followers.resize(kFollowerCount);
    for (std::int32_t k = 0; k < count; ++k) {
        Game_Character scratch;
        // Extra blocks still have to be read in full, since the fields after them can only be
        // found by passing over them.
        Game_Character& into = k < kFollowerCount ? followers[static_cast<std::size_t>(k)] : scratch;
        if (!into.readSave(in)) return false;
    }
    if (!readFlag(in, followersInStep) || !readFlag(in, stepRecorded)) return false;
    // count is used again from here on, now for the move history.
    if (!readCount(in, count, 4)) return false;
    moveHistory.assign(static_cast<std::size_t>(count), 0);
    for (std::int32_t& v : moveHistory)
        if (!in.readI32(v)) return false;
    // An older save ends here successfully and leaves the pixel histories as they were.
    if (in.version < kOverlayVersion) return true;
    // Each item is an x and a y of four bytes, so both lists come out the same length.
    if (!readCount(in, count, 8)) return false;
    pixelHistoryX.assign(static_cast<std::size_t>(count), 0);
    pixelHistoryY.assign(static_cast<std::size_t>(count), 0);
    for (std::int32_t i = 0; i < count; ++i)
        if (!in.readI32(pixelHistoryX[static_cast<std::size_t>(i)]) ||
            !in.readI32(pixelHistoryY[static_cast<std::size_t>(i)]))
            return false;
    return true;
}
