#pragma once
// One font at one size, rendered with FreeType, with its cache of rendered glyphs
// (kit-internal; game code uses the handles of kit/font.h).
//
// Rules every text operation shares:
// - size is the em in pixels; the baseline lies size x typoAscender / (typoAscender -
//   typoDescender) below the top of the text, so the em box of CJK faces fills the line.
// - Advances are whole pixels: the face's design advance scaled to the size and rounded, plus
//   the widening of a synthesised bold. Measuring and drawing read the same advance.
// - A character the face lacks is taken from the fallback faces (kitFallbackFontFiles), drawn
//   on the same baseline; one no face has is drawn as the face's missing-glyph box.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct KitFontStyle {
    std::string face;
    int size = 16;        // pixels per em, 1..512
    int thickness = 6;    // 0..9; 7 and above draw bold
    int type = 0;         // bit 0: edged; any other bit: antialiased
    int edgeSize = 1;     // 0..9, for edged types
    bool italic = false;
};

// A coverage mask: 0 none .. 255 full, placed relative to the pen and the top of the text.
struct KitGlyphMask {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> alpha;
};

struct KitGlyph {
    KitGlyphMask body;
    KitGlyphMask edge;    // empty without an edge: the body widened by the edge size
};

class KitFontRenderer {
public:
    // Nothing when no font file can be opened for the face.
    static std::unique_ptr<KitFontRenderer> create(const KitFontStyle& style, int cacheGlyphs);
    ~KitFontRenderer();
    KitFontRenderer(const KitFontRenderer&) = delete;
    KitFontRenderer& operator=(const KitFontRenderer&) = delete;

    const KitFontStyle& style() const { return style_; }
    bool antialiased() const { return (style_.type & ~1) != 0; }
    int edgeSize() const { return (style_.type & 1) ? style_.edgeSize : 0; }
    int cacheGlyphs() const { return cacheGlyphs_; }

    int advance(char32_t c);
    // The rendered glyph; valid until the next call (which may evict it from a full cache).
    KitGlyph& glyph(char32_t c);
    int lineHeight() const { return style_.size; }

private:
    struct FaceSlot;
    struct Located {
        FaceSlot* slot;
        unsigned index;
    };
    struct CacheEntry {
        KitGlyph glyph;
        std::list<char32_t>::iterator useIt;
    };

    KitFontRenderer(const KitFontStyle& style, int cacheGlyphs);
    bool openPrimary();
    FaceSlot* openSlot(const std::string& path, int index);
    Located locate(char32_t c);
    void render(const Located& where, KitGlyph& out);

    KitFontStyle style_;
    int cacheGlyphs_;
    int baseline_ = 0;
    std::vector<std::unique_ptr<FaceSlot>> faces_;   // the face first, then fallbacks as opened
    std::size_t fallbacksTried_ = 0;
    std::unordered_map<char32_t, int> advances_;     // small and never evicted
    std::unordered_map<char32_t, CacheEntry> glyphs_;
    std::list<char32_t> recentUse_;                  // most recent first
};

// Decodes the UTF-8 character at text[i] and moves i past it. A byte that does not start a
// valid sequence stands for itself as U+FFFD and moves i by one.
char32_t kitDecodeUtf8(const char* text, std::size_t size, std::size_t& i);
// Byte length of the UTF-8 character at the start of text: 1..4, or -1 when the first byte
// does not begin a valid, complete sequence. 0 for an empty text.
int kitUtf8Length(const char* text, std::size_t size);
