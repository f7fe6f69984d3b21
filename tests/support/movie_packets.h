#pragma once
// A movie file's packets as FFmpeg's libavformat hands them out (av_read_frame), and its video as
// FFmpeg's reader and decoder give it, for tests that check the movie module's own reading
// against them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace support {

struct DemuxedPacket {
    std::vector<std::uint8_t> data;
    std::int64_t pos = -1;
    std::int64_t dts = 0, pts = 0;   // in the stream's time base
    bool key = false;
    bool discard = false;            // marked to be decoded but not shown
    int sideData = 0;                // side data entries
    std::int64_t skipSamples = 0;    // the sound samples its skip side data says to skip at its start
};

enum class DemuxedKind { other, video, sound };

struct DemuxedStream {
    DemuxedKind kind = DemuxedKind::other;
    std::string codec;                    // FFmpeg's codec name ("h264", "mp3", ...)
    std::uint32_t tag = 0;                // the codec tag, as the file's four characters read big-endian
    std::vector<std::uint8_t> extradata;
    int width = 0, height = 0, channels = 0, sampleRate = 0;
    int timeBaseNum = 0, timeBaseDen = 0;
    // What a picture stream states beyond its size, in FFmpeg's values: the frame rates, and the
    // codec parameters a decoder made from the stream takes.
    int avgRateNum = 0, avgRateDen = 0;     // avg_frame_rate
    int realRateNum = 0, realRateDen = 0;   // r_frame_rate
    int colorRange = 0, colorPrimaries = 0, colorTrc = 0, colorSpace = 0;
    int bitsPerCodedSample = 0;
    int fieldOrder = 0;
    int videoDelay = 0;
    // What a sound stream states beyond its rate and channels.
    std::int64_t bitRate = 0;
    int channelOrder = 0;              // AVChannelOrder
    std::uint64_t channelMask = 0;     // of a native order
    // The names of the other parameters a decoder takes (pixel format, profile, level, raw
    // sample bits, chroma location, sample aspect; a sound's sample format, frame size, block
    // alignment, padding and preroll) that are not as a fresh set of parameters has them.
    std::vector<std::string> otherParametersSet;
    std::vector<DemuxedPacket> packets;   // in the order read
};

// The streams of the file (their parameters as its header states them) and all their packets;
// nothing when libavformat cannot open it. With probe, the streams' first frames are decoded
// first (avformat_find_stream_info), as the movie module does for most files.
std::optional<std::vector<DemuxedStream>> demuxMovie(const std::vector<std::uint8_t>& file, bool probe = false);

struct ReferenceVideo {
    int rateNum = 0, rateDen = 0;        // the stream's average frame rate as the reader states it
    std::vector<std::uint64_t> frames;   // each decoded frame's hash (referenceFrameHash)
};

// The file's best video stream, as its header states it, decoded on one thread; nothing when
// libavformat cannot open the file or it has no video.
std::optional<ReferenceVideo> decodeReferenceVideo(const std::vector<std::uint8_t>& file);

struct ReferenceSound {
    int channels = 0, rate = 0;   // as the decoder opened from the stream's parameters states them
    std::vector<float> samples;   // every decoded sample, interleaved, as floats at that rate
};

// The file's best sound stream, as its header states it, decoded on one thread and converted
// to interleaved floats (libswresample) at the rate and channels its decoder states when it
// opens; nothing when libavformat cannot open the file or it has no sound.
std::optional<ReferenceSound> decodeReferenceSound(const std::vector<std::uint8_t>& file);

// A hash of an 8-bit 4:2:0 frame: its size, its range and its planes' visible bytes.
std::uint64_t referenceFrameHash(const std::uint8_t* const planes[3], const std::ptrdiff_t strides[3], int width,
                                 int height, bool fullRange);

}  // namespace support
