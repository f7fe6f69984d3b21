#pragma once
// Movie containers opened with FFmpeg's libavformat over the kit's byte sources (inside the
// movie module). Files are read through the kit's file layer, so movies inside data archives
// play; a movie's sound track is read from the file's bytes held in memory.
//
// Only the containers games ship movies in are probed (Ogg, MPEG program and transport
// streams, raw MPEG video, AVI, QuickTime/MP4), and nothing a file names is ever opened: no
// playlist, reference or second file, so a damaged or hostile movie can only fail.

#include <cstdint>
#include <memory>

#include "kit/movie_codec.h"

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct KitMovieFramePool;

// Threads the module may use for one movie's decoding, or for its converting: the processors
// there are, or the count ZOKA_MOVIE_THREADS sets (1 decodes and converts every movie on one
// thread each; the frames are the same whatever the count).
int kitMovieThreadLimit();

class KitMediaInput {
public:
    // Opens and probes the container; nothing when it is none of the accepted formats or damaged.
    static std::unique_ptr<KitMediaInput> openSource(const KitByteSource& source);
    static std::unique_ptr<KitMediaInput> openBytes(const std::uint8_t* bytes, std::size_t size);
    ~KitMediaInput();
    KitMediaInput(const KitMediaInput&) = delete;
    KitMediaInput& operator=(const KitMediaInput&) = delete;

    AVFormatContext* format() const { return format_; }
    // The best stream of the type (AVMEDIA_TYPE_VIDEO / _AUDIO) with a decoder opened on it;
    // false when there is none. Frames of more than maxPixels are refused. Video larger than
    // 2560 x 1440 decodes on up to four threads, each decoding a frame of its own (frame
    // threading, whose frames are the same as one thread's); the rest on one. A video decoder
    // given a pool takes its frames' buffers from it (frame_pool.h).
    bool openDecoder(int mediaType, std::uint64_t maxPixels = 0, KitMovieFramePool* pool = nullptr);
    int streamIndex() const { return stream_; }
    AVCodecContext* decoder() const { return decoder_; }
    // The next decoded frame of the opened stream into frame; false at the end of the stream
    // or when the data breaks off. Damaged packets are skipped.
    bool nextFrame(AVFrame* frame);

    struct Source;

private:
    explicit KitMediaInput(std::unique_ptr<Source> source);
    bool open();
    bool claimsFit(const char* readerName);

    std::unique_ptr<Source> source_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    bool draining_ = false;
};
