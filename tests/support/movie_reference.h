#pragma once
// A movie's video as FFmpeg's own reader and decoder give it (libavformat's best video stream,
// as its header states it, decoded on one thread), for tests that check the movie module's
// frames against it.

#include <cstdint>
#include <optional>
#include <vector>

namespace support {

struct ReferenceVideo {
    int rateNum = 0, rateDen = 0;        // the stream's average frame rate as the reader states it
    std::vector<std::uint64_t> frames;   // each decoded frame's hash (referenceFrameHash)
};

// Nothing when libavformat cannot open the file or it has no video.
std::optional<ReferenceVideo> decodeReferenceVideo(const std::vector<std::uint8_t>& file);

// A hash of an 8-bit 4:2:0 frame: its size, its range and its planes' visible bytes.
std::uint64_t referenceFrameHash(const std::uint8_t* const planes[3], const std::ptrdiff_t strides[3], int width,
                                 int height, bool fullRange);

}  // namespace support
