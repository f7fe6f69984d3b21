#pragma once
// Writes the boxes of QuickTime/MP4 files, for tests that build a movie's structure by hand or
// add to one an encoder wrote.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support {

using Mp4Bytes = std::vector<std::uint8_t>;

// Big-endian 32-bit words, one after the other.
Mp4Bytes mp4Words(std::initializer_list<std::uint32_t> values);
// The words repeated count times.
Mp4Bytes mp4Repeated(std::initializer_list<std::uint32_t> values, int count);
Mp4Bytes mp4Text(std::string_view text);
Mp4Bytes mp4Joined(std::initializer_list<Mp4Bytes> parts);
// A box of the type (four characters) holding the parts one after the other.
Mp4Bytes mp4Box(const char* type, std::initializer_list<Mp4Bytes> parts);

// Metadata as editors write it, in the movie's user data: in the iTunes form (a 'meta' full box
// whose 'ilst' holds '©nam', '©cmt' and 'covr' items, and custom '----' items of a name and a
// text, as iTunes writes its encoder's delay in "iTunSMPB") or in QuickTime's (a 'meta' box of no
// version, whose 'keys' name its items; no custom items). Empty fields are left out.
struct Mp4Metadata {
    std::string title;
    std::string comment;
    Mp4Bytes cover;   // a picture's bytes
    bool quickTimeForm = false;
    std::vector<std::pair<std::string, std::string>> custom;   // (name, text)
};

// The movie with the metadata added at the end of its 'moov' box, which must be the file's last
// box (as FFmpeg's MP4 writer leaves it), so that no sample moves. Empty when it is not.
Mp4Bytes withMp4Metadata(Mp4Bytes movie, const Mp4Metadata& metadata);

// The movie (one video track, its 'moov' box last, as FFmpeg's MP4 writer leaves it) with its
// sample entry's boxes (the codec's configuration: 'avcC', 'hvcC', 'esds') taken from donor's,
// and the entry stating width x height: a damaged file whose header claims donor's frames over
// the movie's packets. Empty when either is not such a movie.
Mp4Bytes withMp4CodecConfigOf(Mp4Bytes movie, const Mp4Bytes& donor, int width, int height);

// The HEVC movie (as withMp4CodecConfigOf takes it) with the parameter sets in its 'hvcC' box
// replaced by units (each with its two-byte header) of the same type, one of each type it holds.
// Empty when the movie has no such box or units do not replace one unit each.
Mp4Bytes withHevcParameterSets(Mp4Bytes movie, const std::vector<Mp4Bytes>& units);

// Where the box at the path lies (its size field): each step a box type, "trak#1" for a type's
// second box among its siblings; the path starts at the file's top. npos when it is not there.
std::size_t findMp4Box(const Mp4Bytes& movie, const std::vector<std::string>& path);

// The movie with the payload of the box at the path (as findMp4Box takes it) replaced, and the
// sizes of the boxes around it made right. No sample moves when the box lies after the media
// data, as in FFmpeg's MP4 writer's files. Empty when the path is not there.
Mp4Bytes withMp4BoxPayload(Mp4Bytes movie, const std::vector<std::string>& path, const Mp4Bytes& payload);

// The payload of the box at the path; empty when it is not there.
Mp4Bytes mp4BoxPayload(const Mp4Bytes& movie, const std::vector<std::string>& path);

}  // namespace support
