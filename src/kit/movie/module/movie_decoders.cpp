// The decoders of kit-movie.so: a movie's video stream into ARGB frames and its sound stream
// into floats, behind the table of kit/movie/movie_codec.h, the module's only exported symbol.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "kit/movie/movie_codec.h"
#include "kit/movie/module/format_library.h"
#include "kit/movie/module/frame_pool.h"
#include "kit/movie/module/media_input.h"
#include "kit/movie/module/seek_points.h"

struct KitMovieVideo {
    // Declared first so that it is let go last, after the decoder that takes buffers from it.
    struct PoolReference {
        KitMovieFramePool* pool = nullptr;
        ~PoolReference() { kitFreeFramePool(pool); }
    } pool;
    std::unique_ptr<KitMediaInput> input;
    AVFrame* frame = nullptr;
    // The size and format of the frame last decoded; 0 x 0 before the first.
    int decodedWidth = 0, decodedHeight = 0, decodedFormat = -1;
    KitSeekPointFinder seekPoints;   // found as countVideoFrames reads the packets

    ~KitMovieVideo() { av_frame_free(&frame); }
};

// A reference to a decoded frame's buffers, which the decoder leaves alone while it is held.
struct KitMovieFrame {
    AVFrame* frame = av_frame_alloc();
    ~KitMovieFrame() { av_frame_free(&frame); }
};

// One scaling from a frame's size and format to a size of pixels, with the threads it converts
// on: one per started million output pixels, at most four and at most kitMovieThreadLimit(),
// so a full-HD frame converts on two and a 4K one on four. Each thread makes its own band of
// output rows from the whole frame, so the pixels are the same as one thread's.
struct KitMovieScaler {
    SwsContext* context = nullptr;
    int fromWidth = 0, fromHeight = 0, fromFormat = -1, toWidth = 0, toHeight = 0;

    ~KitMovieScaler() { sws_freeContext(context); }
    // Made for frames of width x height in format, converted to outWidth x outHeight, unless it
    // already is; false when it cannot be made.
    bool readyFor(int width, int height, int format, int outWidth, int outHeight) {
        const bool fits = context && width == fromWidth && height == fromHeight && format == fromFormat &&
                          outWidth == toWidth && outHeight == toHeight;
        return fits || make(width, height, format, outWidth, outHeight);
    }
    bool make(int width, int height, int format, int outWidth, int outHeight);
};

// Reads a sound stream as interleaved floats at the rate the track starts with; later changes
// of rate or layout are converted to it.
struct KitMovieTrack {
    std::unique_ptr<KitMediaInput> input;
    AVFrame* frame = nullptr;
    SwrContext* resampler = nullptr;
    AVChannelLayout inLayout{};
    int inFormat = -1;
    int inRate = 0;
    int channels = 0;
    int rate = 0;
    std::vector<float> pending;
    std::size_t pendingAt = 0;

    ~KitMovieTrack() {
        swr_free(&resampler);
        av_channel_layout_uninit(&inLayout);
        av_frame_free(&frame);
    }
    bool convertFrame();
};

namespace {

void openContainerReaders() { kitFormatLibrary(); }

KitMovieVideo* openVideo(const KitByteSource* source, std::uint64_t maxPixels, KitMovieFramePool* pool, bool claimsChecked,
                         int threads) {
    if (!source) return nullptr;
    auto video = std::make_unique<KitMovieVideo>();
    video->pool.pool = kitShareFramePool(pool);
    video->input = KitMediaInput::openSource(*source, claimsChecked);
    video->frame = av_frame_alloc();
    if (!video->input || !video->frame || !video->input->openDecoder(AVMEDIA_TYPE_VIDEO, maxPixels, pool, threads))
        return nullptr;
    video->seekPoints.start(video->input->parameters(), video->input->readsMp4());
    return video.release();
}

int videoThreads(const KitMovieVideo* video) { return video->input->settledThreads(); }

KitMovieVideo* openVideoPackets(const KitByteSource* source) {
    if (!source) return nullptr;
    auto video = std::make_unique<KitMovieVideo>();
    video->input = KitMediaInput::openSourcePackets(*source);
    if (!video->input || !video->input->chooseStream(AVMEDIA_TYPE_VIDEO)) return nullptr;
    video->seekPoints.start(video->input->parameters(), video->input->readsMp4());
    return video.release();
}

void closeVideo(KitMovieVideo* video) { delete video; }

KitMovieVideoFormat videoFormat(const KitMovieVideo* video) {
    KitMovieVideoFormat format;
    const AVCodecParameters* stated = video->input->parameters();
    const bool decoded = video->decodedWidth > 0 && video->decodedHeight > 0;
    format.width = decoded ? video->decodedWidth : std::max(stated->width, 0);
    format.height = decoded ? video->decodedHeight : std::max(stated->height, 0);
    format.pixelFormat = std::max(decoded ? video->decodedFormat : stated->format, -1);
    format.yuv420 = format.pixelFormat < 0 || format.pixelFormat == AV_PIX_FMT_YUV420P ||
                    format.pixelFormat == AV_PIX_FMT_YUVJ420P;   // unstated: as prepareScaler takes it
    const AVRational rate = video->input->frameRate();
    if (rate.num > 0 && rate.den > 0) format.frameUs = std::max<std::int64_t>(1, av_rescale(1'000'000, rate.den, rate.num));
    return format;
}

bool maySound(const KitMovieVideo* video) { return video->input->maySound(); }

std::int64_t countVideoFrames(KitMovieVideo* video, std::int64_t limit) {
    KitMediaInput& input = *video->input;
    std::int64_t frames = 0;
    int read = 0;
    // An MP4 file's H.264 or HEVC video read from its sample tables: each sample a frame, and
    // what the seek points need of it, its units' types, read from their headers alone.
    if (const int lengthBytes = video->seekPoints.unitLengthBytes(); lengthBytes > 0 && input.readsUnits()) {
        KitPacketUnits units;
        while (frames < limit && (read = input.readPacketUnits(lengthBytes, units)) >= 0) {
            video->seekPoints.noteUnits(units);
            ++frames;
        }
    } else {
        AVPacket* packet = av_packet_alloc();
        if (!packet) return 0;
        while (frames < limit && (read = input.readPacket(packet)) >= 0) {
            // Packets an edit list cuts off are decoded for their references but never shown.
            video->seekPoints.note(packet);
            if (!(packet->flags & AV_PKT_FLAG_DISCARD)) ++frames;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    // Only a count that read the last packet proves its seek points: a packet after a key frame
    // may still show before it.
    if (read == AVERROR_EOF) video->seekPoints.finish();
    return frames;
}

std::int64_t videoSeekPoints(const KitMovieVideo* video, KitMovieSeekPoint* points, std::int64_t room) {
    if (!video->seekPoints.active()) return -1;
    const std::vector<KitMovieSeekPoint>& found = video->seekPoints.points();
    const auto copied = static_cast<std::size_t>(std::clamp<std::int64_t>(room, 0, static_cast<std::int64_t>(found.size())));
    if (points) std::copy_n(found.begin(), copied, points);
    return static_cast<std::int64_t>(found.size());
}

bool seekVideo(KitMovieVideo* video, const KitMovieSeekPoint* point) {
    if (!video->seekPoints.active() || !point) return false;
    av_frame_unref(video->frame);
    return video->input->seekTo(*point);
}

int nextVideoFrame(KitMovieVideo* video) {
    const int got = video->input->nextFrame(video->frame);
    if (got == 1 && video->frame->width > 0 && video->frame->height > 0) {
        video->decodedWidth = video->frame->width;
        video->decodedHeight = video->frame->height;
        video->decodedFormat = video->frame->format;
    }
    return got;
}

KitMovieFrame* holdVideoFrame(const KitMovieVideo* video) {
    if (!video->frame->buf[0]) return nullptr;
    auto held = std::make_unique<KitMovieFrame>();
    if (!held->frame || av_frame_ref(held->frame, video->frame) < 0) return nullptr;
    return held.release();
}

void releaseVideoFrame(KitMovieFrame* frame) {
    if (!frame) return;
    for (const AVBufferRef* buffer : frame->frame->buf)
        if (buffer) kitFramePoolBufferRead(buffer->data);
    delete frame;
}

// The range follows the format alone, as the scaler's does: the JPEG formats are full range.
bool videoFramePlanes(const KitMovieFrame* held, KitMoviePlanes* planes) {
    const AVFrame* frame = held->frame;
    if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) return false;
    for (int i = 0; i < 3; ++i) {
        if (!frame->data[i]) return false;
        if (frame->buf[i]) kitFramePoolBufferReadable(frame->buf[i]->data);
        planes->data[i] = frame->data[i];
        planes->strides[i] = frame->linesize[i];
    }
    planes->width = frame->width;
    planes->height = frame->height;
    planes->fullRange = frame->format == AV_PIX_FMT_YUVJ420P;
    return true;
}

}  // namespace

bool KitMovieScaler::make(int width, int height, int format, int outWidth, int outHeight) {
    sws_freeContext(context);
    context = sws_alloc_context();
    if (!context) return false;
    const std::uint64_t pixels = static_cast<std::uint64_t>(outWidth) * static_cast<std::uint64_t>(outHeight);
    const auto processors = static_cast<std::uint64_t>(kitMovieThreadLimit());
    const std::uint64_t threads = std::min({(pixels + 999'999) / 1'000'000, std::uint64_t{4}, processors});
    const bool set =
        av_opt_set_int(context, "srcw", width, 0) >= 0 && av_opt_set_int(context, "srch", height, 0) >= 0 &&
        av_opt_set_int(context, "src_format", format, 0) >= 0 && av_opt_set_int(context, "dstw", outWidth, 0) >= 0 &&
        av_opt_set_int(context, "dsth", outHeight, 0) >= 0 &&
        av_opt_set_int(context, "dst_format", AV_PIX_FMT_BGRA, 0) >= 0 &&
        av_opt_set_int(context, "sws_flags", SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INT, 0) >= 0 &&
        av_opt_set_int(context, "threads", static_cast<std::int64_t>(threads), 0) >= 0;
    if (!set || sws_init_context(context, nullptr, nullptr) < 0) {
        sws_freeContext(context);
        context = nullptr;
        return false;
    }
    fromWidth = width;
    fromHeight = height;
    fromFormat = format;
    toWidth = outWidth;
    toHeight = outHeight;
    return true;
}

namespace {

bool convertVideoFrame(const KitMovieFrame* held, KitMovieScaler** scaler, std::uint32_t* pixels, int width,
                       int height) {
    const AVFrame* frame = held->frame;
    if (frame->width <= 0 || frame->height <= 0 || frame->format < 0 || width <= 0 || height <= 0) return false;
    if (!*scaler) *scaler = new KitMovieScaler;
    if (!(*scaler)->readyFor(frame->width, frame->height, frame->format, width, height)) return false;
    // AV_PIX_FMT_BGRA is B, G, R, A in memory: 0xAARRGGBB in a little-endian uint32. The
    // pixels are lent to the scaler as the output frame's buffer; they stay the caller's.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    AVFrame* out = av_frame_alloc();
    if (!out) return false;
    out->width = width;
    out->height = height;
    out->format = AV_PIX_FMT_BGRA;
    out->data[0] = reinterpret_cast<std::uint8_t*>(pixels);
    out->linesize[0] = width * 4;
    out->buf[0] = av_buffer_create(out->data[0], count * 4, [](void*, std::uint8_t*) {}, nullptr, 0);
    const bool scaled = out->buf[0] && sws_scale_frame((*scaler)->context, out, frame) >= 0;
    av_frame_free(&out);
    if (!scaled) return false;
    for (std::size_t i = 0; i < count; ++i) pixels[i] |= 0xFF000000u;   // movies are opaque
    return true;
}

void freeScaler(KitMovieScaler* scaler) { delete scaler; }

bool prepareScaler(KitMovieScaler** scaler, int fromWidth, int fromHeight, int fromFormat, int width, int height) {
    if (fromWidth <= 0 || fromHeight <= 0 || width <= 0 || height <= 0) return false;
    const int format = fromFormat >= 0 ? fromFormat : AV_PIX_FMT_YUV420P;
    if (!*scaler) *scaler = new KitMovieScaler;
    return (*scaler)->readyFor(fromWidth, fromHeight, format, width, height);
}

KitMovieTrack* openTrack(const KitByteSource* source, bool claimsChecked, int* channels, int* rate) {
    if (!source) return nullptr;
    auto track = std::make_unique<KitMovieTrack>();
    track->input = KitMediaInput::openSource(*source, claimsChecked, AVMEDIA_TYPE_AUDIO);
    track->frame = av_frame_alloc();
    if (!track->input || !track->frame || !track->input->openDecoder(AVMEDIA_TYPE_AUDIO)) return nullptr;
    const AVCodecContext* codec = track->input->decoder();
    if (codec->ch_layout.nb_channels <= 0 || codec->ch_layout.nb_channels > 8 || codec->sample_rate <= 0)
        return nullptr;
    track->channels = *channels = codec->ch_layout.nb_channels;
    track->rate = *rate = codec->sample_rate;
    return track.release();
}

void closeTrack(KitMovieTrack* track) { delete track; }

long readTrack(KitMovieTrack* track, float* out, long frames) {
    const int channels = track->channels;
    long done = 0;
    while (done < frames) {
        if (track->pendingAt < track->pending.size()) {
            const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(frames - done) * channels,
                                                           track->pending.size() - track->pendingAt);
            std::memcpy(out + done * channels, track->pending.data() + track->pendingAt, take * sizeof(float));
            track->pendingAt += take;
            done += static_cast<long>(take / channels);
            continue;
        }
        if (track->input->nextFrame(track->frame) <= 0 || !track->convertFrame()) break;
    }
    return done;
}

}  // namespace

// The decoded frame into pending, converted to the track's first format.
bool KitMovieTrack::convertFrame() {
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0) return true;
    if (!resampler || frame->format != inFormat || frame->sample_rate != inRate ||
        av_channel_layout_compare(&frame->ch_layout, &inLayout) != 0) {
        swr_free(&resampler);
        av_channel_layout_uninit(&inLayout);
        if (av_channel_layout_copy(&inLayout, &frame->ch_layout) < 0) return false;
        inFormat = frame->format;
        inRate = frame->sample_rate;
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, channels);
        const bool made = swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_FLT, rate, &inLayout,
                                              static_cast<AVSampleFormat>(inFormat), inRate, 0, nullptr) == 0 &&
                          swr_init(resampler) == 0;
        av_channel_layout_uninit(&outLayout);
        if (!made) return false;
    }
    const int room = swr_get_out_samples(resampler, frame->nb_samples);
    if (room < 0) return false;
    pending.resize(static_cast<std::size_t>(room) * channels);
    auto* into = reinterpret_cast<std::uint8_t*>(pending.data());
    const int got = swr_convert(resampler, &into, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    if (got < 0) return false;
    pending.resize(static_cast<std::size_t>(got) * channels);
    pendingAt = 0;
    return true;
}

extern "C" __attribute__((visibility("default"))) const KitMovieCodec* kitMovieCodecEntry() {
    static const KitMovieCodec codec{
        kKitMovieCodecVersion, openContainerReaders, kitMakeFramePool, kitFreeFramePool,  kitFramePoolBuffersMade,
        openVideo,             videoThreads,     openVideoPackets,  closeVideo,              videoFormat,
        maySound,              countVideoFrames, videoSeekPoints,   seekVideo,               nextVideoFrame,
        holdVideoFrame,        releaseVideoFrame, videoFramePlanes,  convertVideoFrame,      freeScaler,
        prepareScaler,
        openTrack,             closeTrack,       readTrack,
    };
    kitSetUpMediaLibraries();
    return &codec;
}
