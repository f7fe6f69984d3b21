#include "support/movie_packets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

namespace support {

namespace {

struct PacketFileReader {
    const std::vector<std::uint8_t>* file = nullptr;
    std::size_t pos = 0;

    static int read(void* opaque, std::uint8_t* data, int size) {
        auto* reader = static_cast<PacketFileReader*>(opaque);
        if (reader->pos >= reader->file->size()) return AVERROR_EOF;
        const std::size_t n = std::min(static_cast<std::size_t>(size), reader->file->size() - reader->pos);
        std::memcpy(data, reader->file->data() + reader->pos, n);
        reader->pos += n;
        return static_cast<int>(n);
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* reader = static_cast<PacketFileReader*>(opaque);
        const auto size = static_cast<std::int64_t>(reader->file->size());
        if (whence & AVSEEK_SIZE) return size;
        const std::int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR ? static_cast<std::int64_t>(reader->pos)
                                  : (whence & ~AVSEEK_FORCE) == SEEK_END ? size
                                                                          : 0;
        if (base + offset < 0) return -1;
        reader->pos = static_cast<std::size_t>(base + offset);
        return static_cast<std::int64_t>(reader->pos);
    }
};

}  // namespace

std::optional<std::vector<DemuxedStream>> demuxMovie(const std::vector<std::uint8_t>& file, bool probe) {
    av_log_set_level(AV_LOG_QUIET);
    PacketFileReader reader{&file, 0};
    const int bufferSize = 32 * 1024;
    AVIOContext* io = avio_alloc_context(static_cast<std::uint8_t*>(av_malloc(bufferSize)), bufferSize, 0, &reader,
                                         PacketFileReader::read, nullptr, PacketFileReader::seek);
    AVFormatContext* format = avformat_alloc_context();
    std::optional<std::vector<DemuxedStream>> result;
    if (io && format) {
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0) format = nullptr;   // freed
    }
    if (io && format) {
        std::vector<DemuxedStream> streams(format->nb_streams);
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
            if (fresh) {
                const auto note = [&](bool differs, const char* name) {
                    if (differs) out.otherParametersSet.emplace_back(name);
                };
                note(p->format != fresh->format, "format");
                note(p->profile != fresh->profile, "profile");
                note(p->level != fresh->level, "level");
                note(p->bits_per_raw_sample != fresh->bits_per_raw_sample, "bits_per_raw_sample");
                note(p->chroma_location != fresh->chroma_location, "chroma_location");
                note(av_cmp_q(p->sample_aspect_ratio, fresh->sample_aspect_ratio) != 0, "sample_aspect_ratio");
            }
        }
        avcodec_parameters_free(&fresh);
        if (probe && avformat_find_stream_info(format, nullptr) < 0) {
            avformat_close_input(&format);
            av_freep(&io->buffer);
            avio_context_free(&io);
            return std::nullopt;
        }
        AVPacket* packet = av_packet_alloc();
        while (packet && av_read_frame(format, packet) >= 0) {
            DemuxedPacket out;
            out.data.assign(packet->data, packet->data + packet->size);
            out.pos = packet->pos;
            out.dts = packet->dts;
            out.pts = packet->pts;
            out.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            out.discard = (packet->flags & AV_PKT_FLAG_DISCARD) != 0;
            out.sideData = packet->side_data_elems;
            streams[static_cast<std::size_t>(packet->stream_index)].packets.push_back(std::move(out));
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        result = std::move(streams);
        avformat_close_input(&format);
    }
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
    return result;
}

}  // namespace support
