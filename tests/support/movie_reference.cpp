/*
 * Decodes the best video stream of a movie held in memory with FFmpeg and reduces each frame to a
 * hash, so that pictures can be compared without being kept. ReferenceReader serves the bytes
 * through callbacks, decodeReferenceVideo runs the demuxer and decoder over them, and hashFrame
 * hands each picture's planes to referenceFrameHash.
 */
#include "support/movie_reference.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

namespace support {

namespace {

// The cursor behind the I/O callbacks. It borrows the file, and both must stay in place until the
// input is closed.
struct ReferenceReader {
    const std::vector<std::uint8_t>* file = nullptr;
    std::size_t pos = 0;

    static int read(void* opaque, std::uint8_t* data, int size) {
        auto* reader = static_cast<ReferenceReader*>(opaque);
        // pos can lie beyond the end after a seek, and this test also keeps the subtraction below
        // from wrapping.
        if (reader->pos >= reader->file->size()) return AVERROR_EOF;
        const std::size_t n = std::min(static_cast<std::size_t>(size), reader->file->size() - reader->pos);
        std::memcpy(data, reader->file->data() + reader->pos, n);
        reader->pos += n;
        return static_cast<int>(n);
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* reader = static_cast<ReferenceReader*>(opaque);
        const auto size = static_cast<std::int64_t>(reader->file->size());
        // A size query returns before the position is touched. For the rest, offset -4 from
        // SEEK_CUR at 10 moves to 6.
        if (whence & AVSEEK_SIZE) return size;
        const int from = whence & ~AVSEEK_FORCE;
        const std::int64_t base = from == SEEK_CUR ? static_cast<std::int64_t>(reader->pos) : from == SEEK_END ? size : 0;
        if (base + offset < 0) return -1;
        reader->pos = static_cast<std::size_t>(base + offset);
        return static_cast<std::int64_t>(reader->pos);
    }
};

std::uint64_t hashFrame(const AVFrame* frame) {
    // Only these two formats have the 8-bit 4:2:0 planes that the hash walks. They differ in
    // range, which is passed on as a flag.
    if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P)
        return 0x5EED0000u + static_cast<std::uint64_t>(frame->format);
    const std::uint8_t* planes[3] = {frame->data[0], frame->data[1], frame->data[2]};
    const std::ptrdiff_t strides[3] = {frame->linesize[0], frame->linesize[1], frame->linesize[2]};
    return referenceFrameHash(planes, strides, frame->width, frame->height, frame->format == AV_PIX_FMT_YUVJ420P);
}

}  // namespace

std::uint64_t referenceFrameHash(const std::uint8_t* const planes[3], const std::ptrdiff_t strides[3], int width,
                                 int height, bool fullRange) {
    std::uint64_t hash = 1469598103934665603ull;
    const auto mix = [&](std::uint64_t value) { hash = (hash ^ value) * 1099511628211ull; };
    // Size and range go in first, so equal bytes in a different shape, such as 4 x 2 and 2 x 4,
    // start from different states.
    mix(static_cast<std::uint64_t>(width));
    mix(static_cast<std::uint64_t>(height));
    mix(fullRange ? 1 : 0);
    for (int plane = 0; plane < 3; ++plane) {
        // Rounding up keeps the last chroma column and row of odd sizes: a width of 7 gives 4.
        const int w = plane == 0 ? width : (width + 1) / 2, h = plane == 0 ? height : (height + 1) / 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) mix(planes[plane][y * strides[plane] + x]);
    }
    return hash;
}

std::optional<ReferenceVideo> decodeReferenceVideo(const std::vector<std::uint8_t>& file) {
    av_log_set_level(AV_LOG_QUIET);
    ReferenceReader reader{&file, 0};
    const int bufferSize = 32 * 1024;
    AVIOContext* io = avio_alloc_context(static_cast<std::uint8_t*>(av_malloc(bufferSize)), bufferSize, 0, &reader,
                                         ReferenceReader::read, nullptr, ReferenceReader::seek);
    AVFormatContext* format = avformat_alloc_context();
    std::optional<ReferenceVideo> result;
    if (io && format) {
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // A failed open frees the context itself, and the null pointer keeps the code below from
        // using or closing it.
        if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0) format = nullptr;   // freed
    }
    const AVCodec* codec = nullptr;
    const int stream = format ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0) : -1;
    AVCodecContext* decoder = stream >= 0 && codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (decoder && packet && frame && avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) >= 0 &&
        (decoder->thread_count = 1, avcodec_open2(decoder, codec, nullptr) == 0)) {
        ReferenceVideo video;
        video.rateNum = format->streams[stream]->avg_frame_rate.num;
        video.rateDen = format->streams[stream]->avg_frame_rate.den;
        const auto drain = [&] {
            while (avcodec_receive_frame(decoder, frame) == 0) {
                video.frames.push_back(hashFrame(frame));
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
            // Draining after each packet makes room in the decoder, which may otherwise refuse the
            // next one.
            drain();
        }
        // The null packet starts the flush that releases delayed frames; the last drain collects
        // them.
        avcodec_send_packet(decoder, nullptr);
        drain();
        // Set once the decoder has opened, even if no frame could be decoded, so an empty list
        // differs from no result.
        result = std::move(video);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    // The input closes before its I/O context is freed. The buffer is taken from io, as
    // libavformat may have exchanged it.
    if (format) avformat_close_input(&format);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
    return result;
}

}  // namespace support
