/*
 * Reads a movie held in memory through FFmpeg and returns its packets, its hashed pictures or its
 * sound as plain values. Each entry point opens its own MemoryInput, whose callbacks serve the
 * bytes, and treats a null format() as a file that could not be opened. demuxMovie copies stream
 * parameters and then packets, while the two decoders choose one stream, send its packets to the
 * decoder and drain it after each one and once more at the end. Nothing returned points into
 * FFmpeg's memory, so the results outlive the input.
 */
#include "support/movie_packets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

namespace support {

namespace {

// The file's bytes opened with libavformat, as its header states its streams (no probe); closed
// with the input.
class MemoryInput {
public:
    // Holds a reference to the file, so the vector must outlive this object. If any step fails,
    // format_ ends up null and the destructor still releases whatever was made.
    explicit MemoryInput(const std::vector<std::uint8_t>& file) : file_(file) {
        // This sets the log level for the whole process, not just for this input.
        av_log_set_level(AV_LOG_QUIET);
        constexpr int kBufferSize = 32 * 1024;
        io_ = avio_alloc_context(static_cast<std::uint8_t*>(av_malloc(kBufferSize)), kBufferSize, 0, this, read, nullptr, seek);
        format_ = io_ ? avformat_alloc_context() : nullptr;
        if (!format_) return;
        format_->pb = io_;
        // With custom I/O, closing the input leaves pb alone, so the destructor has to free it.
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) format_ = nullptr;   // freed
    }
    ~MemoryInput() {
        // The format goes first because closing it may still use the I/O context. The buffer is
        // freed through io_ because libavformat may have replaced the one passed in at creation,
        // and avio_context_free does not free it.
        if (format_) avformat_close_input(&format_);
        if (io_) av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    // A copy would free the same contexts twice, and the I/O context's opaque pointer would still
    // name the first object.
    MemoryInput(const MemoryInput&) = delete;
    MemoryInput& operator=(const MemoryInput&) = delete;
    AVFormatContext* format() const { return format_; }

private:
    static int read(void* opaque, std::uint8_t* data, int size) {
        auto* self = static_cast<MemoryInput*>(opaque);
        // The end has to be reported as AVERROR_EOF, as libavformat does not take 0 for it. The
        // comparison is >= because seek accepts positions past the end.
        if (self->pos_ >= self->file_.size()) return AVERROR_EOF;
        const std::size_t n = std::min(static_cast<std::size_t>(size), self->file_.size() - self->pos_);
        std::memcpy(data, self->file_.data() + self->pos_, n);
        self->pos_ += n;
        return static_cast<int>(n);
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<MemoryInput*>(opaque);
        const auto size = static_cast<std::int64_t>(self->file_.size());
        // AVSEEK_SIZE is a question about the length and must not move the position. AVSEEK_FORCE
        // is only a hint, so it is masked off before the origin is compared.
        if (whence & AVSEEK_SIZE) return size;
        const int from = whence & ~AVSEEK_FORCE;
        const std::int64_t base = from == SEEK_CUR ? static_cast<std::int64_t>(self->pos_) : from == SEEK_END ? size : 0;
        // In a file of 100 bytes, SEEK_END with -10 gives 90. A target before the start is refused
        // and leaves the position as it was.
        if (base + offset < 0) return -1;
        self->pos_ = static_cast<std::size_t>(base + offset);
        return static_cast<std::int64_t>(self->pos_);
    }

    const std::vector<std::uint8_t>& file_;
    std::size_t pos_ = 0;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
};

// A frame in another pixel format gets a value made from the format number alone. It still counts
// as a frame in the list, but its picture is not compared.
std::uint64_t hashFrame(const AVFrame* frame) {
    if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P)
        return 0x5EED0000u + static_cast<std::uint64_t>(frame->format);
    const std::uint8_t* planes[3] = {frame->data[0], frame->data[1], frame->data[2]};
    const std::ptrdiff_t strides[3] = {frame->linesize[0], frame->linesize[1], frame->linesize[2]};
    return referenceFrameHash(planes, strides, frame->width, frame->height, frame->format == AV_PIX_FMT_YUVJ420P);
}

}  // namespace

// The parameters are copied before the optional probe, because avformat_find_stream_info may fill
// in or change what the header stated. Moving the probe up would mix the two sources. If the probe
// fails nothing is returned, though the file did open.
std::optional<std::vector<DemuxedStream>> demuxMovie(const std::vector<std::uint8_t>& file, bool probe) {
    const MemoryInput input(file);
    AVFormatContext* format = input.format();
    std::optional<std::vector<DemuxedStream>> result;
    if (format) {
        std::vector<DemuxedStream> streams(format->nb_streams);
        // A new set of parameters supplies the defaults that the notes below compare against. If
        // it cannot be allocated, otherParametersSet stays empty.
        AVCodecParameters* fresh = avcodec_parameters_alloc();
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVStream* stream = format->streams[i];
            const AVCodecParameters* p = stream->codecpar;
            DemuxedStream& out = streams[i];
            out.kind = p->codec_type == AVMEDIA_TYPE_VIDEO   ? DemuxedKind::video
                       : p->codec_type == AVMEDIA_TYPE_AUDIO ? DemuxedKind::sound
                                                             : DemuxedKind::other;
            out.codec = avcodec_get_name(p->codec_id);
            const std::uint32_t t = p->codec_tag;   // the file's bytes in order, read little-endian
            // For the characters avc1, t is 0x31637661 and the bytes are turned round to
            // 0x61766331.
            out.tag = (t & 0xFF) << 24 | (t >> 8 & 0xFF) << 16 | (t >> 16 & 0xFF) << 8 | t >> 24;
            if (p->extradata) out.extradata.assign(p->extradata, p->extradata + p->extradata_size);
            out.width = p->width;
            out.height = p->height;
            out.channels = p->ch_layout.nb_channels;
            out.sampleRate = p->sample_rate;
            out.timeBaseNum = stream->time_base.num;
            out.timeBaseDen = stream->time_base.den;
            out.avgRateNum = stream->avg_frame_rate.num;
            out.avgRateDen = stream->avg_frame_rate.den;
            out.realRateNum = stream->r_frame_rate.num;
            out.realRateDen = stream->r_frame_rate.den;
            out.colorRange = p->color_range;
            out.colorPrimaries = p->color_primaries;
            out.colorTrc = p->color_trc;
            out.colorSpace = p->color_space;
            out.bitsPerCodedSample = p->bits_per_coded_sample;
            out.fieldOrder = p->field_order;
            out.videoDelay = p->video_delay;
            out.bitRate = p->bit_rate;
            out.channelOrder = p->ch_layout.order;
            // The layout keeps the mask in a union with the pointer to a custom channel map, so it
            // is read only for a native order.
            out.channelMask = p->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? p->ch_layout.u.mask : 0;
            if (fresh) {
                const auto note = [&](bool differs, const char* name) {
                    if (differs) out.otherParametersSet.emplace_back(name);
                };
                note(p->format != fresh->format, "format");
                note(p->profile != fresh->profile, "profile");
                note(p->level != fresh->level, "level");
                note(p->bits_per_raw_sample != fresh->bits_per_raw_sample, "bits_per_raw_sample");
                note(p->chroma_location != fresh->chroma_location, "chroma_location");
                // Aspect ratios are compared by value, so 1/1 and 2/2 would count as equal.
                note(av_cmp_q(p->sample_aspect_ratio, fresh->sample_aspect_ratio) != 0, "sample_aspect_ratio");
                note(p->frame_size != fresh->frame_size, "frame_size");
                note(p->block_align != fresh->block_align, "block_align");
                note(p->initial_padding != fresh->initial_padding, "initial_padding");
                note(p->trailing_padding != fresh->trailing_padding, "trailing_padding");
                note(p->seek_preroll != fresh->seek_preroll, "seek_preroll");
            }
        }
        avcodec_parameters_free(&fresh);
        if (probe && avformat_find_stream_info(format, nullptr) < 0) return std::nullopt;
        AVPacket* packet = av_packet_alloc();
        // The end of the file and a read error both end the loop, and the packets read up to then
        // are kept.
        while (packet && av_read_frame(format, packet) >= 0) {
            DemuxedPacket out;
            // The bytes are copied because av_packet_unref releases the packet's own.
            out.data.assign(packet->data, packet->data + packet->size);
            out.pos = packet->pos;
            out.dts = packet->dts;
            out.pts = packet->pts;
            out.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            out.discard = (packet->flags & AV_PKT_FLAG_DISCARD) != 0;
            out.sideData = packet->side_data_elems;
            std::size_t skipSize = 0;
            // The first four bytes hold the count in little-endian order: 40 04 00 00 in hex gives
            // 1088. Shorter side data is passed over and leaves 0.
            if (const std::uint8_t* skip = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &skipSize);
                skip && skipSize >= 4)
                out.skipSamples = AV_RL32(skip);
            // Packets are sorted by stream as they arrive, so order is kept within a stream but
            // not between streams.
            streams[static_cast<std::size_t>(packet->stream_index)].packets.push_back(std::move(out));
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        result = std::move(streams);
    }
    return result;
}


std::uint64_t referenceFrameHash(const std::uint8_t* const planes[3], const std::ptrdiff_t strides[3], int width,
                                 int height, bool fullRange) {
    std::uint64_t hash = 1469598103934665603ull;
    // The xor comes before the multiplication, so the result depends on the order of the values as
    // well as on the values. Stored hashes change if the order of the calls does.
    const auto mix = [&](std::uint64_t value) { hash = (hash ^ value) * 1099511628211ull; };
    mix(static_cast<std::uint64_t>(width));
    mix(static_cast<std::uint64_t>(height));
    mix(fullRange ? 1 : 0);
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma planes have half the size, rounded up: a 5 x 3 frame has 15 luma bytes and 3 x 2
        // bytes in each chroma plane. Rows step by stride but stop at w, which keeps padding out
        // of the hash.
        const int w = plane == 0 ? width : (width + 1) / 2, h = plane == 0 ? height : (height + 1) / 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) mix(planes[plane][y * strides[plane] + x]);
    }
    return hash;
}

std::optional<ReferenceVideo> decodeReferenceVideo(const std::vector<std::uint8_t>& file) {
    const MemoryInput input(file);
    AVFormatContext* format = input.format();
    std::optional<ReferenceVideo> result;
    const AVCodec* codec = nullptr;
    const int stream = format ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0) : -1;
    AVCodecContext* decoder = stream >= 0 && codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // The comma expression sets one thread after the parameters are copied and before the decoder
    // opens, since the thread count has to be in place by then.
    if (decoder && packet && frame && avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) >= 0 &&
        (decoder->thread_count = 1, avcodec_open2(decoder, codec, nullptr) == 0)) {
        ReferenceVideo video;
        video.rateNum = format->streams[stream]->avg_frame_rate.num;
        video.rateDen = format->streams[stream]->avg_frame_rate.den;
        // One packet may yield no frame or several, so this receives until the decoder wants more
        // input, has ended or fails.
        const auto drain = [&] {
            while (avcodec_receive_frame(decoder, frame) == 0) {
                video.frames.push_back(hashFrame(frame));
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
            drain();
        }
        // A null packet tells the decoder that the input is over. Without it, frames held back for
        // reordering would be lost from the end of the list.
        avcodec_send_packet(decoder, nullptr);
        drain();
        result = std::move(video);
    }
    // These run on every path and accept null pointers, so a failed setup needs no branch of its
    // own.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    return result;
}

std::optional<ReferenceSound> decodeReferenceSound(const std::vector<std::uint8_t>& file) {
    const MemoryInput input(file);
    AVFormatContext* format = input.format();
    std::optional<ReferenceSound> result;
    const AVCodec* codec = nullptr;
    const int stream = format ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0) : -1;
    AVCodecContext* decoder = stream >= 0 && codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwrContext* converter = nullptr;
    if (decoder && packet && frame && avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) >= 0 &&
        (decoder->thread_count = 1, avcodec_open2(decoder, codec, nullptr) == 0)) {
        ReferenceSound sound;
        sound.channels = decoder->ch_layout.nb_channels;
        sound.rate = decoder->sample_rate;
        AVChannelLayout out;
        av_channel_layout_default(&out, sound.channels);
        // Turns false on the first failed conversion step. drain then does nothing more and the
        // result stays empty, so a partial sound is not returned.
        bool whole = true;
        const auto drain = [&] {
            while (whole && avcodec_receive_frame(decoder, frame) == 0) {
                // The converter waits for the first frame, which states the real sample format,
                // layout and rate. Later frames go through the same converter.
                if (!converter) {
                    whole = swr_alloc_set_opts2(&converter, &out, AV_SAMPLE_FMT_FLT, sound.rate, &frame->ch_layout,
                                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                                nullptr) == 0 &&
                            swr_init(converter) == 0;
                }
                // This is an upper bound, so the vector grows by it and is then cut to what came
                // out. For stereo with room 1040 and 1024 converted, it grows by 2080 floats and
                // keeps 2048.
                const int room = whole ? swr_get_out_samples(converter, frame->nb_samples) : -1;
                if (room >= 0) {
                    const std::size_t at = sound.samples.size();
                    sound.samples.resize(at + static_cast<std::size_t>(room) * sound.channels);
                    // The pointer is taken after the resize, which may move the samples.
                    auto* into = reinterpret_cast<std::uint8_t*>(sound.samples.data() + at);
                    const int got = swr_convert(converter, &into, room,
                                                const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
                    whole = got >= 0;
                    sound.samples.resize(at + static_cast<std::size_t>(std::max(got, 0)) * sound.channels);
                } else {
                    whole = false;
                }
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
            drain();
        }
        avcodec_send_packet(decoder, nullptr);
        drain();
        // The layout is needed until the last drain, since the converter may be made there.
        av_channel_layout_uninit(&out);
        if (whole) result = std::move(sound);
    }
    swr_free(&converter);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    return result;
}

}  // namespace support
