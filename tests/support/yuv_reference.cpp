/*
 * Builds a one-off libswscale context, converts one frame with it and frees it again. Source and
 * destination have the same size, so only the pixel format changes, apart from the chroma being
 * brought up to full resolution. A failed set-up gives an empty vector.
 */
#include "support/yuv_reference.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace support {

std::vector<std::uint32_t> scaleYuv420(const std::uint8_t* const planes[3], const std::ptrdiff_t strides[3], int width,
                                       int height, bool fullRange) {
    SwsContext* context = sws_alloc_context();
    if (!context) return {};
    // The options have to be in place before sws_init_context, which builds the conversion from
    // them. The YUVJ format marks full-range samples, the plain one limited range.
    const bool set =
        av_opt_set_int(context, "srcw", width, 0) >= 0 && av_opt_set_int(context, "srch", height, 0) >= 0 &&
        av_opt_set_int(context, "src_format", fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P, 0) >= 0 &&
        av_opt_set_int(context, "dstw", width, 0) >= 0 && av_opt_set_int(context, "dsth", height, 0) >= 0 &&
        av_opt_set_int(context, "dst_format", AV_PIX_FMT_BGRA, 0) >= 0 &&
        av_opt_set_int(context, "sws_flags", SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INT, 0) >= 0;
    if (!set || sws_init_context(context, nullptr, nullptr) < 0) {
        sws_freeContext(context);
        return {};
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const int sourceStrides[3] = {static_cast<int>(strides[0]), static_cast<int>(strides[1]), static_cast<int>(strides[2])};
    std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(pixels.data())};
    // Strides are in bytes, four to a pixel: a width of 320 gives 1280.
    const int outStride[1] = {width * 4};
    sws_scale(context, planes, sourceStrides, 0, height, out, outStride);
    sws_freeContext(context);
    // Alpha is the top byte of each pixel, so this makes it opaque and leaves the colour alone.
    for (std::uint32_t& pixel : pixels) pixel |= 0xFF000000u;
    return pixels;
}

}  // namespace support
