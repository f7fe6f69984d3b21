// JPEG through libjpeg(-turbo), grey, colour and CMYK (Adobe's inverted form).

#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <memory>
#include <vector>

#include "kit/image_decode.h"

namespace {

struct ErrorJump {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void failWithJump(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }
// Warnings are let through (many cameras write stray bytes before markers), except the end
// of the data arriving too soon: a truncated file is refused rather than shown half grey.
void onMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) failWithJump(info);
}

// A progressive file can ask for thousands of scans over the same pixels; real files use
// about ten, so many more means a damaged or hostile file.
constexpr long kMaxScans = 256;

void limitScans(j_common_ptr info) {
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > kMaxScans) failWithJump(info);
}

std::uint32_t fromCmyk(const JSAMPLE* p) {
    // Adobe writes CMYK inverted: 255 means no ink.
    const std::uint32_t k = p[3];
    const std::uint32_t r = p[0] * k / 255, g = p[1] * k / 255, b = p[2] * k / 255;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

}  // namespace

std::optional<KitDecodedImage> kitDecodeJpeg(std::span<const std::uint8_t> bytes) {
    struct Decoding {
        jpeg_decompress_struct info{};
        ErrorJump error{};
        jpeg_progress_mgr progress{};
        KitDecodedImage image;
        std::vector<JSAMPLE> row;
    };
    const auto work = std::make_unique<Decoding>();
    jpeg_decompress_struct* const info = &work->info;
    info->err = jpeg_std_error(&work->error.base);
    work->error.base.error_exit = failWithJump;
    work->error.base.emit_message = onMessage;
    if (setjmp(work->error.jump)) {
        jpeg_destroy_decompress(info);
        return std::nullopt;
    }
    jpeg_create_decompress(info);
    work->progress.progress_monitor = limitScans;
    info->progress = &work->progress;
    jpeg_mem_src(info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK || !kitImageSizeAllowed(info->image_width, info->image_height) ||
        !kitPixelsBackedBy(info->image_width, info->image_height, bytes.size())) {
        jpeg_destroy_decompress(info);
        return std::nullopt;
    }
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(info);
    const int width = static_cast<int>(info->output_width);
    const int height = static_cast<int>(info->output_height);
    // Every scanline is written, or the image is dropped.
    work->image.pixels = KitSurface::forOverwrite(width, height);
    work->row.resize(static_cast<std::size_t>(width) * 4);
    while (info->output_scanline < info->output_height) {
        const int y = static_cast<int>(info->output_scanline);
        JSAMPROW target = cmyk ? work->row.data() : reinterpret_cast<JSAMPROW>(work->image.pixels.row(y));
        if (jpeg_read_scanlines(info, &target, 1) != 1) {
            jpeg_destroy_decompress(info);
            return std::nullopt;
        }
        if (cmyk)
            for (int x = 0; x < width; ++x) work->image.pixels.at(x, y) = fromCmyk(&work->row[x * 4]);
    }
    jpeg_finish_decompress(info);
    jpeg_destroy_decompress(info);
    return std::move(work->image);
}
