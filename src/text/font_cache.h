#pragma once
// Fonts of text drawing: kit font handles made on demand per (slot, pixel size, outline width,
// antialias) and released all together, the default face chosen by the game's language, the
// faces of the four text slots, and the program-wide rendering mode.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

inline constexpr int kFontSlotCount = 4;        // slots a text selects; slot 4 is the text entry's
inline constexpr int kFontHandleLists = 100;
inline constexpr int kMaxFontPixelSize = 512;   // the kit makes fonts up to this size

// kitCreateFont's arguments: face, size, thickness, font type, character set, outline width.
using FontCreator = std::function<int(std::string_view, int, int, int, int, int)>;

class FontCache {
public:
    // List (slot x 10 + outline) x 2 + antialias holds the handle per pixel size: 0 not made
    // yet, -1 (the kit's failure) kept until the next reset.
    std::array<std::vector<std::int32_t>, kFontHandleLists> handleLists;
    std::int32_t plainFontType = 34;
    std::int32_t outlineFontType = 35;
    std::int32_t creationCount = 0;
    std::array<std::int32_t, kFontSlotCount> slotCharSets = {7, 7, 7, 7};
    std::int32_t defaultAntialias = 1;
    std::string defaultFace;
    std::vector<std::string> slotFaces = std::vector<std::string>(kFontSlotCount);
    std::int32_t textScale = 100;    // percent: 200 draws half-size text at double scale
    std::int32_t codePage = 65001;   // for the character lengths of the layout

    // How handles are made; kitCreateFont unless a test plugs in its own.
    FontCreator create;

    FontCache();

    // Makes sure the handle for these values exists. Antialias 0 or 1, any other value the
    // default. Only the handle read right after this call is valid: a later call may reset.
    void getHandle(int slot, int size, int thickness, int outline, int antialias);
    // The handle getHandle made for these values, 0 when none.
    std::int32_t handle(int slot, int size, int outline, int antialias) const;
    // Releases every handle and forgets their advances.
    void reset();

    // Width in pixels of one character drawn with the handle; each width is asked of the kit
    // once per handle.
    int advance(std::string_view character, int handle);

private:
    struct AdvanceTable {
        std::array<std::int16_t, 128> ascii;
        std::unordered_map<std::uint32_t, std::int32_t> others;
        AdvanceTable() { ascii.fill(-1); }
    };
    std::unordered_map<int, AdvanceTable> advances_;

    static int listIndex(int slot, int outline, int antialias);
    std::int32_t& entry(int list, int size);
    int makeHandle(int slot, int size, int thickness, int type, int outline);
};

FontCache& fontCache();
// The variable store's way to reset the cache when the font value changes (VariableEffects).
void installFontVariableEffects();

// Chooses the default face from the game's language (Game.dat setting byte 17) and the
// rendering mode (setting byte 14), fills empty slots with the default face and resets the
// cache.
void selectDefaultFonts();
// Sets slot 0..4's face; a face that is not installed falls back silently. Returns true.
bool setFontSlot(int slot, const std::string& face);

// What text layout asks of fonts: a handle and the width of one character. The kit answers by
// default; tests plug in a fixed-width font.
class TextMetrics {
public:
    virtual ~TextMetrics() = default;
    virtual int fontHandle(int slot, int size, int thickness, int outline, int antialias) = 0;
    virtual int advance(std::string_view character, int handle) = 0;
    // The glyph cache check of hardware drawing: the kit's handle caches its glyphs.
    virtual bool glyphCacheReady(int handle);
};

// The metrics in use (the kit's unless replaced); null restores the kit's.
TextMetrics& textMetrics();
void setTextMetrics(TextMetrics* metrics);
