#pragma once
// Movie containers opened over the kit's byte sources (inside the movie module): a plain MP4
// file's video and sound from its sample tables (mp4_samples.h), which give the packets
// libavformat's reader gives without that library (format_library.h), and every other file with
// libavformat. Files are read through the kit's file layer, so movies inside data
// archives play; a movie's sound track is read the same way, through a handle of its own.
//
// Only the containers games ship movies in are probed (Ogg, MPEG program and transport
// streams, raw MPEG video, AVI, QuickTime/MP4), and nothing a file names is ever opened: no
// playlist, reference or second file, so a damaged or hostile movie can only fail.

#include <cstdint>
#include <memory>
#include <vector>

#include "kit/movie/movie_codec.h"
#include "kit/movie/module/container_claims.h"

extern "C" {
#include <libavutil/rational.h>
}

struct AVCodecParameters;
struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct AVCodec;
struct KitMovieFramePool;
struct KitPacketUnits;

// Threads the module may use for one movie's decoding, or for its converting: the processors
// the process may run on, or the count ZOKA_MOVIE_THREADS sets (1 decodes and converts every movie on one
// thread each; the frames are the same whatever the count).
int kitMovieThreadLimit();

// Sets FFmpeg's libraries up for movies, once: quiet, and refusing oversized blocks. The module
// does it as it loads; every opening makes sure of it.
void kitSetUpMediaLibraries();

class KitMediaInput {
public:
    // Opens and probes the container; nothing when it is none of the accepted formats or damaged.
    // A source is opened for its video (mediaType -1) or for the streams of one type
    // (AVMEDIA_TYPE_AUDIO for a sound track): a header that states all that is read of them is
    // taken as it stands, without decoding first frames to learn more. The container's claims
    // are checked against its bytes (container_claims.h) unless claimsChecked says an earlier
    // opening of the same bytes did.
    static std::unique_ptr<KitMediaInput> openSource(const KitByteSource& source, bool claimsChecked,
                                                     int mediaType = -1);
    // The source opened for counting its video's packets (chooseStream, then av_read_frame):
    // a container whose header names its one video stream's codec is not looked into, since no
    // frame of it is decoded, so an Ogg video is counted without decoding its first frames.
    static std::unique_ptr<KitMediaInput> openSourcePackets(const KitByteSource& source);
    ~KitMediaInput();
    KitMediaInput(const KitMediaInput&) = delete;
    KitMediaInput& operator=(const KitMediaInput&) = delete;

    // The chosen stream's parameters as its container states them (chooseStream first).
    const AVCodecParameters* parameters() const;
    // The chosen video stream's frame rate as its container states it; 0/0 when it states none.
    AVRational frameRate() const;
    // Whether the container may hold a sound track (see maySound in movie_codec.h).
    bool maySound() const;
    // Whether the packets come from an MP4 file's sample tables, by either reader: a packet's
    // place and times then name it for seekTo (seek_points.h).
    bool readsMp4() const;
    // The chosen stream's next packet, in the container's order: 0, or a negative FFmpeg error
    // (AVERROR_EOF at the end). The packet is the caller's to unref.
    int readPacket(AVPacket* packet);
    // Whether readPacketUnits serves the stream's packets: an MP4 file's video read from its
    // sample tables, whose samples lie at places the tables give.
    bool readsUnits() const { return samples_ != nullptr; }
    // The next packet as its NAL units' types, each read from its unit's header (lengthBytes of
    // length, then the type) with the payloads between left unread: for a count of the packets
    // that looks for seek points, which would otherwise read the whole file. 0, or as readPacket.
    int readPacketUnits(int lengthBytes, KitPacketUnits& units);
    // The best stream of the type (AVMEDIA_TYPE_VIDEO / _AUDIO) with a decoder for it; false
    // when there is none. Its decoder is opened here, on the calling thread, which starts the
    // decoder's threads. Frames of more than maxPixels are refused, and so are frames above
    // 2560 x 1440 of a stream stating a frame up to that size. Video above 1280 x 720 decodes on several threads, each decoding a frame of its own
    // (frame threading, whose frames are the same as one thread's): from its first packet when
    // the stream states a frame above 1280 x 720 and up to 2560 x 1440, from its first frame once
    // that has decoded on one thread otherwise (the frames may be larger than the container
    // states). threads above 0 is the count an earlier opening of the same
    // bytes settled on (decoderThreads), taken from the first packet. A video decoder given a
    // pool takes its frames' buffers from it (frame_pool.h).
    bool openDecoder(int mediaType, std::uint64_t maxPixels = 0, KitMovieFramePool* pool = nullptr, int threads = 0);
    // The threads the video decoder decodes on once they are settled (from its first packet, or
    // from its first frame); 0 before.
    int settledThreads() const { return settledThreads_; }
    // Chooses the stream openDecoder would, without a decoder: false when there is none.
    bool chooseStream(int mediaType);
    int streamIndex() const { return stream_; }
    AVCodecContext* decoder() const { return decoder_; }
    // The next decoded frame of the opened stream into frame: 1, or 0 at the end of the stream
    // or where the data breaks off (damaged packets are skipped), or -1 when memory ran out on
    // the way, which is no end of the stream: a caller that reads it as one would stop a movie
    // for good over one refused buffer.
    int nextFrame(AVFrame* frame);
    // Has the next frame of the opened video come from the point's packet (a key frame), with a
    // decoder made afresh on the threads settled before, as if the stream began there. False
    // when the decoder's threads are not settled yet (its first frame still to come), when the
    // container's seek lands on another packet, or when memory runs out: the input then stands
    // nowhere known.
    bool seekTo(const KitMovieSeekPoint& point);

    struct Source;
    struct SampleTrack;

private:
    enum class Tables { served, notServed, refused };

    explicit KitMediaInput(std::unique_ptr<Source> source);
    bool open(int mediaType, bool claimsChecked, bool packetsOnly = false);
    Tables openSampleTables(bool& claimsChecked, bool sound);
    bool openContainer(int mediaType, bool claimsChecked, bool packetsOnly);
    bool claimsFit(const char* readerName);
    KitMovieReadAt readAt();
    bool placeAt(const KitMovieSeekPoint& point);
    bool makeDecoder(int threads);
    void keepForReplay(const AVPacket* packet);
    bool damagedClaim(const AVFrame* frame);
    void dropReplay();
    // Frees the decoder once the frames its threads have in flight are finished, so that it goes
    // with its threads idle, as a decoder does at the stream's end.
    void freeDecoder();

    std::unique_ptr<Source> source_;
    std::unique_ptr<SampleTrack> samples_;   // a plain MP4 file's video or sound: no format_ then
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    bool draining_ = false;
    const AVCodec* codec_ = nullptr;
    std::uint64_t maxPixels_ = 0;
    KitMovieFramePool* pool_ = nullptr;
    int firstThreads_ = 1;   // the threads the decoder is made with before its first packet
    int settledThreads_ = 0;
    bool decoderFailed_ = false;   // the decoder did not open: the stream has ended
    std::uint64_t refusalsSeen_ = 0;   // the pool's refusals when the decoder was made or last failed
    bool checkingFirst_ = false;   // the first frame, which may be larger than stated, is checked
    // The packets fed to the one-thread decoder before its first frame, while recording_, to be
    // fed again (from replayNext_) to a decoder made with more threads.
    bool recording_ = false;
    std::vector<AVPacket*> replay_;
    std::size_t replayBytes_ = 0;
    std::size_t replayNext_ = 0;
};
