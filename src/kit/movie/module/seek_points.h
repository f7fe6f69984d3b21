#pragma once
// The frames a movie's decoder may start from and give, from there on, the frames decoding from
// the first frame gives (inside the movie module). A seek to frame n then decodes from the last
// such frame at or before n instead of from wherever the decoder stands, which for a movie sought
// minutes in is the difference between a handful of frames and thousands.
//
// A frame is taken only where that can be proved from the packets alone, as the frame count reads
// them all (countVideoFrames):
// - the container is QuickTime/MP4, whose reader seeks to a packet by its sample table, and the
//   codec one whose packets show whether a picture refers to none before it: H.264 and HEVC with
//   their parameter sets apart (avcC, hvcC), whose IDR pictures empty the decoder's references,
//   and MPEG-4 part 2, whose I-VOP does;
// - the packet is such a picture, a key frame of the container, and not one an edit list cuts;
// - every packet before it in the file is shown before it, and every packet after it after it
//   (open GOPs, leading pictures and B-frames after an I-VOP that refer back across it show
//   before it, and so refuse it). Its place among the frames the decoder gives out is then the
//   count of the packets before it that are shown.
// - no packet carries parameter sets of its own, which a decoder starting at the key frame would
//   not have seen.
// Everything else (the other containers and codecs, a packet without times) has no seek point,
// and a seek there decodes from the first frame as it always did.

#include <cstdint>
#include <functional>
#include <vector>

#include "kit/movie/movie_codec.h"

struct AVCodecParameters;
struct AVPacket;

// A packet as the finder reads it: its times, place and flags, and for H.264 and HEVC the types
// of its NAL units (read from their headers alone, the payloads left unread).
struct KitPacketUnits {
    std::int64_t pts = 0, dts = 0, pos = -1;
    bool key = false, discard = false;
    bool malformed = false;            // a unit's length of 0, or running past the packet
    std::vector<std::uint8_t> types;   // each unit's type, in order
};

class KitSeekPointFinder {
public:
    // Looks for seek points in the stream of these parameters, read from an MP4 file or not; finds
    // none unless the container and codec allow them to be proved.
    void start(const AVCodecParameters* stream, bool mp4);
    // Whether seek points may be found in the stream at all.
    bool active() const { return kind_ != Kind::none; }
    // The size of the length before each NAL unit when the stream's packets can be read as their
    // units' types (noteUnits); 0 when they are read whole (note).
    int unitLengthBytes() const { return kind_ == Kind::h264 || kind_ == Kind::hevc ? lengthBytes_ : 0; }
    // Every packet of the stream, in the order the container gives them: whole, or as its units.
    void note(const AVPacket* packet);
    void noteUnits(const KitPacketUnits& packet);
    // Every packet has been read: the frames still standing are the seek points.
    void finish();
    // The seek points, in order of their frames, once finish has been called; none before.
    const std::vector<KitMovieSeekPoint>& points() const { return points_; }

    // The types of a packet's length-prefixed units (a length of lengthBytes, then the unit) into
    // units, each unit's length and type read through read(at, into, count), its payload skipped;
    // false when a read fails.
    using UnitBytes = std::function<bool(std::size_t at, std::uint8_t* into, std::size_t count)>;
    static bool readUnits(std::size_t size, int lengthBytes, const UnitBytes& read, KitPacketUnits& units);

private:
    enum class Kind { none, h264, hevc, mpeg4 };
    bool resets(const KitPacketUnits& units) const;
    bool carriesParameterSets(const KitPacketUnits& units) const;
    static bool mpeg4Resets(const AVPacket* packet);
    static bool mpeg4CarriesHeaders(const AVPacket* packet);
    void noteFacts(const KitPacketUnits& facts, bool parameterSets, bool resets);

    Kind kind_ = Kind::none;
    int lengthBytes_ = 0;   // the size of the length before each NAL unit (H.264, HEVC)
    bool broken_ = false;   // a packet without times, or with parameter sets: nothing can be proved
    std::int64_t shown_ = 0;   // packets read so far that the decoder gives out as frames
    std::int64_t latestPts_ = 0;   // the latest presentation time of the packets read so far
    bool anyRead_ = false;
    struct Candidate {
        KitMovieSeekPoint point;
        std::int64_t pts;
    };
    std::vector<Candidate> candidates_;   // shown after every packet before them, in rising pts
    std::vector<KitMovieSeekPoint> points_;
    KitPacketUnits scratch_;   // note's units, kept for their room
};
