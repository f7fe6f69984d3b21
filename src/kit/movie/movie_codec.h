#pragma once
// The movie decoders (kit-internal). They use FFmpeg, which maps well over a hundred libraries
// (every codec, network and container library its Debian build links) and costs start-up time
// and memory in every process that links it. So they live in a shared module of their own,
// kit-movie.so (built from src/kit/movie/module), which the kit opens the first time a movie
// or a movie's sound track is opened: a game that never shows a movie never maps FFmpeg.
//
// This table is all that passes between the kit and the module: plain types and C calls, so
// the module needs nothing from the program and the program nothing from FFmpeg.
//
// Where the module is looked for, in this order:
//   1. the file ZOKA_KIT_MOVIE_MODULE names, when it is set (then nothing else is tried);
//   2. kit-movie.so beside the running executable;
//   3. ../lib/zoka-player/kit-movie.so from the executable's folder (the installed layout:
//      bin/zoka-player with lib/zoka-player/kit-movie.so);
//   4. the module the build made, at the path the build put it (programs run from the build
//      tree: the tests, the benchmarks, copies of the player in test folders).
// A game whose data folder or data archives hold a movie file has the module opened at start on
// a thread of its own (kitPrepareMoviesFor in movie.h) once the kit has started, so that the
// mapping and relocating overlap the rest of the start instead of stalling the frame that first
// shows a movie.
// When none loads, kitMovieCodec() says so once on stderr (and in the kit log), naming the paths
// tried, and every movie then fails to open as a damaged one does.

#include <cstddef>
#include <cstdint>

// The bytes a movie is read from; the kit's file layer or memory stands behind it.
struct KitByteSource {
    void* opaque;
    int (*read)(void* opaque, std::uint8_t* into, int size);                // bytes read; 0 at the end
    std::int64_t (*seek)(void* opaque, std::int64_t offset, int whence);   // new position; -1 fails
    std::int64_t (*size)(void* opaque);
};

struct KitMovieVideo;    // a movie's video stream, decoded from its first frame on
struct KitMovieFrame;    // a decoded frame held apart from its decoder, which goes on meanwhile
struct KitMovieScaler;   // converts frames into pixels; one thread uses it at a time
struct KitMovieTrack;    // a movie's sound stream
struct KitMovieFramePool;   // buffers for decoded frames, shared by the videos opened with it

struct KitMovieVideoFormat {
    int width = 0;
    int height = 0;
    std::int64_t frameUs = 0;   // length of one frame; 0 when the stream gives no frame rate
    int pixelFormat = -1;       // the frames' format (see videoFormat); -1 when it is not stated
    bool yuv420 = false;        // frames are taken to be 8-bit 4:2:0 (stated so, or not stated), which the
                                // kit converts itself (KitMoviePlanes)
};

// A decoded frame's planes, when it is in the 8-bit 4:2:0 format the kit converts itself
// (movie_yuv.h); lent for as long as the frame is held.
struct KitMoviePlanes {
    const std::uint8_t* data[3] = {};   // Y, U, V; U and V are half as wide and half as high
    std::ptrdiff_t strides[3] = {};
    int width = 0, height = 0;
    bool fullRange = false;   // the JPEG formats: luma 0..255, chroma 0..255 around 128
};

// Asked by a frame pool before each buffer it hands out, with opaque: true refuses the buffer, as
// when memory runs out. The player gives none; the tests' support library gives one
// (tests/support/movie_faults.h), whose opaque outlives the videos opened with the pool.
struct KitMovieBufferRefusal {
    bool (*refuse)(void* opaque);
    void* opaque;
};

// Raised whenever the table changes shape; a module of another version is refused.
inline constexpr int kKitMovieCodecVersion = 14;

// A frame the video's decoder may start from and give, from there on, the frames decoding from
// the first frame gives (src/kit/movie/module/seek_points.h).
struct KitMovieSeekPoint {
    std::int64_t frame = 0;        // its place among the frames the decoder gives out from the first
    std::int64_t shownAt = 0;      // its packet's presentation time, in the stream's time base
    std::int64_t decodedAt = 0;    // its packet's decoding time
    std::int64_t position = 0;     // its packet's place in the file
};

struct KitMovieCodec {
    int version;
    // Opens FFmpeg's container readers, which the module maps only when a movie first needs them
    // (a plain MP4 movie does not; src/kit/movie/module/format_library.h): the loader thread
    // opens them ahead, beside the game, for a game with movies of other containers, so that a
    // later movie's load does not wait for them. Once for the process; a later call returns at once.
    void (*openContainerReaders)();
    // Buffers for a movie's decoded frames that every video opened with them shares: a movie
    // opened again (each time it loops) takes the buffers the videos before it let go instead
    // of mapping and clearing new ones. Nothing when memory runs out. freeFramePool lets the
    // maker's reference go; the videos and frames still using the pool keep it until they end.
    // refusal is null but in tests.
    KitMovieFramePool* (*makeFramePool)(const KitMovieBufferRefusal* refusal);
    void (*freeFramePool)(KitMovieFramePool* pool);
    std::size_t (*framePoolBuffersMade)(const KitMovieFramePool* pool);   // mapped so far
    // The best video stream of the source (which must outlive the video), with its decoder
    // open; nothing when the bytes are none of the accepted containers (see
    // src/kit/movie/module/media_input.h), hold no video or are damaged. Frames larger than maxPixels
    // are refused by the decoder. With a pool, the decoder's frames take their buffers from it.
    // The container's claims are checked against its bytes unless claimsChecked says that an
    // earlier opening of the same file did (a movie's file is checked once per load). threads
    // above 0 is the count videoThreads gave for an earlier opening of the same file, which its
    // decoder takes from its first packet; 0 lets the decoder choose (media_input.h). The decoder
    // is made here, on the calling thread, which starts the decoder's threads.
    KitMovieVideo* (*openVideo)(const KitByteSource* source, std::uint64_t maxPixels, KitMovieFramePool* pool,
                                bool claimsChecked, int threads);
    // The threads the video's decoder decodes on, once its first frame has settled them (a
    // stream stating a frame above 2560 x 1440 is decoded on one thread until a frame that large
    // has decoded); 0 before.
    int (*videoThreads)(const KitMovieVideo* video);
    // The best video stream of a file opened before with openVideo, for countVideoFrames only:
    // no decoder, and a container whose header names the stream and its codec is not looked
    // into by decoding its first frames.
    KitMovieVideo* (*openVideoPackets)(const KitByteSource* source);
    void (*closeVideo)(KitMovieVideo* video);
    // The stream's format: its size and pixel format as its container states them until a frame
    // has decoded, then as the frame last decoded has them (a stream's own headers decide the
    // size of its frames, whatever the container states).
    KitMovieVideoFormat (*videoFormat)(const KitMovieVideo* video);
    // Whether the movie may have a sound track: its container lists a sound stream, or adds
    // streams as it is read (MPEG program and transport streams), so that one may come later.
    // False only when openTrack on the same file finds no sound stream either.
    bool (*maySound)(const KitMovieVideo* video);
    // Frames the stream holds, by its packets, up to limit (demuxing only: the video cannot be
    // decoded afterwards).
    std::int64_t (*countVideoFrames)(KitMovieVideo* video, std::int64_t limit);
    // The seek points of a video opened with openVideoPackets, found as countVideoFrames read its
    // packets: up to room of them into points (in order of their frames), and how many there are.
    // None until the count has read the last packet (a count stopped before has none); -1 for a
    // stream where none can be proved (its container or codec), which a video opened with
    // openVideo tells from the start.
    std::int64_t (*videoSeekPoints)(const KitMovieVideo* video, KitMovieSeekPoint* points, std::int64_t room);
    // Has a video opened with openVideo, from the same file, give point's frame next, with a
    // decoder made afresh; its threads are those settled by its first frame, so a video whose first
    // frame has not settled them is not moved. False when it cannot be: the video then stands
    // nowhere known and is to be opened again.
    bool (*seekVideo)(KitMovieVideo* video, const KitMovieSeekPoint* point);
    // The next frame in the decoder's order: 1 when there is one, 0 at the end, -1 when memory
    // ran out on the way (the decoder then stands somewhere on the way: open the video again).
    int (*nextVideoFrame)(KitMovieVideo* video);
    // The frame last decoded, held for converting on another thread while the video decodes on
    // (the two share the frame's pixels, which the decoder never writes again); nothing without
    // one.
    KitMovieFrame* (*holdVideoFrame)(const KitMovieVideo* video);
    void (*releaseVideoFrame)(KitMovieFrame* frame);
    // A held frame's planes, when it is 8-bit 4:2:0 (of either range); false for any other format.
    bool (*videoFramePlanes)(const KitMovieFrame* frame, KitMoviePlanes* planes);
    // A held frame, scaled into width x height opaque ARGB pixels (0xAARRGGBB). *scaler is made
    // on the first call and remade when the sizes or the frame's format change; the same pixels
    // come out whatever the scaler's threads.
    bool (*convertVideoFrame)(const KitMovieFrame* frame, KitMovieScaler** scaler, std::uint32_t* pixels, int width,
                              int height);
    void (*freeScaler)(KitMovieScaler* scaler);
    // Makes *scaler ready for frames of fromWidth x fromHeight in fromFormat (-1: the usual
    // 4:2:0 one), converted to width x height, before such a frame is at hand; false when it
    // cannot be made. convertVideoFrame makes it again for a frame it does not fit.
    bool (*prepareScaler)(KitMovieScaler** scaler, int fromWidth, int fromHeight, int fromFormat, int width, int height);
    // The best sound stream of the source (which must outlive the track, and is read from where
    // it stands), as interleaved floats at the rate and channel count (1 to 8) the track starts
    // with; claimsChecked as for openVideo.
    KitMovieTrack* (*openTrack)(const KitByteSource* source, bool claimsChecked, int* channels, int* rate);
    void (*closeTrack)(KitMovieTrack* track);
    // Up to frames frames; fewer at the end of the track or where its data breaks off.
    long (*readTrack)(KitMovieTrack* track, float* out, long frames);
};

// The module's one exported function.
extern "C" const KitMovieCodec* kitMovieCodecEntry();
using KitMovieCodecEntry = const KitMovieCodec* (*)();

// The table, the module loaded on the first call (or waited for while the loader thread of
// kitPrepareMoviesFor loads it); nothing when it cannot be loaded.
const KitMovieCodec* kitMovieCodec();
// Lets the loader threads of kitPrepareMoviesFor and kitPrepareMovieModule begin the load:
// kitInitialize calls it once the window, its renderer and the sound device are open, so that
// the libraries and threads they start never wait for the dynamic loader's locks across the
// module's load.
void kitMovieModuleMayLoad();
// Waits for the loader threads (the kit's shutdown); a load the kit has not let begin by then is
// not begun, and a later start looks for movies anew.
void kitFinishMoviePreparation();
