// Movie images: Ogg Theora read through the kit's file layer (so movies inside data archives
// play), decoded frame by frame into the pixels of an ordinary image when that image is drawn.
//
// Timing rule: a playing movie's position is the position it was started, sought or re-rated
// at, plus the kit clock's time since then times the rate. The frame shown is position / frame
// length; a looping movie wraps around its length, any other stops on its last frame and reads
// as no longer playing. Going back (a seek, a loop) decodes again from the first frame, since
// every Theora frame may depend on the ones before it up to the last key frame.

#include "kit/movie.h"

#include <theora/theoradec.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "kit/files.h"
#include "kit/image_decode.h"
#include "kit/image_store.h"
#include "kit/sound_movie.h"
#include "kit/timing.h"

namespace {

// Guards against damaged files: a stream that never yields its headers is given up after
// this many bytes, and no movie is longer than this many frames.
constexpr std::int64_t kMaxHeaderBytes = 16 << 20;
constexpr std::int64_t kMaxFrames = 10'000'000;

class TheoraReader {
public:
    explicit TheoraReader(std::string path) : path_(std::move(path)) {}
    ~TheoraReader() { close(); }
    TheoraReader(const TheoraReader&) = delete;
    TheoraReader& operator=(const TheoraReader&) = delete;

    bool open();
    void close();
    // The next video packet; false at the end of the stream.
    bool nextPacket(ogg_packet& packet);
    // Feeds one packet; true when it made a new picture (false for a repeated frame).
    bool decode(ogg_packet& packet) { return th_decode_packetin(decoder_, &packet, nullptr) == 0; }
    bool picture(th_ycbcr_buffer out) { return th_decode_ycbcr_out(decoder_, out) == 0; }
    const th_info& info() const { return info_; }

private:
    bool readMore();
    void queuePage(ogg_page& page);
    bool readHeaders();

    std::string path_;
    int file_ = 0;
    bool syncInit_ = false, streamInit_ = false, infoInit_ = false;
    ogg_sync_state sync_{};
    ogg_stream_state stream_{};
    th_info info_{};
    th_comment comment_{};
    th_setup_info* setup_ = nullptr;
    th_dec_ctx* decoder_ = nullptr;
    std::int64_t bytesRead_ = 0;
};

bool TheoraReader::readMore() {
    char* buffer = ogg_sync_buffer(&sync_, 4096);
    if (!buffer) return false;
    const std::int64_t got = kitReadFile(buffer, 4096, file_);
    if (got <= 0) return false;
    ogg_sync_wrote(&sync_, static_cast<long>(got));
    bytesRead_ += got;
    return true;
}

void TheoraReader::queuePage(ogg_page& page) {
    if (streamInit_) ogg_stream_pagein(&stream_, &page);   // other streams' pages are refused
}

bool TheoraReader::readHeaders() {
    int headersLeft = 1;
    ogg_page page;
    ogg_packet packet;
    // Beginning-of-stream pages: find the Theora stream among them.
    bool beginnings = true;
    while (beginnings) {
        if (bytesRead_ > kMaxHeaderBytes || !readMore()) return false;
        while (ogg_sync_pageout(&sync_, &page) > 0) {
            if (!ogg_page_bos(&page)) {
                queuePage(page);
                beginnings = false;
                break;
            }
            ogg_stream_state test;
            ogg_stream_init(&test, ogg_page_serialno(&page));
            ogg_stream_pagein(&test, &page);
            if (!streamInit_ && ogg_stream_packetpeek(&test, &packet) == 1 &&
                (headersLeft = th_decode_headerin(&info_, &comment_, &setup_, &packet)) >= 0) {
                stream_ = test;
                streamInit_ = true;
                if (headersLeft) ogg_stream_packetout(&stream_, nullptr);
            } else {
                ogg_stream_clear(&test);
            }
        }
    }
    if (!streamInit_) return false;
    while (headersLeft > 0) {
        int got = 0;
        while (headersLeft > 0 && (got = ogg_stream_packetpeek(&stream_, &packet)) != 0) {
            if (got < 0) {
                ogg_stream_packetout(&stream_, nullptr);
                continue;
            }
            headersLeft = th_decode_headerin(&info_, &comment_, &setup_, &packet);
            if (headersLeft < 0) return false;
            if (headersLeft > 0) ogg_stream_packetout(&stream_, nullptr);
        }
        if (headersLeft <= 0) break;
        if (ogg_sync_pageout(&sync_, &page) > 0)
            queuePage(page);
        else if (bytesRead_ > kMaxHeaderBytes || !readMore())
            return false;
    }
    return setup_ != nullptr;
}

bool TheoraReader::open() {
    file_ = kitOpenFile(path_);
    if (file_ == 0) return false;
    ogg_sync_init(&sync_);
    syncInit_ = true;
    th_info_init(&info_);
    th_comment_init(&comment_);
    infoInit_ = true;
    if (!readHeaders()) return false;
    const th_info& i = info_;
    if (i.pic_width == 0 || i.pic_height == 0 || i.fps_numerator == 0 || i.fps_denominator == 0 ||
        !kitImageSizeAllowed(i.frame_width, i.frame_height) ||
        std::uint64_t{i.pic_x} + i.pic_width > i.frame_width || std::uint64_t{i.pic_y} + i.pic_height > i.frame_height)
        return false;
    decoder_ = th_decode_alloc(&info_, setup_);
    return decoder_ != nullptr;
}

void TheoraReader::close() {
    if (decoder_) th_decode_free(decoder_);
    if (setup_) th_setup_free(setup_);
    decoder_ = nullptr, setup_ = nullptr;
    if (streamInit_) ogg_stream_clear(&stream_);
    if (infoInit_) th_info_clear(&info_), th_comment_clear(&comment_);
    if (syncInit_) ogg_sync_clear(&sync_);
    streamInit_ = infoInit_ = syncInit_ = false;
    if (file_ != 0) kitCloseFile(file_);
    file_ = 0;
}

bool TheoraReader::nextPacket(ogg_packet& packet) {
    for (;;) {
        const int got = ogg_stream_packetout(&stream_, &packet);
        if (got > 0) return true;
        if (got < 0) continue;   // a gap in the data: go on with what follows
        ogg_page page;
        if (ogg_sync_pageout(&sync_, &page) > 0) {
            queuePage(page);
        } else if (!readMore()) {
            return false;
        }
    }
}

std::uint8_t clampByte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Video-range BT.601 YCbCr to opaque ARGB.
void convertPicture(const th_info& info, th_ycbcr_buffer yuv, KitSurface& out) {
    const int xShift = info.pixel_fmt == TH_PF_444 ? 0 : 1;
    const int yShift = info.pixel_fmt == TH_PF_420 ? 1 : 0;
    for (int y = 0; y < out.height; ++y) {
        const int fy = static_cast<int>(info.pic_y) + y;
        const unsigned char* yRow = yuv[0].data + static_cast<std::ptrdiff_t>(fy) * yuv[0].stride;
        const unsigned char* uRow = yuv[1].data + static_cast<std::ptrdiff_t>(fy >> yShift) * yuv[1].stride;
        const unsigned char* vRow = yuv[2].data + static_cast<std::ptrdiff_t>(fy >> yShift) * yuv[2].stride;
        std::uint32_t* row = out.row(y);
        for (int x = 0; x < out.width; ++x) {
            const int fx = static_cast<int>(info.pic_x) + x;
            const int c = yRow[fx] - 16, d = uRow[fx >> xShift] - 128, e = vRow[fx >> xShift] - 128;
            const std::uint8_t r = clampByte((298 * c + 409 * e + 128) >> 8);
            const std::uint8_t g = clampByte((298 * c - 100 * d - 208 * e + 128) >> 8);
            const std::uint8_t b = clampByte((298 * c + 516 * d + 128) >> 8);
            row[x] = 0xFF000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
        }
    }
}

struct KitMovie {
    std::string path;
    std::unique_ptr<TheoraReader> reader;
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
        reader = std::make_unique<TheoraReader>(path);
        decodedIndex = -1;
        return reader->open();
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

// Decodes forward to frame index into out; from the start again when it lies behind.
bool decodeFrame(KitMovie& movie, std::int64_t index, KitSurface& out) {
    if (index < movie.decodedIndex && !movie.restart()) return false;
    ogg_packet packet;
    bool pictureReady = false;
    while (movie.decodedIndex < index) {
        if (!movie.reader->nextPacket(packet)) return false;
        ++movie.decodedIndex;
        pictureReady = movie.reader->decode(packet) || pictureReady || movie.decodedIndex == index;
    }
    th_ycbcr_buffer yuv;
    if (!pictureReady || !movie.reader->picture(yuv)) return movie.decodedIndex == index;
    convertPicture(movie.reader->info(), yuv, out);
    return true;
}

std::int64_t countFrames(const std::string& path) {
    TheoraReader reader(path);
    if (!reader.open()) return 0;
    ogg_packet packet;
    std::int64_t frames = 0;
    while (frames < kMaxFrames && reader.nextPacket(packet)) ++frames;
    return frames;
}

}  // namespace

int kitLoadMovieImage(std::string_view path) {
    KitMovie movie;
    movie.path = std::string(path);
    movie.frameCount = countFrames(movie.path);
    if (movie.frameCount <= 0 || !movie.restart()) return -1;
    const th_info& info = movie.reader->info();
    movie.frameUs = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(1'000'000.0 * info.fps_denominator / info.fps_numerator));
    KitSurface first(static_cast<int>(info.pic_width), static_cast<int>(info.pic_height), 0xFF000000u);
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

// ".ogv", ".mp4", ".mpg" and ".avi", any case: the names games give their movies. Only Ogg
// Theora decodes; the others fail to load like any file that is no image.
bool kitIsMoviePath(std::string_view path) {
    if (path.size() < 4) return false;
    std::string ext(path.substr(path.size() - 4));
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".ogv" || ext == ".mp4" || ext == ".mpg" || ext == ".avi";
}
