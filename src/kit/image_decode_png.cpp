// PNG through libpng: palette, transparent colour (tRNS), grey, 16-bit and interlaced images.

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "kit/image_decode.h"

namespace {

struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->bytes.size() - reader->pos) png_error(png, "truncated");
    std::memcpy(out, reader->bytes.data() + reader->pos, length);
    reader->pos += length;
}

void quietWarning(png_structp, png_const_charp) {}
void failWithJump(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Deflate cannot shrink data by more than about 1032 to 1, so a file that claims more
// image bytes than that is damaged; refusing it early avoids allocating for a lie.
constexpr std::uint64_t kMaxDeflateRatio = 1100;

}  // namespace

std::optional<KitDecodedImage> kitDecodePng(std::span<const std::uint8_t> bytes) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failWithJump, quietWarning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    MemoryReader reader{bytes};
    // What changes after setjmp lives on the heap behind a pointer that does not, so it is
    // still valid when an error jumps back here.
    struct Decoding {
        KitDecodedImage image;
        std::vector<png_bytep> rows;
    };
    const auto work = std::make_unique<Decoding>();
    KitDecodedImage* const result = &work->image;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_set_user_limits(png, kKitMaxImageSide, kKitMaxImageSide);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const std::uint64_t rawBytes = std::uint64_t{height} * (png_get_rowbytes(png, info) + 1);
    if (!kitImageSizeAllowed(width, height) || rawBytes / kMaxDeflateRatio > bytes.size()) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    result->hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);                 // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    if (bitDepth == 16) png_set_scale_16(png);
    if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_bgr(png);                    // B, G, R, A in memory is 0xAARRGGBB on little-endian
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{width} * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    result->pixels = KitSurface(static_cast<int>(width), static_cast<int>(height));
    work->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        work->rows[y] = reinterpret_cast<png_bytep>(result->pixels.row(static_cast<int>(y)));
    png_read_image(png, work->rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return std::move(*result);
}
