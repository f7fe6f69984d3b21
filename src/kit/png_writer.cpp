/*
 * Turns a surface into PNG bytes in memory through libpng, one row at a time, and can store them
 * as a file. libpng passes its output to a callback that appends to a vector, so encoding itself
 * touches no disk. An empty vector signals failure, and the file step then writes nothing.
 */
#include "kit/png_writer.h"

#include <png.h>

#include "kit/platform.h"

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void noFlush(png_structp) {}

}  // namespace

std::vector<std::uint8_t> encodePng(const KitSurface& surface, int compressionLevel) {
    std::vector<std::uint8_t> out;
    if (surface.width <= 0 || surface.height <= 0) return out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return out;
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(surface.width) * 4);
    // libpng reports an error by jumping back here. The row buffer is built before this point so
    // that the jump passes over no constructor, and the partly filled output is dropped.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_IHDR(png, info, surface.width, surface.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A negative level becomes 3 and one above 9 becomes 9.
    png_set_compression_level(png, compressionLevel < 0 ? 3 : compressionLevel > 9 ? 9 : compressionLevel);
    png_write_info(png, info);
    for (int y = 0; y < surface.height; ++y) {
        const std::uint32_t* src = surface.row(y);
        for (int x = 0; x < surface.width; ++x) {
            // Pixels are 0xAARRGGBB, but PNG wants the bytes as R, G, B, A: 0x80FF4020 becomes FF
            // 40 20 80.
            row[x * 4 + 0] = static_cast<std::uint8_t>(src[x] >> 16);
            row[x * 4 + 1] = static_cast<std::uint8_t>(src[x] >> 8);
            row[x * 4 + 2] = static_cast<std::uint8_t>(src[x]);
            row[x * 4 + 3] = static_cast<std::uint8_t>(src[x] >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool writePngFile(const KitSurface& surface, std::string_view path) {
    const std::vector<std::uint8_t> bytes = encodePng(surface);
    return !bytes.empty() && writeFileAtomically(path, bytes);
}
