/*
 * Turns characters into alpha masks and pixel advances with FreeType, one renderer per font style.
 * Creating a renderer opens its main face and fixes the baseline; glyph and advance then find a
 * face through locate, which opens fallback faces as characters need them. Masks live in a
 * least-recently-used cache of limited size, while advances are kept separately and are not
 * evicted. The UTF-8 functions at the end turn text into the characters these methods take.
 */
#include "kit/glyph_cache.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kit/font_face_map.h"

namespace {

// One library serves all renderers. It is set up on the first call, and a failure is remembered as
// nullptr, which create checks before opening any face.
FT_Library freeType() {
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        return FT_Init_FreeType(&lib) == 0 ? lib : nullptr;
    }();
    return library;
}

// A face's bold is synthesised by growing its outlines: 1/24 of the em at thickness 7 (the
// weight FreeType's own emboldening uses), 1/12 at thickness 9. In 26.6 pixels.
long boldStrength(int size, int thickness) { return thickness >= 7 ? size * 64L * (thickness - 5) / 48 : 0; }

// Matrix entries are 16.16 fixed point, so 0x3333 is about 0.2: a point 10 pixels above the
// baseline moves 2 pixels right, and the baseline stays put.
void shear(FT_Outline& outline) {
    FT_Matrix italic{0x10000, 0x3333, 0, 0x10000};  // x += 0.2 y
    FT_Outline_Transform(&outline, &italic);
}

// The edge: every pixel within the edge size of the glyph, the distance measured so that size 1
// takes the eight neighbours and larger sizes round the corners off.
KitGlyphMask dilate(const KitGlyphMask& body, int r) {
    KitGlyphMask edge;
    edge.left = body.left - r;
    edge.top = body.top - r;
    edge.width = body.width + 2 * r;
    edge.height = body.height + 2 * r;
    edge.alpha.assign(static_cast<std::size_t>(edge.width) * edge.height, 0);
    // The limit r * r + r gives the shape. For r = 1 it is 2, so the diagonal (1, 1) is in; for r
    // = 2 it is 6, so (2, 1) with 5 is in and the corner (2, 2) with 8 is out.
    std::vector<std::pair<int, int>> kernel;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (dx * dx + dy * dy <= r * r + r) kernel.emplace_back(dx, dy);
    for (int y = 0; y < body.height; ++y)
        for (int x = 0; x < body.width; ++x) {
            const std::uint8_t a = body.alpha[static_cast<std::size_t>(y) * body.width + x];
            if (!a) continue;
            for (auto [dx, dy] : kernel) {
                // The edge mask is r wider on each side, so the offsets stay inside it: y = 0 with
                // dy = -r lands on row 0.
                std::uint8_t& e = edge.alpha[static_cast<std::size_t>(y + r + dy) * edge.width + (x + r + dx)];
                // Taking the maximum keeps soft antialiased borders and stops overlapping stamps
                // from adding up.
                e = std::max(e, a);
            }
        }
    return edge;
}

KitGlyphMask maskFromBitmap(const FT_Bitmap& bitmap) {
    KitGlyphMask mask;
    mask.width = static_cast<int>(bitmap.width);
    mask.height = static_cast<int>(bitmap.rows);
    mask.alpha.resize(static_cast<std::size_t>(mask.width) * mask.height);
    const int pitch = std::abs(bitmap.pitch);
    for (int y = 0; y < mask.height; ++y) {
        // A negative pitch is read as rows stored bottom first, so the mask comes out top row
        // first either way.
        const int srcRow = bitmap.pitch >= 0 ? y : mask.height - 1 - y;
        const unsigned char* src = bitmap.buffer + static_cast<std::size_t>(srcRow) * pitch;
        std::uint8_t* dst = mask.alpha.data() + static_cast<std::size_t>(y) * mask.width;
        // Mono bitmaps pack eight pixels to a byte, leftmost in the high bit: x = 10 is byte 1,
        // bit 0x20. Other bitmaps are read as one coverage byte per pixel.
        for (int x = 0; x < mask.width; ++x) {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            else
                dst[x] = src[x];
        }
    }
    return mask;
}

}  // namespace

// Owns its FreeType face and closes it on destruction, which the early returns in openSlot rely
// on.
struct KitFontRenderer::FaceSlot {
    FT_Face face = nullptr;
    bool synthBold = false;
    ~FaceSlot() {
        if (face) FT_Done_Face(face);
    }
};

KitFontRenderer::KitFontRenderer(const KitFontStyle& style, int cacheGlyphs) : style_(style), cacheGlyphs_(cacheGlyphs) {}
// Defined here because destroying the slots needs the complete FaceSlot type.
KitFontRenderer::~KitFontRenderer() = default;

std::unique_ptr<KitFontRenderer> KitFontRenderer::create(const KitFontStyle& style, int cacheGlyphs) {
    // At least one entry is required: with a limit of 0, glyph would try to evict from an empty
    // list.
    std::unique_ptr<KitFontRenderer> font(new KitFontRenderer(style, std::max(cacheGlyphs, 1)));
    if (!freeType() || !font->openPrimary()) return nullptr;
    return font;
}

KitFontRenderer::FaceSlot* KitFontRenderer::openSlot(const std::string& path, int index) {
    auto slot = std::make_unique<FaceSlot>();
    if (FT_New_Face(freeType(), path.c_str(), index, &slot->face) != 0) {
        slot->face = nullptr;
        return nullptr;
    }
    // Advances and masks are both worked out from scalable outlines, so a bitmap-only face is
    // refused. A width of 0 means the same as the height.
    if (!FT_IS_SCALABLE(slot->face) || FT_Set_Pixel_Sizes(slot->face, 0, static_cast<FT_UInt>(style_.size)) != 0)
        return nullptr;
    // fontconfig answers a bold request with the regular file when the family has no bold, so
    // the face itself says whether it is bold.
    slot->synthBold = style_.thickness >= 7 && !(slot->face->style_flags & FT_STYLE_FLAG_BOLD);
    // The slots are held by pointer, so the address returned stays good when the vector grows.
    faces_.push_back(std::move(slot));
    return faces_.back().get();
}

bool KitFontRenderer::openPrimary() {
    const auto file = kitFindFontFile(style_.face, style_.thickness >= 7);
    if (!file) return false;
    FaceSlot* slot = openSlot(file->path, file->index);
    if (!slot) return false;
    const FT_Face face = slot->face;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    long ascender = face->ascender, descender = face->descender;
    // Version 0xFFFF is how FreeType marks a missing OS/2 table. Without usable typographic
    // metrics the face's own ascender and descender stand.
    if (os2 && os2->version != 0xFFFF && os2->sTypoAscender > 0 && os2->sTypoAscender - os2->sTypoDescender > 0) {
        ascender = os2->sTypoAscender;
        descender = os2->sTypoDescender;
    }
    const long span = ascender - descender;
    // The ascender's share of the em height, rounded to the nearest pixel. With ascender 880,
    // descender -120 and size 16 this is 14.08, so the baseline lies 14 pixels below the top.
    baseline_ = span > 0 ? static_cast<int>((style_.size * ascender * 2 + span) / (2 * span)) : style_.size;
    return true;
}

// Searches the open faces first, the main one leading. fallbacksTried_ moves past each fallback
// once, whether or not it opens; those that open join faces_ and are found by the first loop
// afterwards.
KitFontRenderer::Located KitFontRenderer::locate(char32_t c) {
    for (auto& slot : faces_)
        if (unsigned index = FT_Get_Char_Index(slot->face, c)) return {slot.get(), index};
    const auto& fallbacks = kitFallbackFontFiles();
    while (fallbacksTried_ < fallbacks.size()) {
        const KitFontFile& f = fallbacks[fallbacksTried_++];
        if (FaceSlot* slot = openSlot(f.path, f.index))
            if (unsigned index = FT_Get_Char_Index(slot->face, c)) return {slot, index};
    }
    // Index 0 is the face's missing-character glyph, so an unknown character still has a shape and
    // a width.
    return {faces_.front().get(), 0};
}

int KitFontRenderer::advance(char32_t c) {
    if (auto it = advances_.find(c); it != advances_.end()) return it->second;
    const Located where = locate(c);
    FT_Fixed designAdvance = 0;
    // Unscaled font units keep hinting out of the width. A failed call leaves the advance at 0.
    FT_Get_Advance(where.slot->face, where.index, FT_LOAD_NO_SCALE, &designAdvance);
    const long unitsPerEm = std::max<long>(where.slot->face->units_per_EM, 1);
    // Rounds to the nearest pixel: 1139 units of 2048 at size 16 is 8.9, giving 9.
    int px = static_cast<int>((designAdvance * style_.size * 2 + unitsPerEm) / (2 * unitsPerEm));
    // Thickened outlines need more room: size 24 at thickness 7 has a strength of 64, one extra
    // pixel.
    if (where.slot->synthBold) px += static_cast<int>((boldStrength(style_.size, style_.thickness) + 32) / 64);
    advances_.emplace(c, px);
    return px;
}

void KitFontRenderer::render(const Located& where, KitGlyph& out) {
    const FT_Face face = where.slot->face;
    const bool mono = !antialiased();
    const FT_Int32 flags = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    // Cleared first, so a glyph that fails to load or render is cached as empty.
    out = KitGlyph{};
    if (FT_Load_Glyph(face, where.index, flags) != 0) return;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (where.slot->synthBold) FT_Outline_Embolden(&slot->outline, boldStrength(style_.size, style_.thickness));
        if (style_.italic) shear(slot->outline);
    }
    if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return;
    out.body = maskFromBitmap(slot->bitmap);
    out.body.left = slot->bitmap_left;
    // bitmap_top counts upwards from the baseline, while mask rows count down from the top of the
    // text: baseline 14 and bitmap_top 12 give 2.
    out.body.top = baseline_ - slot->bitmap_top;
    // A blank glyph such as a space has no pixels to grow an edge from.
    if (edgeSize() > 0 && out.body.width > 0) out.edge = dilate(out.body, edgeSize());
}

// The reference lasts until a later call evicts the entry, so use it before asking for many more
// characters.
KitGlyph& KitFontRenderer::glyph(char32_t c) {
    if (auto it = glyphs_.find(c); it != glyphs_.end()) {
        // Splicing moves the list node itself, so the stored useIt stays valid.
        recentUse_.splice(recentUse_.begin(), recentUse_, it->second.useIt);
        return it->second.glyph;
    }
    if (static_cast<int>(glyphs_.size()) >= cacheGlyphs_) {
        // The key is read from the list's tail, so the map entry has to go before the tail is
        // popped.
        glyphs_.erase(recentUse_.back());
        recentUse_.pop_back();
    }
    recentUse_.push_front(c);
    CacheEntry& entry = glyphs_[c];
    entry.useIt = recentUse_.begin();
    render(locate(c), entry.glyph);
    return entry.glyph;
}

// Returns 0 for no bytes and -1 for anything that is not a complete, valid character. Lead bytes
// 0xC0 and 0xC1 are left out because they could begin only overlong forms.
int kitUtf8Length(const char* text, std::size_t size) {
    if (size == 0) return 0;
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) return 1;
    int length;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) length = 2, min = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3, min = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4, min = 0x10000;
    else return -1;
    if (size < static_cast<std::size_t>(length)) return -1;
    char32_t c = b0 & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[k]);
        if ((b & 0xC0) != 0x80) return -1;
        c = (c << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF. E0 80 80, for example, decodes
    // to 0, below the three-byte minimum of 0x800.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    return length;
}

// Call it while i is below size; it moves i forward even at the end. The bytes E3 81 82 give
// U+3042 and advance i by 3.
char32_t kitDecodeUtf8(const char* text, std::size_t size, std::size_t& i) {
    const int length = kitUtf8Length(text + i, size - i);
    if (length <= 0) {
        // Skipping just one byte lets decoding pick up again at the next valid lead byte.
        ++i;
        return 0xFFFD;
    }
    const auto b0 = static_cast<unsigned char>(text[i]);
    char32_t c = length == 1 ? b0 : b0 & (0x7F >> length);
    for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += static_cast<std::size_t>(length);
    return c;
}
