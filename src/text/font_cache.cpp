/*
 * Keeps font handles in lists indexed by pixel size, one list for each mix of slot, outline and
 * antialias, and creates a handle when it is first asked for. Text layout reaches the cache
 * through TextMetrics, which asks for a handle and then for character widths measured with it.
 * Changing a face or choosing the default fonts ends in a reset, because existing handles keep the
 * face they were made with. A reset deletes all fonts at once, so code must not hold a handle
 * across one.
 */
#include "text/font_cache.h"

#include <algorithm>

#include "gamedata/game_settings.h"
#include "kit/font.h"
#include "system/system_state.h"
#include "text/text_report.h"
#include "variables/variable_effects.h"

namespace {

constexpr int kUtf8CharSet = 7;
constexpr int kGlyphCacheSize = 170;
constexpr int kCreationsBeforeReset = 100;
constexpr int kListLength = 500;
constexpr int kLanguageSetting = 17;
constexpr int kRenderModeSetting = 14;

struct FacePreference {
    int language;
    std::vector<std::string_view> faces;
};

int createWithKit(std::string_view face, int size, int thickness, int type, int charSet, int outline) {
    return kitCreateFont(face, size, thickness, type, charSet, outline, 0, -1);
}

// The first face of the list the system has, else the first of the list.
std::string firstInstalled(const std::vector<std::string_view>& faces) {
    for (const std::string_view face : faces)
        if (kitIsFontInstalled(face, -1) != 0) return std::string(face);
    return std::string(faces.front());
}

// Languages of 1 and below take the Japanese faces. A language above 7 returns the current face,
// so the default stays as it was.
std::string defaultFaceFor(int language, const std::string& current) {
    if (language <= 1) return kitIsFontInstalled("Meiryo", -1) != 0 ? "Meiryo" : "MS UI Gothic";
    switch (language) {
        case 2: return firstInstalled({"Malgun Gothic", "Batang", "Gulim"});
        case 3: return firstInstalled({"Microsoft JhengHei", "微軟正黑體", "PMingLiu", "新細明體"});
        case 4:
            return firstInstalled({"Microsoft YaHei", "黑体", "SimHei", "KaiTi", "楷体", "SimSun", "宋体",
                                   "SimSun-ExtB", "中易宋体"});
        case 5: return firstInstalled({"Arial", "Segoe UI", "Times New Roman", "MS Serif", "System"});
        case 6:
        case 7: {
            for (const std::string_view face : {"Segoe UI", "Times New Roman", "MS Serif"})
                if (kitIsFontInstalled(face, -1) != 0) return std::string(face);
            return "Arial";
        }
        default: return current;
    }
}

// The character's bytes packed into one key (a UTF-8 character has at most 4).
std::uint32_t characterKey(std::string_view character) {
    std::uint32_t key = 0;
    for (std::size_t i = 0; i < character.size() && i < 4; ++i) key = key << 8 | static_cast<std::uint8_t>(character[i]);
    return key;
}

class KitTextMetrics : public TextMetrics {
public:
    int fontHandle(int slot, int size, int thickness, int outline, int antialias) override {
        FontCache& cache = fontCache();
        cache.getHandle(slot, size, thickness, outline, antialias);
        return cache.handle(slot, size, outline, antialias);
    }
    int advance(std::string_view character, int handle) override { return fontCache().advance(character, handle); }
};

TextMetrics* installedMetrics = nullptr;

}  // namespace

FontCache::FontCache() : create(createWithKit) {}

int FontCache::listIndex(int slot, int outline, int antialias) {
    // Slot 2 with outline 3 and antialias 1 gives (20 + 3) * 2 + 1 = 47. The highest values, slot
    // 4 and outline 9, give 99, the last of the 100 lists.
    return (std::clamp(slot, 0, kFontSlotCount) * 10 + std::clamp(outline, 0, 9)) * 2 + (antialias == 1 ? 1 : 0);
}

std::int32_t& FontCache::entry(int list, int size) {
    std::vector<std::int32_t>& handles = handleLists[static_cast<std::size_t>(list)];
    if (handles.size() < static_cast<std::size_t>(size) + 1) handles.resize(static_cast<std::size_t>(size) + 1, 0);
    return handles[static_cast<std::size_t>(size)];
}

int FontCache::makeHandle(int slot, int size, int thickness, int type, int outline) {
    // Slot 4 has no face or character set of its own here: it takes the default face and slot 3's
    // character set.
    const int face = std::clamp(slot, 0, kFontSlotCount - 1);
    const std::string& name = slot < kFontSlotCount ? slotFaces[static_cast<std::size_t>(face)] : defaultFace;
    return create(name, size, thickness, type, slotCharSets[static_cast<std::size_t>(face)], outline);
}

// Thickness isn't part of the key: once a handle exists, a call that differs only in thickness
// keeps it until the next reset.
void FontCache::getHandle(int slot, int size, int thickness, int outline, int antialias) {
    int plainType = 0, edgeType = 1;
    if (antialias == 1) {
        plainType = 34;
        edgeType = 35;
    } else if (antialias != 0) {
        plainType = plainFontType;
        edgeType = outlineFontType;
        antialias = defaultAntialias;
    }
    // This comes before the lookup, so a reset can't wipe a handle already found to exist. It
    // fires on the call after the 101st creation.
    if (creationCount > kCreationsBeforeReset) reset();
    // Sizes outside the kit's range would only make the list huge; the kit clamps them anyway.
    size = std::clamp(size, 0, kMaxFontPixelSize);
    outline = std::clamp(outline, 0, 9);
    slot = std::clamp(slot, 0, kFontSlotCount);
    const int list = listIndex(slot, outline, antialias);
    if (entry(list, size) != 0) return;
    const int type = outline == 0 ? plainType : edgeType;
    // The glyph cache size applies to the handles created from now on.
    kitSetFontCacheSize(kGlyphCacheSize);
    int made = makeHandle(slot, size, thickness, type, outline);
    // A failure first releases every font and tries again. If that fails too, the error is
    // reported and slots 0 to 3 switch to the default face. The last result is stored even if
    // negative, so the non-zero test above prevents a new attempt on every call.
    if (made <= 0) {
        reset();
        made = makeHandle(slot, size, thickness, type, outline);
    }
    if (made <= 0) {
        const std::string face = slot < kFontSlotCount ? slotFaces[static_cast<std::size_t>(slot)] : defaultFace;
        reportTextError(face, "This font was not generable.", "");
        if (slot < kFontSlotCount) slotFaces[static_cast<std::size_t>(slot)] = defaultFace;
        made = makeHandle(slot, size, thickness, type, outline);
    }
    // entry() is called anew because a reset above may have cut the list back to 500 places.
    entry(list, size) = made;
    ++creationCount;
}

// Clamps the same way as getHandle, so both land on the same entry. It never grows a list, so a
// size beyond its end gives 0.
std::int32_t FontCache::handle(int slot, int size, int outline, int antialias) const {
    if (antialias != 0 && antialias != 1) antialias = defaultAntialias;
    size = std::clamp(size, 0, kMaxFontPixelSize);
    const auto& handles = handleLists[static_cast<std::size_t>(listIndex(slot, outline, antialias))];
    return static_cast<std::size_t>(size) < handles.size() ? handles[static_cast<std::size_t>(size)] : 0;
}

void FontCache::reset() {
    kitDeleteAllFonts();
    creationCount = 0;
    for (auto& handles : handleLists) handles.assign(kListLength, 0);
    // The widths are stored under handles that are no longer valid, so they have to go with the
    // fonts.
    advances_.clear();
}

// ASCII widths sit in an array where -1 means not asked yet; other characters go into a map under
// their packed bytes. A negative answer from the kit is stored as 0, so it isn't asked for again.
int FontCache::advance(std::string_view character, int handle) {
    AdvanceTable& table = advances_[handle];
    if (character.size() == 1 && static_cast<std::uint8_t>(character[0]) < 128) {
        std::int16_t& width = table.ascii[static_cast<std::uint8_t>(character[0])];
        if (width < 0) width = static_cast<std::int16_t>(std::max(0, kitGetTextWidthWithFont(character, handle, 0)));
        return width;
    }
    const auto [at, added] = table.others.try_emplace(characterKey(character), 0);
    if (added) at->second = std::max(0, kitGetTextWidthWithFont(character, handle, 0));
    return at->second;
}

FontCache& fontCache() {
    static FontCache cache;
    return cache;
}

// The order matters: the game's faces are read first, then the default face is settled, and only
// then can empty slots be filled with it. The reset follows, so that new handles use these faces.
void selectDefaultFonts() {
    FontCache& cache = fontCache();
    const GameSettingsData& settings = gameSettings();
    cache.slotFaces.assign(kFontSlotCount, std::string());
    for (int slot = 0; slot < kFontSlotCount; ++slot)
        cache.slotFaces[static_cast<std::size_t>(slot)] = settings.fontFaceSetting(slot);
    kitSetDefaultFontSize(10);
    kitSetDefaultFontThickness(5);
    // C remainder: -5 stays negative and takes the Japanese list, 102 behaves as 2.
    const int language = settings.signedByte(kLanguageSetting) % 100;
    cache.defaultFace = defaultFaceFor(language, cache.defaultFace);
    cache.codePage = 65001;
    liveSystemState().fontFaceText = cache.defaultFace;
    kitSetDefaultFont(cache.defaultFace, kUtf8CharSet);
    for (int slot = 0; slot < kFontSlotCount; ++slot) {
        std::string& face = cache.slotFaces[static_cast<std::size_t>(slot)];
        if (face.empty()) face = cache.defaultFace;
        cache.slotCharSets[static_cast<std::size_t>(slot)] = kUtf8CharSet;
    }
    cache.reset();
    cache.textScale = 100;
    switch (settings.byte(kRenderModeSetting)) {
        case 0:
            cache.plainFontType = 34;
            cache.outlineFontType = 35;
            cache.defaultAntialias = 1;
            break;
        case 1:
            cache.defaultAntialias = 0;
            cache.plainFontType = 0;
            cache.outlineFontType = 1;
            break;
        case 2:
            cache.textScale = 200;
            cache.plainFontType = 0;
            cache.outlineFontType = 1;
            break;
        default: break;
    }
}

// Slots outside 0 to 4 change nothing and still return true. The requested face is recorded in the
// system state even when another face is used in its place.
bool setFontSlot(int slot, const std::string& face) {
    if (slot < 0 || slot > kFontSlotCount) return true;
    FontCache& cache = fontCache();
    Game_SystemState& system = liveSystemState();
    const auto index = static_cast<std::size_t>(slot);
    if (system.fontSlotFaces.size() <= index) system.fontSlotFaces.resize(index + 1);
    if (system.fontSlotValues.size() <= index) system.fontSlotValues.resize(index + 1, 0);
    system.fontSlotFaces[index] = face;
    const auto place = [&](const std::string& chosen) {
        if (slot < kFontSlotCount)
            cache.slotFaces[index] = chosen;
        else
            system.fontFaceText = chosen;
    };
    if (!face.empty() && kitIsFontInstalled(face, kUtf8CharSet) != 0) {
        system.fontSlotValues[index] = 1;
        place(face);
    } else {
        // The recorded value tells the outcomes apart: 1 installed, 0 no face asked for, -1 asked
        // for but not installed. The last two use the game's own setting, or the default face if
        // that is empty; slot 4 goes straight to the default.
        system.fontSlotValues[index] = face.empty() ? 0 : -1;
        const std::string& fromGame = slot < kFontSlotCount ? gameSettings().fontFaceSetting(slot) : std::string();
        place(fromGame.empty() ? cache.defaultFace : fromGame);
    }
    cache.reset();
    return true;
}

bool TextMetrics::glyphCacheReady(int handle) {
    return kitFontUsesTextureCache(handle) != 0 && kitIsFontValid(handle) != 0;
}

TextMetrics& textMetrics() {
    static KitTextMetrics kit;
    return installedMetrics ? *installedMetrics : kit;
}

// The pointer is only borrowed: the object has to outlive its use, or be replaced with null before
// it goes away.
void setTextMetrics(TextMetrics* metrics) { installedMetrics = metrics; }

void installFontVariableEffects() {
    variableEffects().fontsChanged = [] { fontCache().reset(); };
}
