// Saving an image as PNG and the draw target as JPEG, each through a temporary file.

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <optional>
#include <memory>
#include <vector>

#include "kit/graphics.h"
#include "kit/image_store.h"
#include "kit/platform.h"
#include "kit/png_writer.h"

namespace {

// The part of (x1, y1)-(x2, y2) inside a w x h area, copied out; nothing when empty.
std::optional<KitSurface> cut(const KitSurface& from, int ox, int oy, int w, int h, int x1, int y1, int x2, int y2) {
    // After clipping, x1 >= x2 covers a rectangle wholly outside the area as well as one with its
    // corners reversed. In an area 100 wide, -5 to 20 becomes 0 to 20. The offsets ox and oy are
    // added only when reading, so clipping stays in the area's own coordinates.
    x1 = std::max(x1, 0), y1 = std::max(y1, 0);
    x2 = std::min(x2, w), y2 = std::min(y2, h);
    if (x1 >= x2 || y1 >= y2) return std::nullopt;
    auto out = KitSurface::forOverwrite(x2 - x1, y2 - y1);
    for (int y = y1; y < y2; ++y)
        std::copy_n(from.row(oy + y) + ox + x1, x2 - x1, out.row(y - y1));
    return out;
}

// base must stay the first member: libjpeg hands back a pointer to it, which failSaveWithJump
// casts to the whole struct.
struct SaveErrorJump {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit never returns, and its default ends the process; the jump goes
// back into encodeJpeg instead.
void failSaveWithJump(j_common_ptr info) { std::longjmp(reinterpret_cast<SaveErrorJump*>(info->err)->jump, 1); }

std::vector<std::uint8_t> encodeJpeg(const KitSurface& s, int quality, bool sample2x1) {
    // Kept on the heap because locals changed between setjmp and longjmp have indeterminate values
    // after the jump. The row vector lives here too, so that no destructor is skipped by the jump.
    struct Encoding {
        jpeg_compress_struct info{};
        SaveErrorJump error{};
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        std::vector<JSAMPLE> row;
    };
    const auto work = std::make_unique<Encoding>();
    jpeg_compress_struct* const info = &work->info;
    info->err = jpeg_std_error(&work->error.base);
    // Set after jpeg_std_error, which fills in every handler and would overwrite this one.
    work->error.base.error_exit = failSaveWithJump;
    // Armed before jpeg_create_compress, which can itself fail. An empty vector is how the callers
    // learn of an error.
    if (setjmp(work->error.jump)) {
        jpeg_destroy_compress(info);
        std::free(work->buffer);
        return {};
    }
    jpeg_create_compress(info);
    jpeg_mem_dest(info, &work->buffer, &work->size);
    info->image_width = static_cast<JDIMENSION>(s.width);
    info->image_height = static_cast<JDIMENSION>(s.height);
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so it is set first; they also reset quality and
    // sampling, so those follow.
    jpeg_set_defaults(info);
    jpeg_set_quality(info, std::clamp(quality, 1, 100), TRUE);
    // Luma at full resolution; colour halved across only (2x1) or across and down (2x2).
    info->comp_info[0].h_samp_factor = 2;
    info->comp_info[0].v_samp_factor = sample2x1 ? 1 : 2;
    jpeg_start_compress(info, TRUE);
    work->row.resize(static_cast<std::size_t>(s.width) * 3);
    // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
    while (info->next_scanline < info->image_height) {
        const std::uint32_t* px = s.row(static_cast<int>(info->next_scanline));
        for (int x = 0; x < s.width; ++x) {
            // The casts keep the low eight bits, so 0xFF102030 gives 0x10, 0x20, 0x30 and alpha is
            // dropped.
            work->row[x * 3 + 0] = static_cast<JSAMPLE>(px[x] >> 16);
            work->row[x * 3 + 1] = static_cast<JSAMPLE>(px[x] >> 8);
            work->row[x * 3 + 2] = static_cast<JSAMPLE>(px[x]);
        }
        JSAMPROW row = work->row.data();
        jpeg_write_scanlines(info, &row, 1);
    }
    // Finishing flushes the last data and stores the final buffer and size, so the copy must come
    // after it.
    jpeg_finish_compress(info);
    std::vector<std::uint8_t> out(work->buffer, work->buffer + work->size);
    jpeg_destroy_compress(info);
    std::free(work->buffer);
    return out;
}

}  // namespace

int kitSaveImagePng(int image, int x1, int y1, int x2, int y2, std::string_view path, int compression) {
    // The corners are relative to the image's own rectangle, which for a derived image is part of
    // a shared surface.
    const auto view = kitImageView(image);
    if (!view) return -1;
    const auto part = cut(*view->surface, view->x, view->y, view->width, view->height, x1, y1, x2, y2);
    if (!part) return -1;
    const auto bytes = encodePng(*part, compression);
    // An empty encoding counts as failure, and then the path is not touched.
    return !bytes.empty() && writeFileAtomically(path, bytes) ? 0 : -1;
}

int kitSaveScreenJpeg(int x1, int y1, int x2, int y2, std::string_view path, int quality, int sample2x1) {
    const KitSurface* target = kitDrawTargetSurface();
    if (!target) return -1;
    const auto part = cut(*target, 0, 0, target->width, target->height, x1, y1, x2, y2);
    if (!part) return -1;
    const auto bytes = encodeJpeg(*part, quality, sample2x1 != 0);
    return !bytes.empty() && writeFileAtomically(path, bytes) ? 0 : -1;
}
