#include "kit/movie/module/seek_points.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstring>

namespace {

// A movie with more key frames than this has no seek points rather than an index of many
// megabytes (each 32 bytes): a movie of only key frames is cheap to decode forward anyway.
constexpr std::size_t kMaxCandidates = std::size_t{1} << 18;

// The size of the length field before each NAL unit, from an avcC or hvcC record; 0 for
// parameter sets carried in the stream (Annex B), whose packets are not read here.
int nalLengthBytes(const AVCodecParameters* p) {
    const std::uint8_t* x = p->extradata;
    if (p->codec_id == AV_CODEC_ID_H264 && x && p->extradata_size >= 7 && x[0] == 1) return (x[4] & 3) + 1;
    if (p->codec_id == AV_CODEC_ID_HEVC && x && p->extradata_size >= 23 && x[0] == 1) return (x[21] & 3) + 1;
    return 0;
}

}  // namespace

void KitSeekPointFinder::start(const AVCodecParameters* p, bool mp4) {
    kind_ = Kind::none;
    if (!p || !mp4) return;
    lengthBytes_ = nalLengthBytes(p);
    if (p->codec_id == AV_CODEC_ID_H264 && lengthBytes_ > 0) kind_ = Kind::h264;
    if (p->codec_id == AV_CODEC_ID_HEVC && lengthBytes_ > 0) kind_ = Kind::hevc;
    if (p->codec_id == AV_CODEC_ID_MPEG4) kind_ = Kind::mpeg4;
}

bool KitSeekPointFinder::readUnits(std::size_t size, int lengthBytes, const UnitBytes& read, KitPacketUnits& units) {
    units.types.clear();
    units.malformed = false;
    const auto bytes = static_cast<std::size_t>(lengthBytes);
    std::uint8_t header[5] = {};   // the longest length field, then the unit's type
    if (bytes + 1 > sizeof header) return false;
    for (std::size_t at = 0; at + bytes < size;) {
        if (!read(at, header, bytes + 1)) return false;
        std::size_t length = 0;
        for (std::size_t i = 0; i < bytes; ++i) length = length << 8 | header[i];
        at += bytes;
        if (length == 0 || length > size - at) {
            units.malformed = true;
            return true;
        }
        units.types.push_back(header[bytes]);
        at += length;
    }
    return true;
}

// Whether the packet carries parameter sets of its own (H.264's SPS, PPS and their extensions,
// HEVC's VPS, SPS and PPS): a decoder that starts at a later key frame knows only those of the
// stream's header, while one decoding from the first frame uses these from here on, so a stream
// carrying any has no seek points. Units that are not what they seem prove nothing either.
bool KitSeekPointFinder::carriesParameterSets(const KitPacketUnits& units) const {
    if (units.malformed) return true;
    for (const std::uint8_t header : units.types) {
        const int type = kind_ == Kind::h264 ? header & 0x1F : (header >> 1) & 0x3F;
        if (kind_ == Kind::h264 ? type == 7 || type == 8 || type == 13 || type == 15 : type >= 32 && type <= 34)
            return true;
    }
    return false;
}

// Whether the packet's picture refers to no picture before it: an IDR picture (H.264 type 5;
// HEVC types 19 and 20, which empty the references as H.264's does; a CRA or BLA picture does not
// tell whether its leading pictures are decodable).
bool KitSeekPointFinder::resets(const KitPacketUnits& units) const {
    if (units.malformed) return false;
    bool idr = false;
    for (const std::uint8_t header : units.types) {
        if (kind_ == Kind::h264) {
            const int type = header & 0x1F;
            if (type == 5) idr = true;
            else if (type >= 1 && type <= 4) return false;   // slices of a picture that is no IDR
        } else {
            const int type = (header >> 1) & 0x3F;
            if (type == 19 || type == 20) idr = true;
            else if (type < 32) return false;   // any other picture's slices
        }
    }
    return idr;
}

// MPEG-4 part 2: object and layer headers in a packet, as parameter sets are above.
bool KitSeekPointFinder::mpeg4CarriesHeaders(const AVPacket* packet) {
    const std::uint8_t* data = packet->data;
    const std::size_t size = packet->size > 0 ? static_cast<std::size_t>(packet->size) : 0;
    if (!data) return false;
    for (std::size_t i = 0; i + 3 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            const std::uint8_t code = data[i + 3];
            if (code <= 0x2F || code == 0xB0 || code == 0xB5) return true;
        }
    return false;
}

// MPEG-4 part 2: a single I-VOP.
bool KitSeekPointFinder::mpeg4Resets(const AVPacket* packet) {
    const std::uint8_t* data = packet->data;
    const std::size_t size = packet->size > 0 ? static_cast<std::size_t>(packet->size) : 0;
    if (!data) return false;
    int vops = 0;
    bool intra = false;
    for (std::size_t i = 0; i + 4 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6) {
            if (++vops == 1) intra = (data[i + 4] >> 6) == 0;
        }
    return vops == 1 && intra;
}

void KitSeekPointFinder::note(const AVPacket* packet) {
    if (kind_ == Kind::none || broken_) return;
    KitPacketUnits& facts = scratch_;
    facts.pts = packet->pts;
    facts.dts = packet->dts;
    facts.pos = packet->pos;
    facts.key = packet->flags & AV_PKT_FLAG_KEY;
    facts.discard = packet->flags & AV_PKT_FLAG_DISCARD;
    if (kind_ == Kind::mpeg4) {
        noteFacts(facts, mpeg4CarriesHeaders(packet), facts.key && mpeg4Resets(packet));
        return;
    }
    const std::size_t size = packet->data && packet->size > 0 ? static_cast<std::size_t>(packet->size) : 0;
    readUnits(size, lengthBytes_,
              [packet](std::size_t at, std::uint8_t* into, std::size_t count) {
                  std::memcpy(into, packet->data + at, count);
                  return true;
              },
              facts);
    noteUnits(facts);
}

void KitSeekPointFinder::noteUnits(const KitPacketUnits& packet) {
    if (kind_ == Kind::none || broken_) return;
    noteFacts(packet, carriesParameterSets(packet), packet.key && resets(packet));
}

void KitSeekPointFinder::noteFacts(const KitPacketUnits& packet, bool parameterSets, bool resets) {
    if (packet.pts == AV_NOPTS_VALUE || packet.dts == AV_NOPTS_VALUE || parameterSets) {
        broken_ = true;
        candidates_.clear();
        return;
    }
    // A packet shown before a candidate but read after it: decoding from the candidate would
    // show it without what it refers to, or not at all.
    while (!candidates_.empty() && candidates_.back().pts >= packet.pts) candidates_.pop_back();
    if (!packet.discard && packet.key && packet.pos >= 0 && (!anyRead_ || packet.pts > latestPts_) && resets) {
        if (candidates_.size() >= kMaxCandidates) {
            broken_ = true;
            candidates_.clear();
            return;
        }
        candidates_.push_back({{shown_, packet.pts, packet.dts, packet.pos}, packet.pts});
    }
    latestPts_ = anyRead_ ? std::max(latestPts_, packet.pts) : packet.pts;
    anyRead_ = true;
    if (!packet.discard) ++shown_;
}

void KitSeekPointFinder::finish() {
    points_.clear();
    if (kind_ == Kind::none || broken_) return;
    points_.reserve(candidates_.size());
    for (const Candidate& candidate : candidates_) points_.push_back(candidate.point);
    candidates_.clear();
    candidates_.shrink_to_fit();
}
