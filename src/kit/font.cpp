/*
 * Hands out fonts by handle, keeps a default font and measures text with either. One shared state
 * holds the renderers made by kitCreateFont and, apart from them, a short list of default
 * renderers. The default setters only edit a style record; the next kitDefaultFontRenderer call
 * finds or builds a renderer for it. kitCreateFont starts from a copy of that record, so later
 * changes to the defaults leave existing fonts alone. The state has no lock, so calls must not
 * overlap.
 */
#include "kit/font.h"

#include <algorithm>
#include <memory>

#include "kit/font_face_map.h"
#include "kit/font_state.h"
#include "kit/handle_table.h"
#include "kit/text_input.h"

namespace {

constexpr int kMaxFontSize = 512;
constexpr int kMaxCacheGlyphs = 4096;
// Switching the default font back and forth (message size, overlay size, error box) must not
// reopen the face each time, so a few recent default fonts are kept.
constexpr std::size_t kKeptDefaultFonts = 8;

struct KitFontState {
    HandleTable<std::unique_ptr<KitFontRenderer>> fonts;
    int cacheGlyphs = 512;
    KitFontStyle defaultStyle{.face = "MS Gothic", .size = 16, .thickness = 6, .type = 0, .edgeSize = 1};
    std::vector<std::unique_ptr<KitFontRenderer>> defaultFonts;   // most recent first
};

KitFontState& fontState() {
    static KitFontState s;
    return s;
}

// Decides whether a kept default font can be reused, so a new style field that changes the glyphs
// must be compared here too. The glyph cache size is not part of it: a kept font stays in use
// after kitSetFontCacheSize.
bool sameStyle(const KitFontStyle& a, const KitFontStyle& b) {
    return a.face == b.face && a.size == b.size && a.thickness == b.thickness && a.type == b.type &&
           a.edgeSize == b.edgeSize && a.italic == b.italic;
}

// Any antialiasing quality the game names is one antialiasing here; the edge bit stays.
int normalisedType(int type) {
    // Type 9, for example, has bit 0 set and 8 left over, and becomes 3; type 1 stays 1.
    const bool edged = (type & 1) != 0;
    const bool antialiased = (type & ~1) != 0;
    return (antialiased ? 2 : 0) | (edged ? 1 : 0);
}

// Needs non-empty text, which kitCharByteLength checks first. The bytes 0x82 0xA0 count as 2,
// while a lead byte that ends the text counts as 1, so a walk never steps past the end.
int codePage932Length(std::string_view text) {
    const auto b = static_cast<unsigned char>(text[0]);
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return lead && text.size() >= 2 ? 2 : 1;
}

}  // namespace

KitFontRenderer* kitFontRenderer(int font) {
    auto* found = fontState().fonts.get(font);
    return found ? found->get() : nullptr;
}

// The pointer stays good while its font is in the list: reordering moves only the owning pointers.
// It dies when newer styles push the font out or kitReleaseText runs, so fetch it again rather
// than store it.
KitFontRenderer* kitDefaultFontRenderer() {
    KitFontState& s = fontState();
    auto& kept = s.defaultFonts;
    auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& f) { return sameStyle(f->style(), s.defaultStyle); });
    if (it == kept.end()) {
        auto font = KitFontRenderer::create(s.defaultStyle, s.cacheGlyphs);
        // A style that cannot be built falls back to the default font used last; null comes back
        // only when none is kept.
        if (!font) return kept.empty() ? nullptr : kept.front().get();
        kept.insert(kept.begin(), std::move(font));
        if (kept.size() > kKeptDefaultFonts) kept.pop_back();
        return kept.front().get();
    }
    // Brings the match to the front and keeps the order of the rest: A B C with C found becomes C
    // A B.
    std::rotate(kept.begin(), it, it + 1);
    return kept.front().get();
}

int kitTextWidth(KitFontRenderer& font, std::string_view text) {
    int widest = 0, width = 0;
    for (std::size_t i = 0; i < text.size();) {
        // The loop has no step of its own; the decoder moves i on.
        const char32_t c = kitDecodeUtf8(text.data(), text.size(), i);
        if (c == '\n') {
            widest = std::max(widest, width);
            width = 0;
        } else if (c != '\r') {
            width += font.advance(c);
        }
    }
    // The last line has no newline to record its width, so it is compared here.
    return std::max(widest, width);
}

// A negative size, thickness or type and an empty face take the default style's value. A negative
// edge size gives 1 instead, and italic comes from the argument alone. Size 0 becomes 1 and 600
// becomes 512.
int kitCreateFont(std::string_view face, int size, int thickness, int fontType, int /*charSet*/, int edgeSize,
                  int italic, int /*handleToReuse*/) {
    KitFontState& s = fontState();
    KitFontStyle style = s.defaultStyle;
    if (!face.empty()) style.face = std::string(face);
    if (size >= 0) style.size = std::clamp(size, 1, kMaxFontSize);
    if (thickness >= 0) style.thickness = std::clamp(thickness, 0, 9);
    if (fontType >= 0) style.type = normalisedType(fontType);
    style.edgeSize = edgeSize >= 0 ? std::min(edgeSize, 9) : 1;
    style.italic = italic != 0;
    auto font = KitFontRenderer::create(style, s.cacheGlyphs);
    if (!font) return -1;
    return s.fonts.add(std::move(font));
}

int kitDeleteFont(int font) { return fontState().fonts.remove(font) ? 0 : -1; }

int kitDeleteAllFonts() {
    fontState().fonts.clear();
    return 0;
}

int kitIsFontValid(int font) { return kitFontRenderer(font) ? 1 : 0; }

// Applies to renderers built from now on; existing ones keep the size they were created with.
int kitSetFontCacheSize(int glyphs) {
    if (glyphs < 1) return -1;
    fontState().cacheGlyphs = std::min(glyphs, kMaxCacheGlyphs);
    return 0;
}

int kitFontUsesTextureCache(int font) { return kitIsFontValid(font); }

int kitIsFontInstalled(std::string_view face, int /*charSet*/) { return kitFaceIsAvailable(face) ? 1 : 0; }

int kitGetFontSize(int font) {
    KitFontRenderer* f = kitFontRenderer(font);
    return f ? f->style().size : -1;
}

int kitGetFontEdgeSize(int font) {
    KitFontRenderer* f = kitFontRenderer(font);
    return f ? f->edgeSize() : -1;
}

// The name is not checked here; a face that fails shows up only when the default renderer is next
// built.
int kitSetDefaultFont(std::string_view face, int /*charSet*/) {
    fontState().defaultStyle.face = face.empty() ? std::string("MS Gothic") : std::string(face);
    return 0;
}

// Size 0 is refused here, whereas kitCreateFont raises it to 1.
int kitSetDefaultFontSize(int size) {
    if (size < 1) return -1;
    fontState().defaultStyle.size = std::min(size, kMaxFontSize);
    return 0;
}

int kitSetDefaultFontThickness(int thickness) {
    if (thickness < 0) return -1;
    fontState().defaultStyle.thickness = std::min(thickness, 9);
    return 0;
}

int kitSetDefaultFontType(int fontType) {
    if (fontType < 0) return -1;
    fontState().defaultStyle.type = normalisedType(fontType);
    return 0;
}

int kitGetDefaultFontSize() { return fontState().defaultStyle.size; }
int kitGetDefaultFontType() { return fontState().defaultStyle.type; }

int kitGetTextWidth(std::string_view text) {
    KitFontRenderer* font = kitDefaultFontRenderer();
    return font ? kitTextWidth(*font, text) : -1;
}

int kitGetTextWidthWithFont(std::string_view text, int font, int /*vertical*/) {
    KitFontRenderer* f = kitFontRenderer(font);
    return f ? kitTextWidth(*f, text) : -1;
}

int kitCharByteLength(std::string_view text, int codePage) {
    if (text.empty()) return 0;
    // A byte that starts no valid character counts as one, so that a walk over any text
    // moves on and ends.
    if (codePage == 65001) return std::max(kitUtf8Length(text.data(), text.size()), 1);
    if (codePage == 932) return codePage932Length(text);
    return 1;
}

int kitAddPrivateFont(std::string_view path) { return kitRegisterPrivateFont(path); }
int kitRemovePrivateFont(std::string_view path) { return kitUnregisterPrivateFont(path); }

int kitRemoveAllPrivateFonts() {
    kitUnregisterAllPrivateFonts();
    return 0;
}

// Default renderers are outside the handle table, so kitDeleteAllFonts does not reach them and
// they are cleared separately. Both groups are gone before the font configuration is released. The
// default style and cache size survive.
void kitReleaseText() {
    kitDeleteAllFonts();
    fontState().defaultFonts.clear();
    kitDeleteAllTextInputs();
    kitReleaseFontConfig();
}
