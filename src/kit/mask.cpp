// The mask layer and mask images.
//
// The layer is one 8-bit value per back-buffer pixel, made at the back buffer's size when it
// is created. A value of 0 lets drawing through and 255 blocks it (the fill with 1 therefore
// hides everything until mask images open it up again).

#include <algorithm>

#include "kit/blend.h"
#include "kit/draw_target.h"
#include "kit/files.h"
#include "kit/graphics.h"
#include "kit/handle_table.h"
#include "kit/image_decode.h"
#include "kit/kit_state.h"

namespace {

// Row-major bytes with no padding between rows, used for the layer and for loaded images alike.
// row does no range check, so callers clip first.
struct MaskPlane {
    int width = 0, height = 0;
    std::vector<std::uint8_t> values;

    std::uint8_t* row(int y) { return values.data() + static_cast<std::size_t>(y) * width; }
};

// The layer and the images live independently: deleting the layer leaves loaded images and their
// handles usable.
struct MaskState {
    bool exists = false;
    MaskPlane layer;
    HandleTable<MaskPlane> images;
};

MaskState& masks() {
    static MaskState s;
    return s;
}

}  // namespace

// Masking needs both the drawing switch and a layer; either one alone leaves drawing unmasked.
bool kitMaskInUse() { return kitDrawState().maskEnabled && masks().exists; }

// Null means nothing on this span is masked. Otherwise the result points into the layer or into
// scratch, so it holds only until either is changed or resized.
const std::uint8_t* kitMaskSpan(int x, int y, int count, std::vector<std::uint8_t>& scratch) {
    MaskPlane& layer = masks().layer;
    if (!kitMaskInUse() || y < 0 || y >= layer.height || count <= 0) return nullptr;
    const std::int64_t end = std::int64_t{x} + count;
    if (x >= 0 && end <= layer.width) return layer.row(y) + x;
    // Pixels beside the layer read as 0 and let drawing through. For x = -2 and count = 5, end is
    // 3: the first two entries stay 0 and layer columns 0 to 2 land in entries 2 to 4.
    scratch.assign(static_cast<std::size_t>(count), 0);
    const std::int64_t from = std::max<std::int64_t>(x, 0), to = std::min<std::int64_t>(end, layer.width);
    for (std::int64_t at = from; at < to; ++at) scratch[static_cast<std::size_t>(at - x)] = layer.row(y)[at];
    return scratch.data();
}

void kitReleaseMasks() {
    masks().exists = false;
    masks().layer = {};
    masks().images.clear();
    kitEnableMaskLayer(0);
}

int kitCreateMaskLayer() {
    const KitSurface& back = kitState().backBuffer;
    // Before kitInitialize the back buffer is empty, so the window settings supply the size it
    // will get.
    const int w = back.width > 0 ? back.width : kitState().window.width;
    const int h = back.height > 0 ? back.height : kitState().window.height;
    MaskState& m = masks();
    // A layer of the right size keeps its contents, which makes repeated calls harmless; a change
    // of size starts again with all zeros.
    if (m.exists && m.layer.width == w && m.layer.height == h) return 0;
    m.layer.width = w;
    m.layer.height = h;
    m.layer.values.assign(static_cast<std::size_t>(w) * h, 0);
    m.exists = true;
    return 0;
}

// Leaves the drawing switch alone, unlike kitReleaseMasks, so if it was on, masking resumes when a
// layer is created again.
int kitDeleteMaskLayer() {
    masks().exists = false;
    masks().layer = {};
    return 0;
}

int kitFillMaskLayer(int fill) {
    if (!masks().exists) return -1;
    std::fill(masks().layer.values.begin(), masks().layer.values.end(), fill ? 255 : 0);
    return 0;
}

int kitLoadMaskImage(std::string_view path) {
    const auto bytes = kitReadWholeFile(path);
    if (!bytes) return -1;
    const auto decoded = kitDecodeImage(*bytes);
    if (!decoded) return -1;
    MaskPlane plane;
    plane.width = decoded->pixels.width;
    plane.height = decoded->pixels.height;
    plane.values.resize(decoded->pixels.pixels.size());
    for (std::size_t i = 0; i < plane.values.size(); ++i)
        plane.values[i] = static_cast<std::uint8_t>(kitGreyLevel(decoded->pixels.pixels[i]));
    // The image keeps its own size and is never scaled to the layer. A handle is taken only here,
    // after reading and decoding have succeeded.
    return masks().images.add(std::move(plane));
}

int kitDeleteMaskImage(int mask) { return masks().images.remove(mask) ? 0 : -1; }

int kitDeleteAllMaskImages() {
    masks().images.clear();
    return 0;
}

int kitGetMaskImageSize(int mask, int* width, int* height) {
    const MaskPlane* plane = masks().images.get(mask);
    if (!plane) return -1;
    if (width) *width = plane->width;
    if (height) *height = plane->height;
    return 0;
}

// The image is clipped to the layer in 64 bits: a stamp may lie at any int position, and
// the lowest int has no int negation.
int kitDrawMaskImage(int x, int y, int mask, int transMode) {
    MaskState& m = masks();
    MaskPlane* plane = m.images.get(mask);
    if (!plane || !m.exists) return -1;
    // Mode 0 leaves the layer alone where the image is 255, mode 1 where it is 0. In other modes
    // -1 matches no byte, so every pixel is copied.
    const int skipValue = transMode == 0 ? 255 : transMode == 1 ? 0 : -1;
    const std::int64_t firstRow = std::max<std::int64_t>(0, -std::int64_t{y});
    const std::int64_t lastRow = std::min<std::int64_t>(plane->height, std::int64_t{m.layer.height} - y);
    // With a 640-wide layer and a 100-wide image, x = -30 gives columns 30 to 99, written from
    // layer column 0; x = 600 gives columns 0 to 39.
    const std::int64_t firstColumn = std::max<std::int64_t>(0, -std::int64_t{x});
    const std::int64_t lastColumn = std::min<std::int64_t>(plane->width, std::int64_t{m.layer.width} - x);
    // An image wholly off the layer is a success that draws nothing.
    if (firstRow >= lastRow || firstColumn >= lastColumn) return 0;
    for (auto r = static_cast<int>(firstRow); r < lastRow; ++r) {
        const std::uint8_t* from = plane->row(r);
        std::uint8_t* to = m.layer.row(static_cast<int>(y + std::int64_t{r})) + (std::int64_t{x} + firstColumn);
        // The target pointer advances for skipped pixels too, which keeps it in step with the
        // image column. Copied values replace the layer's; they are not blended.
        for (auto c = static_cast<int>(firstColumn); c < lastColumn; ++c, ++to)
            if (from[c] != skipValue) *to = from[c];
    }
    return 0;
}
