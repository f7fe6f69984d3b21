#pragma once
// Writes movies for tests and the sample game: Ogg Theora with libtheora, the other containers
// with FFmpeg's own encoders.

#include <cstdint>
#include <functional>
#include <vector>

#include "kit/surface.h"

namespace support {

// frames pictures of width x height at fps frames a second; frame(i) paints picture i (its
// alpha is ignored). Key frames lie at most keyFrameEvery frames apart (1: every frame is one),
// at most 16 when it is 0; the encoder may put one sooner where a picture changes much.
// Empty on failure.
std::vector<std::uint8_t> writeTheoraMovie(int width, int height, int frames, int fps,
                                           const std::function<KitSurface(int index)>& frame,
                                           int keyFrameEvery = 0);

// A movie in an FFmpeg container ("mpeg", "mp4", "avi") with an FFmpeg video encoder
// ("mpeg1video", "mpeg4", "libx264", "libx265", "mjpeg"), frame(i) painting picture i as above. With
// toneHz above 0 it carries a mono MPEG audio layer II sine of that pitch at half amplitude,
// as long as the pictures. Written bit-exactly (no version strings), so the same arguments give
// the same bytes. Empty on failure.
std::vector<std::uint8_t> writeFfmpegMovie(const char* container, const char* videoCodec, int width, int height,
                                           int frames, int fps, const std::function<KitSurface(int index)>& frame,
                                           int toneHz = 0);

// How writeFfmpegMovie's encoder lays a movie's frames out, for tests of seeking.
struct FfmpegMovieOptions {
    int keyFrameEvery = 12;   // at most this many frames between key frames
    int bFrames = -1;         // B-frames in a row at most; -1: the encoder's own choice
    bool closedGop = false;   // no picture refers across a key frame (MPEG-4 part 2's encoder)
    // Options of x264 or x265 in their own form ("open-gop=1"), for libx264 and libx265.
    const char* encoderParams = nullptr;
    // With toneHz above 0, a sine of that pitch at half amplitude as long as the pictures,
    // in soundCodec ("mp2": MPEG audio layer II; "aac").
    int toneHz = 0;
    const char* soundCodec = "mp2";
    int soundChannels = 1;    // each a pitch of its own: the tone, then half as high again for each next
    int soundRate = 44100;
    // MP4: the movie header before the media data, moved there by FFmpeg's writer at the end
    // (its "faststart" flag), as files made for streaming have it.
    bool movieHeaderFirst = false;
};

// As above, laid out as options says.
std::vector<std::uint8_t> writeFfmpegMovie(const char* container, const char* videoCodec, int width, int height,
                                           int frames, int fps, const std::function<KitSurface(int index)>& frame,
                                           const FfmpegMovieOptions& options);

// The Ogg Theora movie with its identification header claiming width x height (whole
// macroblocks), its page's CRC made right again, as a damaged file can have it.
std::vector<std::uint8_t> claimingTheoraFrameSize(std::vector<std::uint8_t> movie, int width, int height);

// The Ogg Theora movie with its identification header stating numerator / denominator frames a
// second (0 in either: no rate), its page's CRC made right again.
std::vector<std::uint8_t> theoraAtFrameRate(std::vector<std::uint8_t> movie, std::uint32_t numerator,
                                            std::uint32_t denominator);

// The MPEG-1/2 video movie (a raw stream, or in a program or transport stream) with every
// sequence header claiming width x height, at most 4095 each: three changed bytes a header,
// as a damaged file can have them.
std::vector<std::uint8_t> claimingMpegFrameSize(std::vector<std::uint8_t> movie, int width, int height);

}  // namespace support
