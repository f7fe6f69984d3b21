#include "kit/movie/module/media_input.h"

#include "kit/image_decode.h"
#include "kit/movie/module/box_bytes.h"
#include "kit/movie/module/container_claims.h"
#include "kit/movie/module/format_library.h"
#include "kit/movie/module/frame_pool.h"
#include "kit/movie/module/mp4_samples.h"
#include "kit/movie/module/seek_points.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avstring.h>
#include <libavutil/bswap.h>
#include <libavutil/dict.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

// Where the container's bytes come from: the kit's byte source (its file layer) or bytes in
// memory.
struct KitMediaInput::Source {
    virtual ~Source() = default;
    virtual int read(std::uint8_t* into, int size) = 0;   // bytes read; 0 at the end
    virtual std::int64_t seek(std::int64_t offset, int whence) = 0;   // new position or -1
    virtual std::int64_t size() = 0;
};

namespace {

// The containers movies come in; FFmpeg's names for their readers.
constexpr const char* kAcceptedFormats = "ogg,mpeg,mpegts,mpegvideo,avi,mov,m4v";
constexpr int kIoBufferSize = 32 * 1024;

class CallbackSource : public KitMediaInput::Source {
public:
    explicit CallbackSource(const KitByteSource& source) : source_(source) {}
    int read(std::uint8_t* into, int size) override { return std::max(source_.read(source_.opaque, into, size), 0); }
    std::int64_t seek(std::int64_t offset, int whence) override { return source_.seek(source_.opaque, offset, whence); }
    std::int64_t size() override { return source_.size(source_.opaque); }

private:
    KitByteSource source_;
};

int readIntoBuffer(void* opaque, std::uint8_t* into, int size) {
    const int got = static_cast<KitMediaInput::Source*>(opaque)->read(into, size);
    return got > 0 ? got : AVERROR_EOF;
}

std::int64_t seekStream(void* opaque, std::int64_t offset, int whence) {
    auto* source = static_cast<KitMediaInput::Source*>(opaque);
    if (whence & AVSEEK_SIZE) return source->size();
    const std::int64_t at = source->seek(offset, whence & ~AVSEEK_FORCE);
    return at >= 0 ? at : AVERROR(EIO);
}

// A container never opens a second file (playlists, references, split files).
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// FFmpeg's MP4 reader allocates its sample tables for the entry counts the file states before it
// reads them, so a few damaged header bytes could ask for a gigabyte. No block a movie the kit
// shows needs is larger than one plane of its largest frame: kKitMaxImagePixels at 8 bytes a pixel
// (16-bit RGBA), with room for FFmpeg's row alignment and padding. Index tables of real files are
// a few megabytes, and packets are read in pieces as the bytes arrive. A larger block is refused
// as out of memory, which fails the open or the frame.
constexpr std::size_t kMaxLibraryBlock = kKitMaxImagePixels * 8 + (4u << 20);

}  // namespace

void kitSetUpMediaLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_max_alloc(kMaxLibraryBlock);
    });
}

namespace {

// Ogg's Theora stream states its frame rate in its identification header, as the time base
// of its packets (one tick a frame), and the reader leaves the stream's frame rate for the
// decoder to find. Sets it as Theora's decoder gives it (the header's rate in terms of at most
// 2^30), so that the frame length is known without decoding a frame.
void takeTheoraRate(AVFormatContext* format) {
    if (std::strcmp(format->iformat->name, "ogg") != 0) return;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_id != AV_CODEC_ID_THEORA || stream->r_frame_rate.num > 0) continue;
        const AVRational tick = stream->time_base;
        if (tick.num <= 0 || tick.den <= 0) continue;
        av_reduce(&stream->r_frame_rate.num, &stream->r_frame_rate.den, tick.den, tick.num, 1 << 30);
    }
}

// Whether the container's header states all that is read of the streams of the type: at most
// one of them, with its size and frame rate (video) or its rate and channels (sound), and no
// stream added while the file is read. Finding the streams' information decodes the first
// frames of every stream only to throw them away, on the game's thread, which opens movies (a
// header claiming a huge frame made it size a decoder for it), so a container that says it all
// (MP4, AVI; Ogg, its Theora's rate taken from the header) is taken at its word; MPEG streams,
// which have no header, are looked into.
bool headerSuffices(const AVFormatContext* format, AVMediaType type) {
    if (format->ctx_flags & AVFMTCTX_NOHEADER) return false;
    const AVStream* found = nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type != type) continue;
        if (found) return false;   // the best of several is chosen by what their frames show
        found = stream;
    }
    if (!found) return true;   // none: there is nothing to look into
    const AVCodecParameters* p = found->codecpar;
    const auto stated = [](AVRational rate) { return rate.num > 0 && rate.den > 0; };
    const bool rateStated = stated(found->avg_frame_rate) ||
                            (p->codec_id == AV_CODEC_ID_THEORA && stated(found->r_frame_rate));   // takeTheoraRate
    if (type == AVMEDIA_TYPE_VIDEO)
        return p->width > 0 && p->height > 0 && rateStated && !(found->disposition & AV_DISPOSITION_ATTACHED_PIC);
    return p->sample_rate > 0 && p->ch_layout.nb_channels > 0;
}

// Whether the container's header names its one video stream and the stream's codec, which is
// all a count of its packets needs (a stream without a header, as MPEG's, is found by reading).
bool namesItsVideo(const AVFormatContext* format) {
    if (format->ctx_flags & AVFMTCTX_NOHEADER) return false;
    int videos = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* p = format->streams[i]->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (++videos > 1 || p->codec_id == AV_CODEC_ID_NONE) return false;
    }
    return videos == 1;
}

// The most pixels an MPEG-1/2 video frame may have in a file of fileSize bytes: every macroblock
// (16 x 16 pixels) of an intra picture takes at least kIntraPictureBytesPerMacroblock bytes, so a
// larger frame is a claim the file cannot back. The decoders are given it as their size limit,
// which they check before they make a picture, so a damaged sequence header the walks do not
// reach (container_claims.h) still costs nothing for its claim.
// The decoders hold more than the picture to the limit: its rows widened to 64 pixels
// (FFALIGN(width, 64) x height, four times a 16-pixel-wide picture) and their scratch rows,
// (stride + 64) x 280 whatever the picture's height. So the limit adds what those take for the
// widest picture MPEG video can state (4095 pixels, a stride of at most 4096 + 64), a frame of a
// megapixel and a fifth: a banner 4080 x 16 or 16 x 4080, a picture of 16 x 16 play from files of
// a few dozen bytes, and a claim costs at most that beside what the file backs.
// A file of unknown size is not limited.
constexpr std::int64_t kMpegPaddingPixels = (4096 + 64 + 64 + 32) * 280;
std::int64_t mpegBackedPixels(std::int64_t fileSize) {
    constexpr std::int64_t kUnlimited = std::numeric_limits<int>::max();
    if (fileSize <= 0) return kUnlimited;
    return std::min(fileSize / kIntraPictureBytesPerMacroblock * 256 + kMpegPaddingPixels, kUnlimited);
}
bool isMpegVideo(AVCodecID codec) { return codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO; }

// Frames up to 1280 x 720, which one thread decodes faster than they are shown from the first
// on, are decoded on one thread. Larger ones on up to three frame threads, as many as there are
// processors: on one thread the first frames after a key frame, which cost two or three times
// what later ones do, come after their time, and while the load waits for the first frame the
// game's thread leaves its processor to them. More than three hold a frame in flight and the
// tables of a thread each (above 2560 x 1440, 25 MB a thread) for no frame sooner: beside the
// converting thread's own, a fourth made a 4K movie's worst frames later, not earlier. Theora's
// frame threads copy the decoder's tables from one to the next at every frame, which costs more
// than they gain unless two processors are left beside them (for the game's thread and the
// converting one).
constexpr std::int64_t kOneThreadPixels = 1280 * 720;
constexpr std::int64_t kModestPixels = 2560 * 1440;
int decoderThreads(int width, int height, AVCodecID codec) {
    const std::int64_t pixels = width > 0 && height > 0 ? std::int64_t{width} * height : 0;
    if (pixels <= kOneThreadPixels) return 1;
    const int limit = kitMovieThreadLimit();
    return codec == AV_CODEC_ID_THEORA ? std::clamp(limit - 2, 1, 3) : std::min(limit, 3);
}

// Packets fed to a decoder before its first frame, kept to be fed again to the decoder that
// replaces it with more threads. A stream whose first frame takes more than this never gets
// them: it is damaged, or made of frames far larger than any the kit shows.
constexpr std::size_t kReplayBytes = std::size_t{64} << 20;

}  // namespace

// The processors the process may run on, not the machine's: a player confined to two of them
// (taskset, a container's cpuset) starting the threads of eight would have them take turns.
int kitMovieThreadLimit() {
    if (const char* set = std::getenv("ZOKA_MOVIE_THREADS")) {
        const int count = std::atoi(set);
        if (count >= 1) return std::min(count, 64);
    }
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// A plain MP4 file's video or sound track as its sample tables give it, with the stream's
// parameters as libavformat's reader states them.
struct KitMediaInput::SampleTrack {
    Mp4Track track;
    AVCodecParameters* parameters = nullptr;
    AVRational rate{0, 0};
    bool maySound = false;
    std::size_t next = 0;   // the sample readPacket gives next

    ~SampleTrack() { avcodec_parameters_free(&parameters); }
};

namespace {

AVCodecID videoCodec(const Mp4Track& track) {
    switch (track.format) {
    using kitbox::tag;
    case tag("avc1"): case tag("avc3"): return AV_CODEC_ID_H264;
    case tag("hvc1"): case tag("hev1"): return AV_CODEC_ID_HEVC;
    case tag("mp4v"): return track.objectType == 0x20 ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_NONE;
    default: return AV_CODEC_ID_NONE;
    }
}

AVCodecID soundCodec(const Mp4Track& track) {
    if (track.format != kitbox::tag("mp4a")) return AV_CODEC_ID_NONE;
    switch (track.objectType) {
    case 0x40: case 0x66: case 0x67: case 0x68: return AV_CODEC_ID_AAC;
    case 0x69: case 0x6B: return AV_CODEC_ID_MP3;   // MPEG-1/2 audio of every layer
    default: return AV_CODEC_ID_NONE;
    }
}

// The stream's parameters as libavformat's reader fills them from the sample entry (only what a
// decoder is given: avcodec_parameters_to_context; not the bit rate, which it works out from the
// samples' sizes and the stream's length and which no decoder here reads). Nothing when memory
// runs out.
AVCodecParameters* statedParameters(const Mp4Track& track, AVCodecID codec) {
    AVCodecParameters* p = avcodec_parameters_alloc();
    if (!p) return nullptr;
    p->codec_id = codec;
    p->bits_per_coded_sample = track.depth;
    if (track.kind == Mp4TrackKind::sound) {
        p->codec_type = AVMEDIA_TYPE_AUDIO;
        p->codec_tag = av_bswap32(track.format);
        p->sample_rate = track.sampleRate;
        p->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;   // the count alone, as the reader states it
        p->ch_layout.nb_channels = track.channels;
    } else {
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_tag = av_bswap32(track.codecTag);   // FFmpeg's holds the code's first letter lowest
        p->width = track.width;
        p->height = track.height;
        p->color_range = static_cast<AVColorRange>(track.colorRange);
        p->color_primaries = static_cast<AVColorPrimaries>(track.colorPrimaries);
        p->color_trc = static_cast<AVColorTransferCharacteristic>(track.colorTrc);
        p->color_space = static_cast<AVColorSpace>(track.colorSpace);
        p->field_order = static_cast<AVFieldOrder>(track.fieldOrder);
        p->video_delay = track.videoDelay;
    }
    if (!track.config.empty()) {
        p->extradata = static_cast<std::uint8_t*>(av_mallocz(track.config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!p->extradata) {
            avcodec_parameters_free(&p);
            return nullptr;
        }
        std::memcpy(p->extradata, track.config.data(), track.config.size());
        p->extradata_size = static_cast<int>(track.config.size());
    }
    return p;
}

}  // namespace

KitMediaInput::KitMediaInput(std::unique_ptr<Source> source) : source_(std::move(source)) {}

KitMediaInput::~KitMediaInput() {
    dropReplay();
    av_packet_free(&packet_);
    freeDecoder();
    if (format_) kitFormatLibrary()->closeInput(&format_);
    if (io_) av_freep(&io_->buffer);
    if (io_) kitFormatLibrary()->freeIo(&io_);
}

std::unique_ptr<KitMediaInput> KitMediaInput::openSource(const KitByteSource& source, bool claimsChecked,
                                                         int mediaType) {
    std::unique_ptr<KitMediaInput> input(new KitMediaInput(std::make_unique<CallbackSource>(source)));
    return input->open(mediaType, claimsChecked) ? std::move(input) : nullptr;
}

std::unique_ptr<KitMediaInput> KitMediaInput::openSourcePackets(const KitByteSource& source) {
    std::unique_ptr<KitMediaInput> input(new KitMediaInput(std::make_unique<CallbackSource>(source)));
    return input->open(AVMEDIA_TYPE_VIDEO, true, true) ? std::move(input) : nullptr;
}

bool KitMediaInput::open(int mediaType, bool claimsChecked, bool packetsOnly) {
    kitSetUpMediaLibraries();
    if (mediaType < 0 || mediaType == AVMEDIA_TYPE_VIDEO || mediaType == AVMEDIA_TYPE_AUDIO) {
        const Tables tables = openSampleTables(claimsChecked, mediaType == AVMEDIA_TYPE_AUDIO);
        if (tables != Tables::notServed) return tables == Tables::served;
    }
    return openContainer(mediaType, claimsChecked, packetsOnly);
}

// A file that starts with a file type box and whose one video track (or, for sound, one sound
// track) the sample reader serves (mp4_samples.h) has it read from the tables; the walk that
// checks the claims of an MP4 file runs first, as it does before libavformat's reader, so a file
// it refuses is refused either way. claimsChecked is set once it has run.
KitMediaInput::Tables KitMediaInput::openSampleTables(bool& claimsChecked, bool sound) {
    std::uint8_t head[8] = {};
    const KitMovieReadAt read = readAt();
    const std::int64_t size = source_->size();
    const bool startsAsMp4 = read(0, head, sizeof head) == sizeof head && std::memcmp(head + 4, "ftyp", 4) == 0;
    if (source_->seek(0, SEEK_SET) != 0) return Tables::refused;
    if (!startsAsMp4) return Tables::notServed;
    if (!claimsChecked && !mp4ClaimsFit(read, size)) return Tables::refused;
    claimsChecked = true;
    Mp4Movie movie = readMp4Samples(read, size);
    if (source_->seek(0, SEEK_SET) != 0) return Tables::refused;
    if (movie.refusal != Mp4Refusal::none) return Tables::notServed;
    const Mp4TrackKind kind = sound ? Mp4TrackKind::sound : Mp4TrackKind::video;
    Mp4Track* chosen = nullptr;
    bool sounds = false;
    for (Mp4Track& track : movie.tracks) {
        sounds = sounds || track.kind == Mp4TrackKind::sound;
        if (track.kind != kind) continue;
        if (chosen) return Tables::notServed;   // the best of several is chosen by what their frames show
        chosen = &track;
    }
    if (!chosen || chosen->refusal != Mp4Refusal::none || chosen->samples.empty()) return Tables::notServed;
    // What libavformat's reader would take at its word (headerSuffices): a size and a rate, or a
    // rate and channels.
    if (sound ? chosen->sampleRate <= 0 || chosen->channels <= 0
              : chosen->width <= 0 || chosen->height <= 0 || chosen->rateNum <= 0 || chosen->rateDen <= 0)
        return Tables::notServed;
    const AVCodecID codec = sound ? soundCodec(*chosen) : videoCodec(*chosen);
    if (codec == AV_CODEC_ID_NONE || !avcodec_find_decoder(codec)) return Tables::notServed;
    auto samples = std::make_unique<SampleTrack>();
    samples->parameters = statedParameters(*chosen, codec);
    if (!samples->parameters) return Tables::refused;
    samples->rate = {chosen->rateNum, chosen->rateDen};
    samples->maySound = sounds;
    samples->track = std::move(*chosen);
    samples_ = std::move(samples);
    return Tables::served;
}

bool KitMediaInput::openContainer(int mediaType, bool claimsChecked, bool packetsOnly) {
    const KitFormatLibrary* av = kitFormatLibrary();
    if (!av) return false;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) return false;
    io_ = av->allocIo(buffer, kIoBufferSize, 0, source_.get(), readIntoBuffer, nullptr, seekStream);
    if (!io_) {
        av_free(buffer);
        return false;
    }
    format_ = av->allocContext();
    if (!format_) return false;
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->format_whitelist = av_strdup(kAcceptedFormats);
    format_->protocol_whitelist = av_strdup("none");
    format_->io_open = refuseNestedOpen;
    format_->max_streams = kMaxMovieStreams;
    // The reader is chosen as avformat_open_input would choose it, so that the file's claims can
    // be checked against its bytes before that reader allocates for them.
    const AVInputFormat* reader = nullptr;
    if (av->probeInputBuffer(io_, &reader, "", format_, 0, format_->format_probesize) < 0 || !reader ||
        av_match_list(reader->name, kAcceptedFormats, ',') <= 0 || (!claimsChecked && !claimsFit(reader->name))) {
        av->freeContext(format_);
        format_ = nullptr;
        return false;
    }
    if (av->openInput(&format_, nullptr, reader, nullptr) < 0) return false;   // frees format_
    takeTheoraRate(format_);
    if (headerSuffices(format_, mediaType < 0 ? AVMEDIA_TYPE_VIDEO : static_cast<AVMediaType>(mediaType))) return true;
    if (packetsOnly && namesItsVideo(format_)) return true;
    // The probe decodes first frames: MPEG video's decoders are limited as openDecoder's are.
    std::vector<AVDictionary*> options(format_->nb_streams, nullptr);
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (isMpegVideo(format_->streams[i]->codecpar->codec_id))
            av_dict_set_int(&options[i], "max_pixels", mpegBackedPixels(source_->size()), 0);
    const int probed = av->findStreamInfo(format_, options.empty() ? nullptr : options.data());
    for (AVDictionary*& set : options) av_dict_free(&set);
    return probed >= 0;
}

KitMovieReadAt KitMediaInput::readAt() {
    return [this](std::int64_t at, std::uint8_t* into, std::size_t size) {
        if (source_->seek(at, SEEK_SET) != at) return std::size_t{0};
        std::size_t done = 0;
        while (done < size) {
            const int got = source_->read(into + done, static_cast<int>(std::min<std::size_t>(size - done, 1 << 20)));
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    };
}

// QuickTime/MP4's reader allocates for the counts its header states, and the transport stream's
// spends time on every program its tables name; MPEG video's decoder makes its pictures for the
// size its sequence header claims, inside the stream-info probe already, and Theora's its tables
// when it opens. The other accepted
// containers index only what they read, and kMaxMovieStreams bounds their streams. The walks
// read the source directly, from where the probe left it, and put it back there.
bool KitMediaInput::claimsFit(const char* readerName) {
    using Walk = bool (*)(const KitMovieReadAt&, std::int64_t);
    const Walk walk = av_match_name("mov", readerName)         ? mp4ClaimsFit
                      : av_match_name("mpegts", readerName)    ? transportClaimsFit
                      : av_match_name("mpeg", readerName)      ? programStreamClaimsFit
                      : av_match_name("mpegvideo", readerName) ? videoStreamClaimsFit
                      : av_match_name("ogg", readerName)       ? oggClaimsFit
                                                               : nullptr;
    if (!walk) return true;
    const std::int64_t resume = source_->seek(0, SEEK_CUR);
    if (resume < 0) return false;
    const bool fits = walk(readAt(), source_->size());
    return source_->seek(resume, SEEK_SET) == resume && fits;
}

const AVCodecParameters* KitMediaInput::parameters() const {
    return samples_ ? samples_->parameters : format_->streams[stream_]->codecpar;
}

AVRational KitMediaInput::frameRate() const {
    if (samples_) return samples_->rate;
    const AVStream* stream = format_->streams[stream_];
    const AVRational rate = stream->avg_frame_rate;
    return rate.num > 0 && rate.den > 0 ? rate : stream->r_frame_rate;
}

bool KitMediaInput::maySound() const {
    if (samples_) return samples_->maySound;
    if (format_->ctx_flags & AVFMTCTX_NOHEADER) return true;
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return true;
    return false;
}

bool KitMediaInput::readsMp4() const { return samples_ || av_match_name("mov", format_->iformat->name); }

int KitMediaInput::readPacket(AVPacket* packet) {
    if (!samples_) {
        for (;;) {
            const int read = kitFormatLibrary()->readFrame(format_, packet);
            if (read < 0 || packet->stream_index == stream_) return read;
            av_packet_unref(packet);
        }
    }
    const std::vector<Mp4Sample>& all = samples_->track.samples;
    if (samples_->next >= all.size()) return AVERROR_EOF;
    const Mp4Sample& sample = all[samples_->next];
    if (av_new_packet(packet, static_cast<int>(sample.size)) < 0) return AVERROR(ENOMEM);
    // The tables were read from these bytes: a sample that no longer reads whole is a file
    // changed or cut under the movie, which ends it as a damaged file does.
    if (readAt()(sample.offset, packet->data, sample.size) != sample.size) {
        av_packet_unref(packet);
        return AVERROR(EIO);
    }
    packet->pts = sample.pts;
    packet->dts = sample.dts;
    packet->pos = sample.offset;
    packet->flags = (sample.key ? AV_PKT_FLAG_KEY : 0) | (sample.discard ? AV_PKT_FLAG_DISCARD : 0);
    // The sound's skip goes with its first packet, as libavformat sends it: the samples the
    // decoder drops at the start, little-endian, then the padding at the end it drops (none).
    if (samples_->next == 0 && samples_->track.skipSamples > 0) {
        std::uint8_t* skip = av_packet_new_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, 10);
        if (!skip) {
            av_packet_unref(packet);
            return AVERROR(ENOMEM);
        }
        AV_WL32(skip, static_cast<std::uint32_t>(std::min<std::int64_t>(samples_->track.skipSamples, 0x7FFFFFFF)));
    }
    ++samples_->next;
    return 0;
}

int KitMediaInput::readPacketUnits(int lengthBytes, KitPacketUnits& units) {
    const std::vector<Mp4Sample>& all = samples_->track.samples;
    if (samples_->next >= all.size()) return AVERROR_EOF;
    const Mp4Sample& sample = all[samples_->next++];
    units.pts = sample.pts;
    units.dts = sample.dts;
    units.pos = sample.offset;
    units.key = sample.key;
    units.discard = false;
    const KitMovieReadAt read = readAt();
    const bool whole = KitSeekPointFinder::readUnits(
        sample.size, lengthBytes,
        [&](std::size_t at, std::uint8_t* into, std::size_t count) {
            return read(sample.offset + static_cast<std::int64_t>(at), into, count) == count;
        },
        units);
    return whole ? 0 : AVERROR(EIO);
}

bool KitMediaInput::chooseStream(int mediaType) {
    if (samples_) {
        stream_ = 0;
        codec_ = avcodec_find_decoder(samples_->parameters->codec_id);
        return mediaType == samples_->parameters->codec_type && codec_;
    }
    const AVCodec* codec = nullptr;
    stream_ = kitFormatLibrary()->findBestStream(format_, static_cast<AVMediaType>(mediaType), -1, -1, &codec, 0);
    if (stream_ < 0 || !codec) return false;
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        format_->streams[i]->discard = static_cast<int>(i) == stream_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    codec_ = codec;
    return true;
}

bool KitMediaInput::openDecoder(int mediaType, std::uint64_t maxPixels, KitMovieFramePool* pool, int threads) {
    if (!chooseStream(mediaType)) return false;
    packet_ = av_packet_alloc();
    maxPixels_ = maxPixels;
    if (isMpegVideo(codec_->id)) {
        const auto backed = static_cast<std::uint64_t>(mpegBackedPixels(source_->size()));
        maxPixels_ = maxPixels_ > 0 ? std::min(maxPixels_, backed) : backed;
    }
    pool_ = pool;
    if (mediaType != AVMEDIA_TYPE_VIDEO) return packet_ && makeDecoder(1);
    // A stream stating a frame above 2560 x 1440 gets more threads only once a frame that large
    // has decoded: each frame thread sizes its tables for the stated size, so a damaged header
    // claiming a huge frame would otherwise cost hundreds of megabytes and seconds before its
    // first packet fails. One stating a smaller frame costs at most what a valid movie of that
    // size does, and gets the threads of its stated size before its first packet (more once its
    // first frame has decoded, when that frame is larger than stated), as does a stream whose
    // first frame settled them at an earlier opening.
    const AVCodecParameters* stated = parameters();
    const std::int64_t statedPixels =
        stated->width > 0 && stated->height > 0 ? std::int64_t{stated->width} * stated->height : 0;
    const bool modest = statedPixels > 0 && statedPixels <= kModestPixels;
    firstThreads_ = threads > 0 ? threads : modest ? decoderThreads(stated->width, stated->height, stated->codec_id) : 1;
    // The stream's own headers may claim far more than the container states (a damaged sequence
    // parameter set), and each frame thread sizes its frames and tables for what they claim: a
    // decoder whose first frame the stated size vouches for takes no frame larger than
    // 2560 x 1440, whatever its threads, so that such a movie is refused at every thread count
    // (its frames, shown at the size they decode at, would otherwise be a picture of the claim).
    // One whose first frame may be larger decodes it on one thread and keeps it only whole.
    if (threads <= 0 && modest)
        maxPixels_ = maxPixels_ > 0 ? std::min<std::uint64_t>(maxPixels_, kModestPixels) : kModestPixels;
    checkingFirst_ = threads <= 0 && !modest;
    // A decoder starting on one thread keeps the packets before its first frame, so that it can
    // be made again with the threads that frame's size asks for: the frames may be larger than
    // the container states.
    recording_ = threads <= 0 && firstThreads_ == 1 && kitMovieThreadLimit() > 1;
    if (!recording_) settledThreads_ = firstThreads_;
    // The decoder is made here, by the thread that opens the stream (a decoder that cannot be
    // made ends the stream at the first nextFrame). A movie's load opens it on the game's thread,
    // which waits for the first frame anyway, and whose allocator holds pages the game has let
    // go of: the decoder's tables and its threads' copies of them, a few megabytes, then take
    // pages that are already mapped. Made by the decoding thread, whose arena is new, they took
    // fresh ones, each a fault into the kernel (a full-HD movie's first load: 500 faults more, and
    // its first frame 9 ms later on two processors, 5 ms on eight).
    if (packet_) makeDecoder(firstThreads_);
    return packet_ != nullptr;
}

void KitMediaInput::freeDecoder() {
    if (decoder_ && decoder_->active_thread_type == FF_THREAD_FRAME && !draining_ &&
        avcodec_send_packet(decoder_, nullptr) >= 0)
        if (AVFrame* spare = av_frame_alloc()) {
            while (avcodec_receive_frame(decoder_, spare) >= 0) av_frame_unref(spare);
            av_frame_free(&spare);
        }
    avcodec_free_context(&decoder_);
}

bool KitMediaInput::makeDecoder(int threads) {
    freeDecoder();
    draining_ = false;
    refusalsSeen_ = kitFramePoolRefusals(pool_);
    decoder_ = avcodec_alloc_context3(codec_);
    if (decoder_ && avcodec_parameters_to_context(decoder_, parameters()) >= 0) {
        decoder_->thread_count = threads;
        decoder_->thread_type = FF_THREAD_FRAME;
        if (maxPixels_ > 0) decoder_->max_pixels = static_cast<std::int64_t>(maxPixels_);
        // Until the first frame is checked, damage the decoder would conceal is reported.
        if (checkingFirst_) decoder_->err_recognition |= AV_EF_EXPLODE;
        if (pool_) kitUseFramePool(decoder_, pool_);
        if (avcodec_open2(decoder_, codec_, nullptr) == 0) return true;
    }
    // A decoder that does not open ends the stream, as a broken one does.
    avcodec_free_context(&decoder_);
    decoderFailed_ = true;
    return false;
}

void KitMediaInput::dropReplay() {
    for (AVPacket*& packet : replay_) av_packet_free(&packet);
    replay_.clear();
    replayBytes_ = 0;
    replayNext_ = 0;
    recording_ = false;
}

void KitMediaInput::keepForReplay(const AVPacket* packet) {
    replayBytes_ += static_cast<std::size_t>(std::max(packet->size, 0));
    AVPacket* kept = replayBytes_ <= kReplayBytes ? av_packet_clone(packet) : nullptr;
    if (!kept) {
        dropReplay();
        return;
    }
    replay_.push_back(kept);
}

int KitMediaInput::nextFrame(AVFrame* frame) {
    // Memory that runs out while a frame decodes must not pass for a broken packet (skipped, so
    // every later frame would come one place early) or for the stream's end, and the decoders
    // report it as either: a buffer the pool refused on the way says what the failure was. On
    // frame threads the buffer is refused while a later packet decodes, and the failure comes
    // out in frame order, at a later call, or not at all (the frame is dropped and the next one
    // comes out in its place): every refusal since the decoder was made counts, whatever comes
    // out after it.
    const auto ranOut = [&](int code) {
        const std::uint64_t refused = kitFramePoolRefusals(pool_);
        if (code != AVERROR(ENOMEM) && refused == refusalsSeen_) return false;
        refusalsSeen_ = refused;
        return true;
    };
    for (;;) {
        const int got = decoder_ ? avcodec_receive_frame(decoder_, frame) : AVERROR_EOF;
        if (got != AVERROR(EAGAIN) && ranOut(got)) {
            av_frame_unref(frame);
            return -1;
        }
        if (got < 0 && got != AVERROR(EAGAIN) && got != AVERROR_EOF && damagedClaim(nullptr)) return 0;
        if (got == 0 && checkingFirst_) {
            if (damagedClaim(frame)) {
                av_frame_unref(frame);
                return 0;
            }
            checkingFirst_ = false;
            if (decoder_) decoder_->err_recognition &= ~AV_EF_EXPLODE;
        }
        if (got == 0) {
            if (!recording_) return 1;
            // The first frame: when it is large enough for more threads, the decoder is made
            // again with them and given the packets before it once more (frame threads give
            // the frames one thread gives), and this frame comes out of the new decoder.
            recording_ = false;
            const int threads = decoderThreads(frame->width, frame->height, codec_->id);
            settledThreads_ = threads;
            if (threads <= 1) {
                dropReplay();
                return 1;
            }
            av_frame_unref(frame);
            if (!makeDecoder(threads)) {
                dropReplay();
                return 0;   // the decoder no longer opens: the stream ends, as a broken one does
            }
            continue;
        }
        if (draining_ || got == AVERROR_EOF) return 0;
        // AVERROR(EAGAIN), or a broken packet reported here: feed the next packet, first those
        // kept for a decoder made again.
        if (!recording_ && replayNext_ < replay_.size()) {
            const int sent = avcodec_send_packet(decoder_, replay_[replayNext_++]);
            if (replayNext_ == replay_.size()) dropReplay();
            if (sent < 0 && ranOut(sent)) return -1;
            continue;
        }
        const int read = readPacket(packet_);
        if (read < 0 && ranOut(read)) return -1;
        if (read < 0) {
            avcodec_send_packet(decoder_, nullptr);
            draining_ = true;
            continue;
        }
        const int sent = avcodec_send_packet(decoder_, packet_);
        if (recording_) keepForReplay(packet_);
        av_packet_unref(packet_);
        if (sent < 0 && ranOut(sent)) return -1;
        if (sent < 0 && damagedClaim(nullptr)) return 0;
    }
}

bool KitMediaInput::seekTo(const KitMovieSeekPoint& point) {
    if (!packet_ || decoderFailed_ || recording_ || checkingFirst_ || stream_ < 0) return false;
    dropReplay();
    AVPacket* first = placeAt(point) ? av_packet_clone(packet_) : nullptr;
    av_packet_unref(packet_);
    if (!first) return false;
    freeDecoder();
    // A decoder made afresh knows nothing of the pictures before, as at the stream's start; the
    // packet read is fed to it first, as a replayed one is.
    if (!makeDecoder(settledThreads_ > 0 ? settledThreads_ : firstThreads_)) {
        av_packet_free(&first);
        return false;
    }
    try {
        replay_.push_back(first);
    } catch (const std::bad_alloc&) {
        av_packet_free(&first);
        return false;
    }
    replayNext_ = 0;
    return true;
}

// Reads the point's own packet into packet_, the container standing after it; false when the
// container has no such packet. Only the very packet of the point will do: another would put
// every later frame in another place.
bool KitMediaInput::placeAt(const KitMovieSeekPoint& point) {
    const auto there = [&] {
        return packet_->pos == point.position && packet_->pts == point.shownAt && packet_->dts == point.decodedAt &&
               (packet_->flags & AV_PKT_FLAG_KEY);
    };
    if (samples_) {
        // The samples in decoding order: the first that decodes at the point's time, and those
        // after it that decode at the same.
        const std::vector<Mp4Sample>& all = samples_->track.samples;
        auto at = std::lower_bound(all.begin(), all.end(), point.decodedAt,
                                   [](const Mp4Sample& sample, std::int64_t time) { return sample.dts < time; });
        for (; at != all.end() && at->dts == point.decodedAt; ++at) {
            if (at->offset != point.position) continue;
            samples_->next = static_cast<std::size_t>(at - all.begin());
            if (readPacket(packet_) == 0 && there()) return true;
            av_packet_unref(packet_);
            return false;
        }
        return false;
    }
    // QuickTime's reader takes the time it seeks to as a presentation time, which it turns into a
    // decoding time by offsets of its own (the edit list's, the composition shift): the point's
    // presentation time is asked for first, then its decoding time.
    for (const std::int64_t at : {point.shownAt, point.decodedAt}) {
        if (kitFormatLibrary()->seekFrame(format_, stream_, at, AVSEEK_FLAG_BACKWARD) < 0) continue;
        if (readPacket(packet_) < 0) continue;
        if (there()) return true;
        av_packet_unref(packet_);
    }
    return false;
}

// A stream whose first frame is larger than frame threads are given from the first packet is
// decoded on one thread until that frame, reporting damage: a damaged header claiming a huge
// frame over a small movie's packets (the claim is what the decoder sized itself for) ends the
// stream there, at the cost of one frame of the claim, before frames of that size are made
// ahead or threads started for them. A frame of the claimed size that decodes damaged, or a
// packet before it that fails, is that claim; smaller streams go on as before.
bool KitMediaInput::damagedClaim(const AVFrame* frame) {
    if (!checkingFirst_ || !decoder_) return false;
    const int width = frame ? frame->width : decoder_->width, height = frame ? frame->height : decoder_->height;
    if (std::int64_t{std::max(width, 0)} * std::max(height, 0) <= kModestPixels) return false;
    if (frame && !(frame->flags & AV_FRAME_FLAG_CORRUPT) && frame->decode_error_flags == 0) return false;
    dropReplay();
    avcodec_free_context(&decoder_);
    decoderFailed_ = true;
    checkingFirst_ = false;
    return true;
}
