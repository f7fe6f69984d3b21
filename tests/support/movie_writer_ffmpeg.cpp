/*
 * Encodes painted pictures, and a sine tone if asked, through FFmpeg into a container held in
 * memory, and patches header fields of finished movies. MovieEncoder needs a fixed order: open
 * sets up the muxer, the codecs and the header, then each picture is followed by the sound up to
 * its end, and finish drains the encoders and writes the trailer. The muxer's output lands in a
 * MemorySink through I/O callbacks, and a MemoryReader reads it back when the movie header has to
 * move to the front. The patching functions work without FFmpeg: they search for a byte pattern,
 * overwrite fields in place and, for Ogg, recompute the page's checksum.
 */
#include "support/movie_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace support {

namespace {

// The muxer's output, written to memory; MP4 and AVI go back to fill in their indexes.
struct MemorySink {
    std::vector<std::uint8_t> bytes;
    // Where the next write goes. It may lie before the end, and a write there replaces bytes
    // instead of inserting them.
    std::size_t pos = 0;

    static int write(void* opaque, std::uint8_t* data, int size) {   // FFmpeg 5 passes no const
        auto* sink = static_cast<MemorySink*>(opaque);
        // Grows only when the write ends past the end: 4 bytes at offset 0 of a 1000-byte file
        // leave it at 1000. A gap left by a seek beyond the end is filled with zeros.
        if (sink->pos + static_cast<std::size_t>(size) > sink->bytes.size()) sink->bytes.resize(sink->pos + size);
        std::memcpy(sink->bytes.data() + sink->pos, data, static_cast<std::size_t>(size));
        sink->pos += static_cast<std::size_t>(size);
        return size;
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* sink = static_cast<MemorySink*>(opaque);
        // A question for the size, which must not move the position. AVSEEK_FORCE is only a hint
        // bit, so it is masked off before whence is compared.
        if (whence & AVSEEK_SIZE) return static_cast<std::int64_t>(sink->bytes.size());
        const std::int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR ? static_cast<std::int64_t>(sink->pos)
                                  : (whence & ~AVSEEK_FORCE) == SEEK_END ? static_cast<std::int64_t>(sink->bytes.size())
                                                                          : 0;
        // A position before the start is refused and pos stays as it was; one past the end is
        // accepted.
        if (base + offset < 0) return -1;
        sink->pos = static_cast<std::size_t>(base + offset);
        return static_cast<std::int64_t>(sink->pos);
    }
};

// A reading of the muxer's output so far, which FFmpeg's MP4 writer opens to move the media
// data up behind the movie header it puts first.
struct MemoryReader {
    // Not owned. The reader sees the sink's current bytes, including those written after it was
    // opened, and its own pos leaves the sink's write position alone.
    MemorySink* sink = nullptr;
    std::size_t pos = 0;

    static int read(void* opaque, std::uint8_t* data, int size) {
        auto* reader = static_cast<MemoryReader*>(opaque);
        const std::vector<std::uint8_t>& bytes = reader->sink->bytes;
        // A read callback reports the end by this code, not by a count of 0.
        if (reader->pos >= bytes.size()) return AVERROR_EOF;
        // A request beyond the end is cut short: with 100 bytes left, asking for 32768 gives 100.
        const std::size_t n = std::min(static_cast<std::size_t>(size), bytes.size() - reader->pos);
        std::memcpy(data, bytes.data() + reader->pos, n);
        reader->pos += n;
        return static_cast<int>(n);
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* reader = static_cast<MemoryReader*>(opaque);
        if (whence & AVSEEK_SIZE) return static_cast<std::int64_t>(reader->sink->bytes.size());
        const std::int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR ? static_cast<std::int64_t>(reader->pos)
                                  : (whence & ~AVSEEK_FORCE) == SEEK_END ? static_cast<std::int64_t>(reader->sink->bytes.size())
                                                                          : 0;
        if (base + offset < 0) return -1;
        reader->pos = static_cast<std::size_t>(base + offset);
        return static_cast<std::int64_t>(reader->pos);
    }
};

// The muxer's io_open callback. Whatever name is asked for, it gives a reader over the sink that
// open() left in format->opaque. Opening for writing is refused, since output goes through the
// encoder's own context.
int openOutputForReading(AVFormatContext* format, AVIOContext** pb, const char*, int flags, AVDictionary**) {
    if (flags & AVIO_FLAG_WRITE) return AVERROR(EINVAL);
    // Belongs to the new context through its opaque pointer until closeOutputReading deletes it.
    auto* reader = new MemoryReader{static_cast<MemorySink*>(format->opaque), 0};
    const int bufferSize = 32 * 1024;
    *pb = avio_alloc_context(static_cast<std::uint8_t*>(av_malloc(bufferSize)), bufferSize, 0, reader, MemoryReader::read,
                             nullptr, MemoryReader::seek);
    if (!*pb) {
        delete reader;
        return AVERROR(ENOMEM);
    }
    return 0;
}

// Undoes openOutputForReading. The buffer is freed through pb->buffer because FFmpeg may have
// replaced the one first allocated, and avio_context_free does not free it.
int closeOutputReading(AVFormatContext*, AVIOContext* pb) {
    delete static_cast<MemoryReader*>(pb->opaque);
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    return 0;
}

// One movie's encoding, from open to finish. An object must stay where it was made, since io_
// holds the address of its sink_. After any method fails, the object is only good for destruction.
class MovieEncoder {
public:
    // The pointers start as null and these calls accept null, so an encoder whose open failed
    // halfway is released as well. avformat_free_context leaves a caller's own I/O context alone,
    // so io_ and its buffer are freed separately.
    ~MovieEncoder() {
        avcodec_free_context(&video_);
        avcodec_free_context(&audio_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        sws_freeContext(scaler_);
        if (format_) avformat_free_context(format_);
        if (io_) av_freep(&io_->buffer);
        avio_context_free(&io_);
    }

    bool open(const char* container, const char* videoCodec, int width, int height, int fps, int toneHz,
              const FfmpegMovieOptions& options = {}) {
        // This setting holds for the whole process, not for this encoder alone.
        av_log_set_level(AV_LOG_QUIET);
        if (avformat_alloc_output_context2(&format_, nullptr, container, nullptr) < 0) return false;
        // Bit-exact output takes a flag in each layer: here for the muxer, in openVideo and
        // openAudio for the codecs, in addPicture for the scaler.
        format_->flags |= AVFMT_FLAG_BITEXACT;
        const int bufferSize = 32 * 1024;
        io_ = avio_alloc_context(static_cast<std::uint8_t*>(av_malloc(bufferSize)), bufferSize, 1, &sink_, nullptr,
                                 MemorySink::write, MemorySink::seek);
        format_->pb = io_;
        packet_ = av_packet_alloc();
        // Video is opened first, so its stream has index 0 and the sound's has 1. Both streams
        // must exist before the header is written.
        if (!io_ || !packet_ || !openVideo(videoCodec, width, height, fps, options)) return false;
        if (toneHz > 0 && !openAudio(options.soundCodec, options.soundChannels, options.soundRate)) return false;
        toneHz_ = toneHz;
        AVDictionary* muxerOptions = nullptr;
        // With faststart the muxer reopens its own output for reading while it writes the trailer.
        // There is no file to open, so the sink and both callbacks have to be in place by then.
        if (options.movieHeaderFirst) {
            av_dict_set(&muxerOptions, "movflags", "faststart", 0);
            format_->opaque = &sink_;
            format_->io_open = openOutputForReading;
            format_->io_close2 = closeOutputReading;
        }
        const int written = avformat_write_header(format_, &muxerOptions);
        // The muxer may leave options it did not use in the dictionary, so it is freed on success
        // and failure alike.
        av_dict_free(&muxerOptions);
        return written >= 0;
    }

    // Scales and converts a picture to the movie's size and pixel format, then encodes it. The
    // index must rise from call to call, since it becomes the frame's timestamp.
    bool addPicture(const KitSurface& picture, int index) {
        // The encoder may still hold a reference to the previous picture's buffer, as it does
        // while it reorders B-frames. Writing into that would alter a picture not yet coded, so
        // frame_ gets a new buffer in that case.
        if (av_frame_make_writable(frame_) < 0) return false;
        // A pixel is a word 0xAARRGGBB, which lies in little-endian memory as B, G, R, A; hence
        // the BGRA format below.
        const std::uint8_t* source[4] = {reinterpret_cast<const std::uint8_t*>(picture.pixels.data())};
        const int strides[4] = {picture.width * 4};
        // Keeps the scaler while the sizes and formats stay the same. Otherwise the call frees the
        // old one and returns another, so the result has to be stored back.
        scaler_ = sws_getCachedContext(scaler_, picture.width, picture.height, AV_PIX_FMT_BGRA, video_->width,
                                       video_->height, video_->pix_fmt, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT,
                                       nullptr, nullptr, nullptr);
        if (!scaler_) return false;
        sws_scale(scaler_, source, strides, 0, picture.height, frame_->data, frame_->linesize);
        // The time base is 1 / fps, so the index is the time: at 25 fps, picture 50 stands at 2
        // seconds.
        frame_->pts = index;
        return encode(video_, videoStream_, frame_);
    }

    // Sound up to the given time in the pictures' time base (frames / fps seconds).
    bool addSoundUntil(double seconds) {
        if (!audio_) return true;
        // Sound goes out in whole encoder blocks, so it may overshoot and a later call adds less.
        // At 44100 Hz, 25 fps and 1152 samples a block, picture 0 needs 1764 samples and gets two
        // blocks (2304); picture 1 needs 3528 and gets two more (4608); picture 2 needs 5292 and
        // gets one.
        while (soundSamples_ < seconds * audio_->sample_rate) {
            AVFrame* block = av_frame_alloc();
            block->nb_samples = audio_->frame_size;
            block->format = audio_->sample_fmt;
            block->sample_rate = audio_->sample_rate;
            av_channel_layout_copy(&block->ch_layout, &audio_->ch_layout);
            // Allocates by the format, sample count and layout set above, so it must follow them.
            // If it fails, filling and encoding are skipped but the block is still freed.
            bool ok = av_frame_get_buffer(block, 0) == 0;
            // Each channel a pitch of its own: the first the tone, the next half as high again.
            const int channels = audio_->ch_layout.nb_channels;
            for (int i = 0; ok && i < block->nb_samples; ++i)
                for (int c = 0; c < channels; ++c) {
                    // With a tone of 440 Hz the channels carry 440, 660, 880 Hz and so on.
                    const double pitch = toneHz_ * (1.0 + 0.5 * c);
                    // The phase comes from the sample's number in the whole movie, so the wave
                    // runs on from block to block without a jump.
                    const double value = 0.5 * std::sin(2 * M_PI * pitch * (soundSamples_ + i) / audio_->sample_rate);
                    // AAC's planar floats have a plane for each channel; the 16-bit samples are
                    // interleaved in one, so in stereo sample i of channel 1 lies at 2 * i + 1.
                    // Half amplitude peaks at 16383 there.
                    if (audio_->sample_fmt == AV_SAMPLE_FMT_FLTP)
                        reinterpret_cast<float*>(block->data[c])[i] = static_cast<float>(value);
                    else
                        reinterpret_cast<std::int16_t*>(block->data[0])[i * channels + c] =
                            static_cast<std::int16_t>(std::lround(32766.0 * value));
                }
            // The audio time base is 1 / sample rate, so timestamps count samples.
            block->pts = soundSamples_;
            soundSamples_ += block->nb_samples;
            ok = ok && encode(audio_, audioStream_, block);
            av_frame_free(&block);
            if (!ok) return false;
        }
        return true;
    }

    // The null frames tell the encoders that no input follows, which releases pictures held back
    // for reordering; this must precede the trailer. It can be called once only: a drained encoder
    // takes no more frames, and the bytes are moved out.
    std::vector<std::uint8_t> finish() {
        if (!encode(video_, videoStream_, nullptr) || (audio_ && !encode(audio_, audioStream_, nullptr)) ||
            av_write_trailer(format_) < 0)
            return {};
        // Passes on what io_ still buffers before the sink's bytes are taken.
        avio_flush(io_);
        return std::move(sink_.bytes);
    }

private:
    bool openVideo(const char* name, int width, int height, int fps, const FfmpegMovieOptions& options) {
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (!codec) return false;
        videoStream_ = avformat_new_stream(format_, nullptr);
        video_ = avcodec_alloc_context3(codec);
        if (!videoStream_ || !video_) return false;
        video_->width = width;
        video_->height = height;
        video_->time_base = {1, fps};
        video_->framerate = {fps, 1};
        // Motion JPEG gets full-range 4:2:0, which the J in the format's name states; the other
        // codecs get the plain format.
        video_->pix_fmt = std::strcmp(name, "mjpeg") == 0 ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
        video_->gop_size = options.keyFrameEvery;
        if (options.bFrames >= 0) video_->max_b_frames = options.bFrames;
        // FFmpeg's own encoders close their GOPs only without scene-change key frames.
        if (options.closedGop) {
            video_->flags |= AV_CODEC_FLAG_CLOSED_GOP;
            av_opt_set_int(video_->priv_data, "sc_threshold", 1000000000, 0);
        }
        video_->thread_count = 1;
        video_->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
        // A fixed quantiser of 2 for encoders that follow the QSCALE flag, in FFmpeg's lambda
        // units.
        video_->global_quality = FF_QP2LAMBDA * 2;
        // x264 takes its quality as a crf instead, where lower means less loss.
        if (std::strcmp(name, "libx264") == 0) av_opt_set(video_->priv_data, "crf", "10", 0);
        if (std::strcmp(name, "libx264") == 0 && options.encoderParams)
            av_opt_set(video_->priv_data, "x264-params", options.encoderParams, 0);
        // x265's own pace takes seconds for one large frame, and it reports on stderr. It encodes
        // on the calling thread alone: its thread pool hands work over by atomics of a library
        // ThreadSanitizer does not see into, which the thread tests would read as races.
        if (std::strcmp(name, "libx265") == 0) {
            av_opt_set(video_->priv_data, "preset", "ultrafast", 0);
            // The caller's options follow the fixed ones after a colon: "open-gop=1" gives
            // "log-level=error:pools=none:frame-threads=1:open-gop=1".
            const std::string params = std::string("log-level=error:pools=none:frame-threads=1") +
                                       (options.encoderParams ? std::string(":") + options.encoderParams : "");
            av_opt_set(video_->priv_data, "x265-params", params.c_str(), 0);
        }
        // Containers such as MP4 store the codec's headers once, outside the stream. The encoder
        // must know this before it opens; the parameters copied afterwards then carry those
        // headers to the muxer.
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(video_, codec, nullptr) < 0 ||
            avcodec_parameters_from_context(videoStream_->codecpar, video_) < 0)
            return false;
        // Only a proposal: avformat_write_header may pick another time base, which is why encode
        // rescales.
        videoStream_->time_base = video_->time_base;
        frame_ = av_frame_alloc();
        if (!frame_) return false;
        frame_->format = video_->pix_fmt;
        frame_->width = width;
        frame_->height = height;
        return av_frame_get_buffer(frame_, 0) == 0;
    }

    bool openAudio(const char* name, int channels, int rate) {
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (!codec) return false;
        audioStream_ = avformat_new_stream(format_, nullptr);
        audio_ = avcodec_alloc_context3(codec);
        if (!audioStream_ || !audio_) return false;
        // FFmpeg's AAC encoder takes planar floats, its layer II encoder interleaved 16-bit
        // samples. addSoundUntil fills its blocks by this choice.
        audio_->sample_fmt = std::strcmp(name, "aac") == 0 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
        audio_->sample_rate = rate;
        audio_->bit_rate = 128000;
        av_channel_layout_default(&audio_->ch_layout, channels);
        audio_->time_base = {1, rate};
        audio_->flags |= AV_CODEC_FLAG_BITEXACT;
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Opening also sets the frame_size by which addSoundUntil cuts its blocks.
        if (avcodec_open2(audio_, codec, nullptr) < 0 ||
            avcodec_parameters_from_context(audioStream_->codecpar, audio_) < 0)
            return false;
        audioStream_->time_base = audio_->time_base;
        return true;
    }

    // Sends one frame, or null to drain, then writes each packet that is ready. A frame may yield
    // none or several, so the loop runs until the encoder wants more input (EAGAIN) or is drained
    // (EOF); both count as success.
    bool encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        if (avcodec_send_frame(codec, frame) < 0) return false;
        for (;;) {
            const int got = avcodec_receive_packet(codec, packet_);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) return false;
            // Each picture lasts one frame; without it MP4 cuts the last picture off its edit list.
            if (codec == video_ && packet_->duration == 0) packet_->duration = 1;
            // From the encoder's units to the muxer's: at 25 fps and a stream time base of
            // 1/12800, a timestamp of 3 becomes 3 * 512 = 1536.
            av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
            packet_->stream_index = stream->index;
            // Takes over the packet's data and leaves packet_ blank for the next round. The muxer
            // may hold packets back to put both streams in order of time.
            if (av_interleaved_write_frame(format_, packet_) < 0) return false;
        }
    }

    MemorySink sink_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int toneHz_ = 0;
    // Samples sent so far in each channel: the next block's timestamp and the point where the tone
    // goes on.
    std::int64_t soundSamples_ = 0;
};

}  // namespace

std::vector<std::uint8_t> writeFfmpegMovie(const char* container, const char* videoCodec, int width, int height,
                                           int frames, int fps, const std::function<KitSurface(int index)>& frame,
                                           int toneHz) {
    MovieEncoder encoder;
    if (!encoder.open(container, videoCodec, width, height, fps, toneHz)) return {};
    for (int i = 0; i < frames; ++i) {
        KitSurface picture = frame(i);
        // Makes each pixel opaque, so the painter's alpha has no influence on the conversion.
        for (std::uint32_t& p : picture.pixels) p |= 0xFF000000u;
        // Sound follows up to the end of picture i, at 25 fps to 0.04 seconds after picture 0, so
        // the two streams advance together.
        if (!encoder.addPicture(picture, i) || !encoder.addSoundUntil(static_cast<double>(i + 1) / fps)) return {};
    }
    return encoder.finish();
}

std::vector<std::uint8_t> writeFfmpegMovie(const char* container, const char* videoCodec, int width, int height,
                                           int frames, int fps, const std::function<KitSurface(int index)>& frame,
                                           const FfmpegMovieOptions& options) {
    MovieEncoder encoder;
    if (!encoder.open(container, videoCodec, width, height, fps, options.toneHz, options)) return {};
    // The same loop as in the overload above; a change to one belongs in both.
    for (int i = 0; i < frames; ++i) {
        KitSurface picture = frame(i);
        for (std::uint32_t& p : picture.pixels) p |= 0xFF000000u;
        if (!encoder.addPicture(picture, i) || !encoder.addSoundUntil(static_cast<double>(i + 1) / fps)) return {};
    }
    return encoder.finish();
}

// The CRC of an Ogg page: polynomial 0x04C11DB7, unreflected, over the page with its CRC field
// zeroed.
static std::uint32_t oggCrc(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Bits are taken from the highest down, so a byte enters at the top of the register. The
        // register starts at 0 and is not inverted at the end.
        crc ^= static_cast<std::uint32_t>(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

namespace {

// The Ogg Theora movie with its identification header changed by edit(put), put(offset, value,
// bytes) writing a big-endian field at offset bytes into the header's fields (after
// "\x80theora"), and the CRC of the page the header opens made right again.
template <class Edit>
std::vector<std::uint8_t> editTheoraIdentification(std::vector<std::uint8_t> movie, Edit edit) {
    static const std::uint8_t kIdentification[] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
    const auto found = std::search(movie.begin(), movie.end(), std::begin(kIdentification), std::end(kIdentification));
    if (found == movie.end()) return {};
    // Behind the seven bytes of the pattern, where put's offsets start counting.
    const std::size_t at = static_cast<std::size_t>(found - movie.begin()) + 7;
    edit([&](std::size_t offset, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) movie[at + offset + i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
    });
    // The header opens the first page, whose length its segment table gives.
    std::size_t length = 27 + movie[26];
    // Adds up the segment lengths: one segment of 42 bytes gives 27 + 1 + 42 = 70.
    for (int i = 0; i < movie[26]; ++i) length += movie[27 + i];
    // The checksum is defined with its own field as zero, so the old value must go before it is
    // computed.
    std::fill(movie.begin() + 22, movie.begin() + 26, 0);
    const std::uint32_t crc = oggCrc(movie.data(), length);
    // Ogg stores its numbers little-endian, unlike the Theora fields that put writes.
    for (int i = 0; i < 4; ++i) movie[22 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return movie;
}

}  // namespace

std::vector<std::uint8_t> claimingTheoraFrameSize(std::vector<std::uint8_t> movie, int width, int height) {
    return editTheoraIdentification(std::move(movie), [&](auto put) {
        // Offsets 0 to 2 hold the version. A width of 320 is stored as 20 macroblocks here and as
        // 320 pixels at offset 7.
        put(3, static_cast<std::uint32_t>(width / 16), 2);    // frame width in macroblocks
        put(5, static_cast<std::uint32_t>(height / 16), 2);
        put(7, static_cast<std::uint32_t>(width), 3);         // picture width
        put(10, static_cast<std::uint32_t>(height), 3);
        put(13, 0, 2);                                        // picture offset
    });
}

std::vector<std::uint8_t> theoraAtFrameRate(std::vector<std::uint8_t> movie, std::uint32_t numerator,
                                            std::uint32_t denominator) {
    return editTheoraIdentification(std::move(movie), [&](auto put) {
        put(15, numerator, 4);
        put(19, denominator, 4);
    });
}

std::vector<std::uint8_t> claimingMpegFrameSize(std::vector<std::uint8_t> movie, int width, int height) {
    // Looks for the start code 00 00 01 B3 at each byte position. The bound keeps the three size
    // bytes behind it inside the movie, and a movie without the code comes back unchanged.
    for (std::size_t at = 0; at + 7 <= movie.size(); ++at) {
        if (movie[at] != 0 || movie[at + 1] != 0 || movie[at + 2] != 1 || movie[at + 3] != 0xB3) continue;
        // Two 12-bit numbers share three bytes: 720 x 576, or 0x2D0 x 0x240, becomes 2D 02 40.
        movie[at + 4] = static_cast<std::uint8_t>(width >> 4);
        movie[at + 5] = static_cast<std::uint8_t>((width & 15) << 4 | (height >> 8 & 15));
        movie[at + 6] = static_cast<std::uint8_t>(height);
    }
    return movie;
}

}  // namespace support
