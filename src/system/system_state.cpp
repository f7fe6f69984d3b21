/*
 * Fills, copies, saves and loads the system-state record. reset() derives defaults from the
 * start-up values and the player's speed setting, while writeSave() and readSave() walk the same
 * fields in the same order, later ones gated by save version. The section carries no field names,
 * so a field added, moved or gated on one side needs the same change on the other, or everything
 * after it is misread. Kit handles have one owner at a time: a copy forgets them, a move hands
 * them over, and assignment releases the old ones first.
 */
#include "system/system_state.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "base/control_sequence.h"
#include "base/save_stream.h"
#include "catalogue/translate.h"
#include "gamedata/database_load.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "system/game_ini.h"
#include "system/startup_state.h"

namespace {

// Set once the live record exists, so that resetting any record can update the live one's
// speed without constructing it from inside its own constructor.
Game_SystemState* liveRecord = nullptr;

constexpr int kFirstChoiceLayoutVersion = 230;
constexpr std::int32_t kSoundByFileName = -3;
// The last ten records of each sound list hold the sounds played by file name.
constexpr std::int32_t kFileNameSoundSlots = 10;

// Width before doubling: 640 pixels at scale 2 give 320. The lower bound of 1 keeps a scale of 0
// from dividing by zero.
int screenWidthUnscaled() {
    const StartupState& s = startupState();
    return s.screenWidth / std::max(1, s.screenScale);
}

// With 50 records the bound is 40: id 39 is saved as it is, 40 as -3, and -1 stays -1. With a
// missing list the bound is -11, so -1 is saved as -3 too.
std::int32_t savedSoundId(std::int32_t id, std::int32_t records) {
    const std::int32_t limit = records < 0 ? -1 : records;
    return id < limit - kFileNameSoundSlots ? id : kSoundByFileName;
}

// The bit pattern goes out, not a rounded number: 1.0f is stored as 0x3F800000. It fills one
// int32, which is why readSave() can pass over it with skipI32().
void writeFloat(SaveStream& out, float value) {
    out.writeI32(std::bit_cast<std::int32_t>(value));
}

void writeStringList32(SaveStream& out, const std::vector<std::string>& list) {
    out.writeI32(static_cast<std::int32_t>(list.size()));
    for (const std::string& text : list) out.writeString32(text);
}

// Two passes over the sets: the end values and frames left of both sets come first, then the start
// values and totals of both. The section is therefore not grouped by set, and merging the loops
// would change the layout.
void writeFilterValues(SaveStream& out, const ScreenFilterState& f) {
    for (const ScreenFilterSet& set : f.sets) {
        for (std::int32_t v : set.hsbEnd) out.writeI32(v);
        out.writeI32(set.blurEnd);
        out.writeI32(set.hsbFramesLeft);
        out.writeI32(set.blurFramesLeft);
    }
    for (const ScreenFilterSet& set : f.sets) {
        for (std::int32_t v : set.hsbStart) out.writeI32(v);
        out.writeI32(set.blurStart);
        out.writeI32(set.hsbTotal);
        out.writeI32(set.blurTotal);
    }
}

// Reads fields in order and stops at the first that does not fit; the stream's overflow flag
// then tells the caller, and every field read before it stays stored.
class SectionReader {
public:
    explicit SectionReader(SaveStream& in) : in_(in) {}
    bool ok() const { return ok_; }

    SectionReader& u8(std::uint8_t& v) { return step([&] { return in_.readU8(v); }); }
    SectionReader& i16(std::int16_t& v) { return step([&] { return in_.readI16(v); }); }
    SectionReader& i32(std::int32_t& v) { return step([&] { return in_.readI32(v); }); }
    // Reads into a throwaway so that the position still moves past a value the record does not
    // take.
    SectionReader& skipI32() {
        std::int32_t ignored = 0;
        return i32(ignored);
    }
    SectionReader& string16(std::string& v) { return step([&] { return in_.readString16(v); }); }
    SectionReader& string32(std::string& v) { return step([&] { return in_.readString32(v); }); }

    // A list grows to the stored count and never shrinks; entries past the count stay.
    SectionReader& i32List(std::vector<std::int32_t>& list) {
        return list32(list, 4, [&](std::int32_t& v) { return in_.readI32(v); });
    }
    // Four bytes is taken as the least one string entry can occupy, which bounds the count
    // list32() accepts.
    SectionReader& string32List(std::vector<std::string>& list) {
        return list32(list, 4, [&](std::string& v) { return in_.readString32(v); });
    }

private:
    // After the first failure ok_ stays false and read is no longer called, so the rest of a chain
    // leaves its targets and the stream position alone. Callers can chain freely and test ok()
    // once at the end.
    template <class F>
    SectionReader& step(F&& read) {
        if (ok_) ok_ = read();
        return *this;
    }

    template <class T, class F>
    SectionReader& list32(std::vector<T>& list, std::int32_t smallestItem, F&& readItem) {
        std::int32_t count = 0;
        if (!i32(count).ok()) return *this;
        // A count that cannot fit in the bytes left is damage: refuse it before growing the list.
        const std::int64_t left = std::int64_t{in_.size} - in_.position;
        // Dividing the bytes left avoids the overflow that multiplying a damaged count could
        // cause. With 40 bytes left and 4 per item, a count of 10 passes and 11 is refused.
        if (count < 0 || count > left / smallestItem) {
            // The count itself was read without trouble, so the stream has not raised its flag; it
            // is set here to make a refused count look like a short stream to the caller.
            in_.overflow = 1;
            ok_ = false;
            return *this;
        }
        // A stored count of 3 read into a list of 5 replaces entries 0 to 2 and leaves 3 and 4 as
        // they were.
        if (list.size() < static_cast<std::size_t>(count)) list.resize(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count && ok_; ++i) ok_ = readItem(list[static_cast<std::size_t>(i)]);
        return *this;
    }

    SaveStream& in_;
    bool ok_ = true;
};

// Mirrors writeFilterValues(): both sets' end values and frames left, then both sets' start values
// and totals.
void readFilterValues(SectionReader& r, ScreenFilterState& f) {
    for (ScreenFilterSet& set : f.sets)
        r.i32(set.hsbEnd[0]).i32(set.hsbEnd[1]).i32(set.hsbEnd[2]).i32(set.blurEnd).i32(set.hsbFramesLeft).i32(
            set.blurFramesLeft);
    for (ScreenFilterSet& set : f.sets)
        r.i32(set.hsbStart[0]).i32(set.hsbStart[1]).i32(set.hsbStart[2]).i32(set.blurStart).i32(set.hsbTotal).i32(
            set.blurTotal);
}

}  // namespace

Game_SystemState::Game_SystemState() {
    mainInterpreter.reset(true);
    reset();
}

// The copied handle numbers still belong to the other record. Keeping them would make both
// destructors release the same images.
Game_SystemState::Game_SystemState(const Game_SystemState& other) : SystemStateFields(other) {
    forgetScreenHandles();
}

// Its own handles must be released before the member-wise assignment overwrites their numbers. The
// self-assignment test comes first because otherwise the record would release the images it is
// meant to keep.
Game_SystemState& Game_SystemState::operator=(const Game_SystemState& other) {
    if (this == &other) return *this;
    releaseScreenHandles();
    SystemStateFields::operator=(other);
    forgetScreenHandles();
    return *this;
}

// Moving an integer only copies it, so the source must drop its handles, or its destructor would
// delete images this record now owns.
Game_SystemState::Game_SystemState(Game_SystemState&& other) noexcept : SystemStateFields(std::move(other)) {
    other.forgetScreenHandles();
}

Game_SystemState& Game_SystemState::operator=(Game_SystemState&& other) noexcept {
    if (this == &other) return *this;
    releaseScreenHandles();
    SystemStateFields::operator=(std::move(other));
    other.forgetScreenHandles();
    return *this;
}

Game_SystemState::~Game_SystemState() {
    releaseScreenHandles();
}

// Handles of 0 or below are skipped, so this does nothing for a record that was moved from or
// never made an image. Forgetting them at the end makes a second call harmless.
void Game_SystemState::releaseScreenHandles() {
    for (int slot = 0; slot < 2; ++slot) {
        if (captures.softImage[slot] > 0) kitReleaseSoftImage(captures.softImage[slot]);
        if (captures.image[slot] > 0) kitDeleteImage(captures.image[slot]);
    }
    if (filters.screenGraph > 0) kitDeleteImage(filters.screenGraph);
    forgetScreenHandles();
}

// Resets the handle numbers only; the recapture and captured-this-frame flags keep their values,
// copied ones included.
void Game_SystemState::forgetScreenHandles() {
    captures.softImage = {-1, -1};
    captures.image = {-1, -1};
    filters.screenGraph = -1;
}

// Not a full wipe: fields not assigned here, such as the tone, the play time and the captures,
// keep their values.
void Game_SystemState::reset() {
    const StartupState& startup = startupState();
    const int width = screenWidthUnscaled();
    // The unscaled width decides, so a 640-pixel screen at scale 1 gets size 22, but the same
    // screen at scale 2 counts as 320 and gets 12.
    messageFontSize = width >= 800 ? 28 : width >= 640 ? 22 : 12;
    sysVar28 = 0;
    bgsVolume = seVolume = bgmVolume = 100;
    sysVar23 = width >= 640 ? 10 : 5;
    sysVar49 = 0;
    speedFactor = 1.0f;
    const int tile = startup.tileSize;
    // With 32-pixel tiles these four become 320, 137 (from 137.6), 150 (from 150.4) and 400.
    sysVar5 = static_cast<std::int16_t>(10 * tile);
    sysVar6 = static_cast<std::int16_t>(std::trunc(4.3 * tile));
    sysVar40 = static_cast<std::int16_t>(std::trunc(4.7 * tile));
    sysVar41 = static_cast<std::int16_t>(std::trunc(12.5 * tile));

    PlayerSettings& player = playerSettings();
    // Clamped in the shared settings themselves, since the value indexes the three-entry
    // kSpeedFactors below: a stored 7 becomes 2 and selects 0.25.
    player.frameSkip = std::clamp(player.frameSkip, 0, 2);
    speedMode = player.frameSkip;
    // While the live record is being constructed the pointer is still null and this record stands
    // in for it. Any other record takes the mode but keeps the factor 1.0 set above; the real
    // factor goes to the live one.
    Game_SystemState& live = liveRecord ? *liveRecord : *this;
    live.speedMode = player.frameSkip;
    live.speedFactor = static_cast<float>(kSpeedFactors[static_cast<std::size_t>(player.frameSkip)]);

    sysVar123 = 0;
    sysVar125 = 5;
    sysVar122 = 0;
    diagonalSpeedX = diagonalSpeedY = 100;
    // The filter fields are cleared one by one so that screenGraph survives. Replacing the whole
    // struct would lose the handle of a draw target that still has to be released.
    filters.filtersOn = 0;
    filters.hueMode = {};
    filters.sets = {};
    const bool choiceLayout = startup.gameDataVersion >= kFirstChoiceLayoutVersion;
    // From version 230 on this is 14 at scale 1 and 7 at scale 2; older data gets -999.
    sysVar26 = sysVar27 = choiceLayout ? 14 / std::max(1, startup.screenScale) : -999;
    languageOverride = -1;
    reservedString4.clear();
    fontSlotFaces.assign(5, std::string());
    fontSlotValues.assign(5, 0);
}

SaveSoundLists currentSaveSoundLists() {
    return {SystemDatabase.recordCount(1), SystemDatabase.recordCount(2)};
}

bool Game_SystemState::writeSave(SaveStream& out) const {
    return writeSave(out, currentSaveSoundLists());
}

// v selects which fields are written, and readSave() goes by the stream's version, so the two must
// agree for the section to be read back correctly.
bool Game_SystemState::writeSave(SaveStream& out, const SaveSoundLists& soundLists, std::int16_t v) const {
    out.writeU8(reservedByte1);
    out.writeU8(reservedByte2);
    out.writeI32(playTimeSeconds);
    out.writeI32(reservedInt);
    out.writeI32(savedSoundId(currentBgmId, soundLists.bgmRecords));
    out.writeI32(savedSoundId(currentBgsId, soundLists.bgsRecords));
    // readSave() discards the speed factor and mode, but both must still be written to keep the
    // later fields in place.
    writeFloat(out, speedFactor);
    out.writeI32(speedMode);
    for (std::int32_t x : {sysVar0, messageLayout1, messageLayout2, choiceLayout1, choiceLayout2, choiceSound1,
                           choiceSound2, choiceSound3, choiceInitialCursor})
        out.writeI32(x);
    for (const auto* channels : {&tone.current, &tone.target, &tone.start})
        for (std::int16_t x : *channels) out.writeI16(x);
    out.writeI16(tone.remaining);
    out.writeI16(tone.total);
    for (std::int16_t x : tone.flash) out.writeI16(x);
    out.writeI16(tone.flashLeft);
    out.writeI16(tone.flashLength);
    out.writeI32(messageFontSize);
    for (std::int32_t x : {panoramaImage, panoramaSetting1, panoramaSetting2, fogImage, fogSetting1, fogSetting2,
                           fogBlend, fogOpacity})
        out.writeI32(x);
    out.writeU8(eventMotionFlag);
    out.writeI16(partySetting);
    out.writeI32(keyRepeatDelay);
    out.writeI32(keyRepeatInterval);
    for (std::int16_t x : {sysVar5, sysVar6, sysVar40, sysVar41}) out.writeI16(x);
    for (std::int32_t x : {messageTextSpeed, pictureTextSpeed, sysVar10}) out.writeI32(x);
    out.writeU8(sysVar14);
    // Filler for the extra int32 that readSave() skips in these versions.
    if (v <= 96) out.writeI32(0);
    out.writeI32(scrollLocked);
    if (v >= 98) {
        out.writeI32(sysVar21);
        out.writeI32(sysVar73);
    }
    if (v >= 100) {
        out.writeI32(transitionGraphicId);
        out.writeI32(transitionFrames);
        out.writeU8(transitionFlag);
        writeStringList32(out, partyNames);
        out.writeI32(static_cast<std::int32_t>(partyValues.size()));
        for (std::int32_t x : partyValues) out.writeI32(x);
        for (std::int32_t x : {sysVar22, panoramaValue, fogValue, sysVar59, sysVar60}) out.writeI32(x);
    }
    if (v >= 101) {
        for (int slot = 0; slot < 3; ++slot) {
            out.writeI32(keyConfig.keyboard[slot]);
            out.writeI32(keyConfig.pad[slot]);
        }
    }
    if (v >= 102) out.writeI16(followerSpacing);
    if (v >= 103) {
        out.writeString16(systemString26);
        out.writeString16(systemString27);
    }
    if (v >= 104) out.writeI32(sysVar28);
    if (v >= 106)
        for (std::int32_t x : {bgmVolume, bgsVolume, seVolume}) out.writeI32(x);
    if (v >= 108) {
        out.writeString16(bgmFileName);
        for (std::int32_t x : bgmPlayValues) out.writeI32(x);
        out.writeString16(bgsFileName);
        for (std::int32_t x : bgsPlayValues) out.writeI32(x);
    }
    if (v >= 109) {
        out.writeString16(panoramaFileName);
        out.writeString16(fogFileName);
        out.writeU8(mouseCursorVisible);
    }
    if (v >= 110) out.writeU8(followersVisible);
    // The stored order is 1, 3, 2, and the reader follows it.
    if (v >= 119) {
        out.writeString16(reservedString1);
        out.writeString16(reservedString3);
        out.writeString16(reservedString2);
    }
    // Entries are written in table order, each from its own version on: version 130 writes down to
    // sysVar122 and stops before sysVar127. A new entry belongs where readSave() reads it.
    const std::pair<std::int16_t, std::int32_t> laterValues[] = {
        {121, sysVar49},       {122, sysVar42},       {124, sysVar50},
        {126, sysVar23},       {128, tileDrawMode},   {129, sysVar123},
        {129, sysVar125},      {130, sysVar122},      {131, sysVar127},
        {132, diagonalSpeedX}, {132, diagonalSpeedY}, {132, screenCenterOffsetX},
        {132, screenCenterOffsetY},
    };
    for (const auto& [since, x] : laterValues)
        if (v >= since) out.writeI32(x);
    if (v >= 134) out.writeU8(inputFlag1);
    if (v >= 136) out.writeU8(inputFlag2);
    if (v >= 137) {
        for (std::int32_t x : {characterSortValue, filters.filtersOn, filters.hueMode[0], filters.hueMode[1]})
            out.writeI32(x);
        writeFilterValues(out, filters);
    }
    if (v >= 138) {
        for (std::int32_t x : {effectValue, sysVar26, sysVar27, languageOverride}) out.writeI32(x);
        out.writeString32(reservedString4);
        // Only the faces are saved; fontSlotValues is not part of the section.
        writeStringList32(out, fontSlotFaces);
    }
    return true;
}

bool Game_SystemState::readSave(SaveStream& in, bool live) {
    // The reads below change strings in place, without a copy, move or destruction of the record
    // that textMarks could react to, so the marks are dropped first.
    forgetAllTextMarks();
    const std::int16_t v = in.version;
    SectionReader r(in);
    // A sound id may come back as -3; the file name that goes with it is stored only from version
    // 108 on.
    r.u8(reservedByte1).u8(reservedByte2).i32(playTimeSeconds).i32(reservedInt).i32(currentBgmId).i32(currentBgsId);
    r.skipI32().skipI32();   // the speed factor and mode: the player's speed survives a load
    r.i32(sysVar0).i32(messageLayout1).i32(messageLayout2).i32(choiceLayout1).i32(choiceLayout2);
    r.i32(choiceSound1).i32(choiceSound2).i32(choiceSound3).i32(choiceInitialCursor);
    for (auto* channels : {&tone.current, &tone.target, &tone.start})
        for (std::int16_t& c : *channels) r.i16(c);
    r.i16(tone.remaining).i16(tone.total).i16(tone.flash[0]).i16(tone.flash[1]).i16(tone.flash[2]);
    r.i16(tone.flashLeft).i16(tone.flashLength).i32(messageFontSize);
    r.i32(panoramaImage).i32(panoramaSetting1).i32(panoramaSetting2).i32(fogImage).i32(fogSetting1);
    r.i32(fogSetting2).i32(fogBlend).i32(fogOpacity);
    r.u8(eventMotionFlag).i16(partySetting).i32(keyRepeatDelay).i32(keyRepeatInterval);
    r.i16(sysVar5).i16(sysVar6).i16(sysVar40).i16(sysVar41);
    r.i32(messageTextSpeed).i32(pictureTextSpeed).i32(sysVar10).u8(sysVar14);
    // Saves of version 96 and older carry one more int32 here.
    if (v <= 96) r.skipI32();
    r.i32(scrollLocked);
    if (v >= 98) r.i32(sysVar21).i32(sysVar73);
    if (v >= 100) {
        r.i32(transitionGraphicId).i32(transitionFrames).u8(transitionFlag);
        r.string32List(partyNames).i32List(partyValues);
        r.i32(sysVar22).i32(panoramaValue).i32(fogValue).i32(sysVar59).i32(sysVar60);
    }
    if (v >= 101)
        for (int slot = 0; slot < 3; ++slot) r.i32(keyConfig.keyboard[slot]).i32(keyConfig.pad[slot]);
    if (v >= 102) r.i16(followerSpacing);
    if (v >= 103) r.string16(systemString26).string16(systemString27);
    if (v >= 104) r.i32(sysVar28);
    if (v >= 106) r.i32(bgmVolume).i32(bgsVolume).i32(seVolume);
    if (v >= 108) {
        r.string16(bgmFileName).i32(bgmPlayValues[0]).i32(bgmPlayValues[1]).i32(bgmPlayValues[2]);
        r.string16(bgsFileName).i32(bgsPlayValues[0]).i32(bgsPlayValues[1]).i32(bgsPlayValues[2]);
    }
    if (v >= 109) {
        r.string16(panoramaFileName).string16(fogFileName).u8(mouseCursorVisible);
        // Testing ok() here makes sure the value really came from the save. A failure further on
        // does not undo the cursor change.
        if (live && r.ok()) kitShowMouseCursor(mouseCursorVisible);
    }
    if (v >= 110) r.u8(followersVisible);
    if (v >= 119) r.string16(reservedString1).string16(reservedString3).string16(reservedString2);
    if (v >= 121) r.i32(sysVar49);
    if (v >= 122) r.i32(sysVar42);
    if (v >= 124) r.i32(sysVar50);
    if (v >= 126) r.i32(sysVar23);
    if (v >= 128) r.i32(tileDrawMode);
    if (v >= 129) r.i32(sysVar123).i32(sysVar125);
    if (v >= 130) r.i32(sysVar122);
    if (v >= 131) r.i32(sysVar127);
    if (v >= 132) r.i32(diagonalSpeedX).i32(diagonalSpeedY).i32(screenCenterOffsetX).i32(screenCenterOffsetY);
    if (v >= 134) r.u8(inputFlag1);
    if (v >= 136) r.u8(inputFlag2);
    if (v >= 137) {
        r.i32(characterSortValue).i32(filters.filtersOn).i32(filters.hueMode[0]).i32(filters.hueMode[1]);
        readFilterValues(r, filters);
        // The handle is not saved, so a load with filters on needs a target made here. One the
        // record already owns is reused, as making another would lose the old handle.
        if (live && r.ok() && filters.filtersOn != 0 && filters.screenGraph == -1) {
            const StartupState& s = startupState();
            filters.screenGraph = kitMakeScreenImage(s.screenWidth, s.screenHeight, 0);
        }
    }
    if (v >= 138) {
        r.i32(effectValue).i32(sysVar26).i32(sysVar27).i32(languageOverride);
        // -1 leaves the language alone; other values are reduced to two, so 3 selects 1 and -2
        // selects 0.
        if (live && r.ok() && languageOverride != -1) SystemLanguage = languageOverride <= 0 ? 0 : 1;
        r.string32(reservedString4).string32List(fontSlotFaces);
    }
    // Older saves stored layout codes in texts in the form before the count byte.
    if (r.ok() && v < 125)
        for (std::string* text : {&panoramaFileName, &fogFileName, &reservedString1, &reservedString2, &reservedString3})
            *text = upgradeControlSequences(std::move(*text));
    return r.ok();
}

// The record is built once, on first request. liveRecord is set only after the constructor
// returns, because reset() runs inside it and calling this function from there would re-enter the
// initialisation.
Game_SystemState& liveSystemState() {
    static Game_SystemState* live = [] {
        auto* record = new Game_SystemState();
        liveRecord = record;
        return record;
    }();
    return *live;
}

// Loading leaves speedMode and speedFactor untouched, so they are set here from the player's
// settings, the clamped mode being written back: mode 1 gives 0.5. Unlike reset(), this creates
// the live record if there is none yet.
void applySpeedSetting() {
    const std::int32_t mode = std::clamp(playerSettings().frameSkip, 0, 2);
    playerSettings().frameSkip = mode;
    Game_SystemState& system = liveSystemState();
    system.speedMode = mode;
    system.speedFactor = static_cast<float>(kSpeedFactors[static_cast<std::size_t>(mode)]);
}
