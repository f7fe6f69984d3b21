/*
 * Encodes pictures painted by a callback into an Ogg Theora stream held in memory. The encoder's
 * header packets enter the Ogg stream first; then each picture is converted from RGB to 4:2:0
 * planes and encoded, and its packets follow in the same stream. Pages are appended to the output
 * as they fill, and a last flush writes out what is left.
 */
#include "support/movie_writer.h"

#include <theora/theoraenc.h>

#include <algorithm>

namespace support {

namespace {

// With flush, libogg ends a page even when it is not full, so nothing stays buffered; without it
// the rest waits for later packets.
void appendPages(ogg_stream_state& stream, std::vector<std::uint8_t>& out, bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
}

std::uint8_t toByte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

std::vector<std::uint8_t> writeTheoraMovie(int width, int height, int frames, int fps,
                                           const std::function<KitSurface(int index)>& frame, int keyFrameEvery) {
    th_info info;
    th_info_init(&info);
    // Theora codes whole 16x16 macroblocks, so the coded frame is rounded up: a width of 100 gives
    // 112, while pic_width stays 100.
    info.frame_width = static_cast<ogg_uint32_t>((width + 15) & ~15);
    info.frame_height = static_cast<ogg_uint32_t>((height + 15) & ~15);
    info.pic_width = static_cast<ogg_uint32_t>(width);
    info.pic_height = static_cast<ogg_uint32_t>(height);
    info.fps_numerator = static_cast<ogg_uint32_t>(fps);
    info.fps_denominator = 1;
    info.aspect_numerator = info.aspect_denominator = 1;
    info.pixel_fmt = TH_PF_420;
    info.quality = 63;
    // The granule position must hold the distance between key frames.
    info.keyframe_granule_shift = 4;
    while (keyFrameEvery > (1 << info.keyframe_granule_shift)) ++info.keyframe_granule_shift;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    th_info_clear(&info);
    if (!encoder) return {};
    if (keyFrameEvery > 0) {
        auto every = static_cast<ogg_uint32_t>(keyFrameEvery);
        // The encoder writes back the interval it settled on, so one that it changed counts as
        // failure too.
        if (th_encode_ctl(encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &every, sizeof every) != 0 ||
            every != static_cast<ogg_uint32_t>(keyFrameEvery)) {
            th_encode_free(encoder);
            return {};
        }
    }
    std::vector<std::uint8_t> out;
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    bool first = true;
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        ogg_stream_packetin(&stream, &packet);
        if (first) appendPages(stream, out, true);   // the first header has a page of its own
        first = false;
    }
    // The headers must end on a page boundary, so that the first video packet starts a fresh page.
    appendPages(stream, out, true);
    th_comment_clear(&comment);

    const int fw = (width + 15) & ~15, fh = (height + 15) & ~15;
    // Luma 16 with chroma 128 is black; it remains in the padding, which the loops below do not
    // reach.
    std::vector<std::uint8_t> y(static_cast<std::size_t>(fw * fh), 16), u(static_cast<std::size_t>(fw * fh / 4), 128),
        v(static_cast<std::size_t>(fw * fh / 4), 128);
    for (int i = 0; i < frames; ++i) {
        const KitSurface picture = frame(i);
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px) {
                // A picture smaller than the movie is continued by repeating its last column and
                // row.
                const std::uint32_t c = picture.at(std::min(px, picture.width - 1), std::min(py, picture.height - 1));
                const int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
                // BT.601 in limited range, the 128 rounding the shift: white gives ((220 * 255 +
                // 128) >> 8) + 16 = 235, black 16.
                y[static_cast<std::size_t>(py * fw + px)] = toByte(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
                if (px % 2 == 0 && py % 2 == 0) {
                    // Chroma is taken from the top left pixel of each 2x2 block, not averaged.
                    const auto at = static_cast<std::size_t>((py / 2) * (fw / 2) + px / 2);
                    u[at] = toByte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
                    v[at] = toByte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
                }
            }
        th_ycbcr_buffer buffer;
        buffer[0] = {fw, fh, fw, y.data()};
        buffer[1] = {fw / 2, fh / 2, fw / 2, u.data()};
        buffer[2] = {fw / 2, fh / 2, fw / 2, v.data()};
        th_encode_ycbcr_in(encoder, buffer);
        while (th_encode_packetout(encoder, i == frames - 1 ? 1 : 0, &packet) > 0) ogg_stream_packetin(&stream, &packet);
        appendPages(stream, out, false);
    }
    // Must come before the stream state is cleared, as that still buffers the last packets.
    appendPages(stream, out, true);
    ogg_stream_clear(&stream);
    th_encode_free(encoder);
    return out;
}

}  // namespace support
