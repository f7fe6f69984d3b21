// Movie images: any of the accepted containers (Ogg, MPEG, AVI, MP4; see media_input.h) read
// through the kit's file layer, decoded by FFmpeg frame by frame into the pixels of an ordinary
// image when that image is drawn.
//
// Timing rule: a playing movie's position is the position it was started, sought or re-rated
// at, plus the kit clock's time since then times the rate. The frame shown is position / frame
// length, counting the frames in the order the decoder gives them out; a looping movie wraps
// around its length, any other stops on its last frame and reads as no longer playing. Going
// back (a seek, a loop) decodes again from the first frame, so every frame is reached the same
// way whatever the codec's key frames: the same time always shows the same pixels.

#include "kit/movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "kit/files.h"
#include "kit/image_decode.h"
#include "kit/image_store.h"
#include "kit/media_input.h"
#include "kit/sound_movie.h"
#include "kit/timing.h"

namespace {

// No movie is longer than this many frames (a damaged count cannot stall the load).
constexpr std::int64_t kMaxFrames = 10'000'000;

// Decodes one movie's video stream from its start.
class VideoReader {
public:
    ~VideoReader() {
        av_frame_free(&frame_);
        sws_freeContext(scaler_);
    }
    bool open(const std::string& path) {
        input_ = KitMediaInput::openFile(path);
        frame_ = av_frame_alloc();
        return input_ && frame_ && input_->openDecoder(AVMEDIA_TYPE_VIDEO);
    }
    AVStream* stream() const { return input_->format()->streams[input_->streamIndex()]; }
    // The next frame in the decoder's order; false at the end.
    bool next() { return input_->nextFrame(frame_); }
    // The frame last decoded, as opaque ARGB scaled to the surface.
    bool convert(KitSurface& out);
    // Frames the stream holds, by its packets (demuxing only).
    std::int64_t countFrames();

private:
    std::unique_ptr<KitMediaInput> input_;
    AVFrame* frame_ = nullptr;
    SwsContext* scaler_ = nullptr;
};

bool VideoReader::convert(KitSurface& out) {
    if (frame_->width <= 0 || frame_->height <= 0 || frame_->format < 0) return false;
    scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format),
                                   out.width, out.height, AV_PIX_FMT_BGRA,
                                   SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INT, nullptr,
                                   nullptr, nullptr);
    if (!scaler_) return false;
    // AV_PIX_FMT_BGRA is B, G, R, A in memory: 0xAARRGGBB in a little-endian uint32.
    std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(out.pixels.data()), nullptr, nullptr, nullptr};
    int strides[4] = {out.width * 4, 0, 0, 0};
    if (sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides) != out.height)
        return false;
    for (std::uint32_t& p : out.pixels) p |= 0xFF000000u;   // movies are opaque
    return true;
}

std::int64_t VideoReader::countFrames() {
    AVPacket* packet = av_packet_alloc();
    if (!packet) return 0;
    std::int64_t frames = 0;
    while (frames < kMaxFrames && av_read_frame(input_->format(), packet) >= 0) {
        // Packets an edit list cuts off are decoded for their references but never shown.
        if (packet->stream_index == input_->streamIndex() && !(packet->flags & AV_PKT_FLAG_DISCARD)) ++frames;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return frames;
}

struct KitMovie {
    std::string path;
    std::unique_ptr<VideoReader> reader;
    std::int64_t frameCount = 0;
    std::int64_t frameUs = 1;
    std::int64_t decodedIndex = -1;   // frame the reader stands on
    std::int64_t shownIndex = -1;     // frame in the image's pixels
    bool playing = false;
    bool looping = false;
    double rate = 1.0;
    int volume = 10000;
    int soundVoice = 0;               // the sound track's voice; 0 without one
    std::int64_t basePositionUs = 0;
    std::int64_t startClockUs = 0;

    std::int64_t lengthUs() const { return frameCount * frameUs; }
    std::int64_t rawPositionUs() const {
        if (!playing) return basePositionUs;
        return basePositionUs + static_cast<std::int64_t>(static_cast<double>(kitGetTimeUs() - startClockUs) * rate);
    }
    std::int64_t positionUs() const {
        const std::int64_t raw = rawPositionUs();
        if (lengthUs() <= 0) return 0;
        return looping ? raw % lengthUs() : std::min(raw, lengthUs());
    }
    // Fixes the running position as the new base (before a change of state).
    void settle() {
        basePositionUs = positionUs();
        startClockUs = kitGetTimeUs();
    }
    bool restart() {
        reader = std::make_unique<VideoReader>();
        decodedIndex = -1;
        return reader->open(path);
    }
};

// The sound track follows the pictures' clock: whenever the movie starts, pauses, seeks,
// changes rate or looping, the sound is placed at the movie's position again.
void syncSound(const KitMovie& movie) {
    if (movie.soundVoice == 0) return;
    if (movie.playing && (movie.looping || movie.rawPositionUs() < movie.lengthUs()))
        kitPlayMovieVoice(movie.soundVoice, movie.positionUs() / 1000, movie.rate, movie.looping);
    else
        kitStopMovieVoice(movie.soundVoice);
}

std::map<int, KitMovie>& movies() {
    static std::map<int, KitMovie> table;
    return table;
}

KitMovie* findMovie(int image) {
    auto& table = movies();
    const auto found = table.find(image);
    if (found == table.end()) return nullptr;
    if (!kitFindImage(image)) {
        kitDeleteMovieVoice(found->second.soundVoice);
        table.erase(found);
        return nullptr;
    }
    return &found->second;
}

// Decodes forward to frame index into out; from the start again when it lies behind. A movie
// whose frames run out early keeps showing the last one it has.
bool decodeFrame(KitMovie& movie, std::int64_t index, KitSurface& out) {
    if (index < movie.decodedIndex && !movie.restart()) return false;
    const std::int64_t before = movie.decodedIndex;
    while (movie.decodedIndex < index && movie.reader->next()) ++movie.decodedIndex;
    if (movie.decodedIndex == before || movie.decodedIndex < 0) return movie.decodedIndex == index;
    return movie.reader->convert(out);
}

// Frames and frame length of the movie at path; frames 0 when it does not open.
std::int64_t countFrames(const std::string& path, std::int64_t& frameUs) {
    VideoReader reader;
    if (!reader.open(path)) return 0;
    const AVStream* stream = reader.stream();
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) return 0;
    frameUs = std::max<std::int64_t>(1, av_rescale(1'000'000, rate.den, rate.num));
    return reader.countFrames();
}

}  // namespace

int kitLoadMovieImage(std::string_view path) {
    KitMovie movie;
    movie.path = std::string(path);
    movie.frameCount = countFrames(movie.path, movie.frameUs);
    if (movie.frameCount <= 0 || !movie.restart()) return -1;
    const AVCodecParameters* format = movie.reader->stream()->codecpar;
    if (!kitImageSizeAllowed(static_cast<std::uint64_t>(std::max(format->width, 0)),
                             static_cast<std::uint64_t>(std::max(format->height, 0))))
        return -1;
    KitSurface first(format->width, format->height, 0xFF000000u);
    if (!decodeFrame(movie, 0, first)) return -1;
    movie.shownIndex = 0;
    const int image = kitAddImage(std::move(first));
    if (image == -1) return -1;
    kitFindImage(image)->movieOwner = image;
    if (auto bytes = kitReadWholeFile(movie.path))
        movie.soundVoice = kitCreateMovieVoice(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)));
    movies().emplace(image, std::move(movie));
    return image;
}

void kitForgetMovie(int image) {
    const auto found = movies().find(image);
    if (found == movies().end()) return;
    kitDeleteMovieVoice(found->second.soundVoice);
    movies().erase(found);
}

void kitForgetAllMovies() {
    for (const auto& [image, movie] : movies()) kitDeleteMovieVoice(movie.soundVoice);
    movies().clear();
}

int kitUpdateMovieFrame(int image) {
    KitMovie* movie = findMovie(image);
    if (!movie) return -1;
    const std::int64_t index = std::min(movie->positionUs() / movie->frameUs, movie->frameCount - 1);
    if (index == movie->shownIndex) return 0;
    KitImage* target = kitFindImage(image);
    if (!target || !target->pixels) return -1;
    if (!decodeFrame(*movie, index, *target->pixels)) return -1;
    movie->shownIndex = index;
    return 0;
}

int kitStartMoviePlayback(int image, int, int) {
    KitMovie* movie = findMovie(image);
    if (!movie) return -1;
    if (!movie->playing) {
        movie->startClockUs = kitGetTimeUs();
        movie->playing = true;
        syncSound(*movie);
    }
    return 0;
}

int kitPauseMoviePlayback(int image) {
    KitMovie* movie = findMovie(image);
    if (!movie) return -1;
    movie->settle();
    movie->playing = false;
    syncSound(*movie);
    return 0;
}

int kitSeekMoviePlayback(int image, int milliseconds) {
    KitMovie* movie = findMovie(image);
    if (!movie) return -1;
    movie->basePositionUs = std::clamp<std::int64_t>(std::int64_t{milliseconds} * 1000, 0, movie->lengthUs());
    movie->startClockUs = kitGetTimeUs();
    syncSound(*movie);
    return 0;
}

int kitSetMoviePlaybackRate(int image, double rate) {
    KitMovie* movie = findMovie(image);
    if (!movie || !(rate > 0)) return -1;
    movie->settle();
    movie->rate = rate;
    syncSound(*movie);
    return 0;
}

int kitSetMoviePlaybackVolume(int image, int volume) {
    KitMovie* movie = findMovie(image);
    if (!movie) return -1;
    movie->volume = std::clamp(volume, 0, 10000);
    kitSetMovieVoiceVolume(movie->soundVoice, movie->volume);
    return 0;
}

int kitGetMoviePlaybackVolume(int image) {
    const KitMovie* movie = findMovie(image);
    return movie ? movie->volume : -1;
}

int kitGetMoviePlaybackTime(int image) {
    const KitMovie* movie = findMovie(image);
    return movie ? static_cast<int>(movie->positionUs() / 1000) : -1;
}

int kitGetMoviePlaybackState(int image) {
    const KitMovie* movie = findMovie(image);
    if (!movie) return -1;
    return movie->playing && (movie->looping || movie->rawPositionUs() < movie->lengthUs()) ? 1 : 0;
}

int kitSetMovieLooping(int image, int loop) {
    KitMovie* movie = findMovie(image);
    if (!movie) return -1;
    movie->settle();
    movie->looping = loop != 0;
    syncSound(*movie);
    return 0;
}

int kitGetMovieFrameCount(int image) {
    const KitMovie* movie = findMovie(image);
    return movie ? static_cast<int>(movie->frameCount) : -1;
}

int kitGetMovieFrameDuration(int image) {
    const KitMovie* movie = findMovie(image);
    return movie ? static_cast<int>(movie->frameUs) : -1;
}

// ".ogv", ".mp4", ".mpg" and ".avi", any case: the names games give their movies. The file's
// contents decide how it is read, so a misnamed movie in any accepted container plays too.
bool kitIsMoviePath(std::string_view path) {
    if (path.size() < 4) return false;
    std::string ext(path.substr(path.size() - 4));
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".ogv" || ext == ".mp4" || ext == ".mpg" || ext == ".avi";
}
