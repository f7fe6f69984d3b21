// The formatted-text walk runs every frame over texts that may come from saves and string
// variables: any bytes, measured and drawn at any budget, must neither read past the text nor
// hang.

#include <cstdint>
#include <string>

#include "text/font_cache.h"
#include "text/text_draw_state.h"

namespace {

// A fixed-width font, so the walk runs without creating kit fonts.
class FixedMetrics : public TextMetrics {
public:
    int fontHandle(int, int, int, int, int) override { return 1; }
    int advance(std::string_view character, int) override { return static_cast<int>(character.size()) * 5; }
    bool glyphCacheReady(int) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FixedMetrics metrics;
    setTextMetrics(&metrics);
    if (size < 1) return 0;
    TextDrawState block;
    block.sourceText.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    std::int32_t width = 0, height = 0;
    block.measure(width, height);
    block.progress = data[0];
    block.draw(true);
    block.waitingForKey = false;
    block.pauseFrames = 0;
    block.progress = 1000000.0;
    block.draw(true, 1.5, 0.5, 0.3);
    return 0;
}
