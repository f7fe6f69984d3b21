#include "kit/movie/module/container_claims.h"

#include "kit/movie/module/box_bytes.h"

#include "kit/image_decode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace {

using Bytes = KitBoxBytes;
using kitbox::tag;

// What FFmpeg's reader keeps per index entry (24 bytes) and per composition offset, which it
// spreads out to one per entry (8).
constexpr double kIndexEntryBytes = 24;
constexpr double kOffsetBytes = 8;
// A fragment's record (32 bytes and the allocation's overhead) and one record per track in it.
constexpr double kBytesPerFragment = 48;
constexpr double kBytesPerFragmentTrack = 72;
// FFmpeg's sound tracks of fixed-size samples (PCM and the like) are indexed by chunk, one entry
// for up to 1024 samples, or one per frame of 160 samples and more.
constexpr double kLeastSamplesPerChunkEntry = 160;
// FFmpeg stops at eleven levels of boxes.
constexpr int kMaxDepth = 12;
// FFmpeg reads no more sample descriptions in a track.
constexpr std::uint32_t kMaxSampleEntries = 1024;


// What FFmpeg makes of a track's sample descriptions: a picture's or a sound's fields, or, for
// a track of any other handler, whichever its codec tag makes it.
enum class TrackKind { other, video, sound };

// One track as FFmpeg's reader will index it. Where a track has a table twice (FFmpeg takes the
// first of some kinds, the last of others) the walk keeps the larger claim.
struct Track {
    TrackKind kind = TrackKind::other;
    double samples = 0;           // the sample size table's count
    double chunks = 0;            // the chunk offset table's count
    double mostPerChunk = 0;      // the most samples a chunk holds, by the samples-per-chunk runs
    bool oneUnitTimes = false;    // the time table is one entry of one unit a sample
    std::uint32_t shortestTime = 0;   // the shortest sample duration; 0 when none or one is 0
    bool timesRead = false;
    std::uint32_t mediaScale = 0;
    bool keyTable = false;        // without one, every sample is a sync sample
    double keyGap = 1;            // the most samples from one sync sample to the next
    double lastKey = 0;
    bool offsets = false;         // a composition offset table
    double leastOffset = 0, mostOffset = 0;
    double offsetSamples = 0;     // composition offsets' sample counts, added up
    double syncSamples = 0;       // samples of the 'sync' sample groups
    bool syncGroups = false;
    double edits = 0;             // edit list entries that show media, those of no length apart
    double endlessEdits = 0;
    double editTime = 0;          // their durations added up, in the movie's time scale
    double built = 0;             // the index's bytes when FFmpeg built it, at the end of the track
};

class Walk {
public:
    // moovInFree: a free box holding a movie header is read as one, as FFmpeg reads it when
    // its first pass over the file found no 'moov'.
    Walk(Bytes& bytes, bool moovInFree) : bytes_(bytes), moovInFree_(moovInFree) {}
    bool foundMoov() const { return foundMoov_; }

    bool fits() {
        if (!boxes(0, bytes_.size(), 0, false) || bytes_.exhausted()) return false;
        double total = 0;
        for (const Track& track : tracks_) total += std::max(track.built, indexBytes(track));
        total += fragmentSamples_ * (kIndexEntryBytes + kOffsetBytes);
        total += fragments_ * (kBytesPerFragment + kBytesPerFragmentTrack * static_cast<double>(tracks_.size()));
        return total <= static_cast<double>(kMovieIndexBudgetBase) +
                            static_cast<double>(kMovieIndexBudgetPerByte) * static_cast<double>(bytes_.size());
    }

private:
    // The bytes FFmpeg's index of the track takes at its peak: an entry per sample (per piece of
    // a chunk for sound read by chunks) and its composition offset; while an edit list is
    // applied, the entries again for what each edit shows. An edit shows the samples of its
    // duration and, around them, back to the sync sample before its start and on to the second
    // one after its end, and as far as composition offsets move a sample's time.
    double indexBytes(const Track& t) const {
        const double perSample = std::min(t.samples, t.chunks * t.mostPerChunk);
        const double byChunk = t.chunks * std::ceil(t.mostPerChunk / kLeastSamplesPerChunkEntry);
        const bool chunked = t.oneUnitTimes && t.kind != TrackKind::video;
        const double entries = !chunked ? perSample : t.kind == TrackKind::sound ? byChunk : std::max(perSample, byChunk);
        double edited = (t.edits + t.endlessEdits) * entries;
        if (edited > 0 && !chunked && t.shortestTime > 0 && t.mediaScale > 0 && movieScale_ > 0) {
            const double gap = t.keyTable ? std::max(t.keyGap, t.samples - t.lastKey + 1) : 1;
            const double offsetSpan = std::ceil((t.mostOffset - t.leastOffset) / t.shortestTime);
            const double shown = std::ceil(t.editTime * t.mediaScale / movieScale_ / t.shortestTime);
            edited = std::min(edited, shown + t.edits * (3 * gap + 2 * offsetSpan + 2) + t.endlessEdits * entries);
        }
        double bytes = (entries + edited) * (kIndexEntryBytes + (t.offsets ? kOffsetBytes : 0));
        // With sample groups of sync points, the composition offsets and the group members are
        // unrolled to one 4-byte value per sample.
        if (t.syncGroups) bytes += (t.offsetSamples + t.syncSamples) * 4;
        return bytes;
    }

    // The boxes in [from, to), each clamped to it, as FFmpeg's reader takes them. A speculative
    // walk reads boxes where FFmpeg may or may not (it depends on a codec tag): their tables
    // count, but no track they name does.
    bool boxes(std::int64_t from, std::int64_t to, int depth, bool speculative) {
        if (depth > kMaxDepth) return true;
        std::int64_t at = from;
        while (to - at >= 8) {
            std::uint32_t size32 = 0, type = 0;
            if (!bytes_.u32(at, size32) || !bytes_.u32(at + 4, type)) return true;
            std::int64_t header = 8;
            std::uint64_t size = size32;
            if (size32 == 1 && to - at >= 16) {
                if (!bytes_.u64(at + 8, size)) return true;
                header = 16;
            } else if (size32 == 0) {
                size = static_cast<std::uint64_t>(to - at);
            }
            if (size < static_cast<std::uint64_t>(header)) return true;
            const std::int64_t end = size > static_cast<std::uint64_t>(to - at) ? to : at + static_cast<std::int64_t>(size);
            if (!box(type, at + header, end, depth, speculative)) return false;
            at = end;
        }
        return true;
    }

    bool box(std::uint32_t type, std::int64_t from, std::int64_t to, int depth, bool speculative) {
        switch (type) {
        case tag("trak"):
            return speculative ? boxes(from, to, depth + 1, true) : trak(from, to, depth);
        case tag("moof"):
            ++fragments_;
            return boxes(from, to, depth + 1, speculative);
        case tag("moov"):
            foundMoov_ = true;
            return boxes(from, to, depth + 1, speculative);
        case tag("hoov"): case tag("mdia"): case tag("minf"): case tag("stbl"):
        case tag("dinf"): case tag("edts"): case tag("mvex"): case tag("traf"): case tag("tref"):
        case tag("udta"): case tag("ilst"): case tag("sinf"): case tag("schi"): case tag("mfra"):
            return boxes(from, to, depth + 1, speculative);
        case tag("free"): {
            // A movie header hidden in a free box is read as one, in a file without a 'moov' (an
            // editor may leave the old header in one before the new).
            std::uint32_t inner = 0;
            if (moovInFree_ && bytes_.u32(from + 4, inner) && (inner == tag("mvhd") || inner == tag("cmov")))
                return boxes(from, to, depth + 1, speculative);
            return true;
        }
        case tag("meta"): {
            // FFmpeg reads the words of a metadata box until one names a handler box, and its
            // boxes start with that one: four bytes in (a full box, as ISO writes it) or at once
            // (as QuickTime does).
            std::uint32_t word = 0;
            for (std::int64_t at = from; to - at > 8 && bytes_.u32(at, word); at += 4)
                if (word == tag("hdlr")) return boxes(at - 4, to, depth + 1, speculative);
            return true;
        }
        case tag("stsd"):
            return sampleDescriptions(from, to, depth, speculative);
        case tag("wave"): {
            // Boxes from the start; an ALAC description without 'frma' first may also be read on
            // after its first 8 bytes.
            std::uint32_t first = 0;
            if (entryFormat_ == tag("alac") && bytes_.u32(from + 4, first) && first != tag("frma") &&
                !boxes(from + 8, to, depth + 1, true))
                return false;
            return boxes(from, to, depth + 1, speculative);
        }
        default:
            return leaf(type, from, to, speculative);
        }
    }

    // A track, which FFmpeg indexes once its box is read; FFmpeg refuses more than
    // kMaxMovieStreams streams.
    bool trak(std::int64_t from, std::int64_t to, int depth) {
        if (tracks_.size() >= static_cast<std::size_t>(kMaxMovieStreams)) return false;
        tracks_.emplace_back();
        const std::size_t index = tracks_.size() - 1;
        // As in FFmpeg, the mark goes when any track's box ends, an outer one's too.
        trackOpen_ = true;
        const bool read = boxes(from, to, depth + 1, false);
        trackOpen_ = false;
        if (!read) return false;
        tracks_[index].built = std::max(tracks_[index].built, indexBytes(tracks_[index]));
        return true;
    }

    // The sample descriptions, one after the other from the first (each may run past the box
    // that holds them). Each one's boxes follow its fixed fields, whose length FFmpeg takes from
    // the kind of the track: a picture's 70 bytes and the palette they may announce, a sound's 20
    // and the 16 or 36 of its version (read in QuickTime files only, as there), nothing for other
    // data. For a track of another handler the codec tag decides, so each of those starts is
    // read.
    bool sampleDescriptions(std::int64_t from, std::int64_t to, int depth, bool speculative) {
        if (tracks_.empty()) return true;
        std::uint32_t version = 0, count = 0;
        if (!bytes_.u8(from, version) || !bytes_.u32(from + 4, count)) return true;
        // FFmpeg refuses more descriptions than 8-byte headers the box could hold.
        const std::uint64_t entries = std::min<std::uint64_t>({count, kMaxSampleEntries, static_cast<std::uint64_t>(to - from) / 8});
        const TrackKind kind = tracks_.back().kind;
        std::int64_t at = from + 8;
        for (std::uint64_t i = 0; i < entries; ++i) {
            std::uint32_t size = 0, format = 0;
            if (!bytes_.u32(at, size) || !bytes_.u32(at + 4, format)) return true;
            if (size < 8) return false;
            const std::int64_t end = std::min<std::int64_t>(at + size, bytes_.size());
            const std::int64_t video = 86 + palette(at, format);
            const std::int64_t sound = 36 + soundVersionFields(at, version);
            entryFormat_ = format;
            bool read = true;
            if (size >= 16) {
                if (kind == TrackKind::video) read = entryBoxes(at + video, end, depth, speculative);
                else if (kind == TrackKind::sound) read = entryBoxes(at + sound, end, depth, speculative);
                else read = entryBoxes(at + 16, end, depth, true) && entryBoxes(at + video, end, depth, true) &&
                            entryBoxes(at + sound, end, depth, true);
            }
            entryFormat_ = 0;
            if (!read) return false;
            // FFmpeg goes on from where the fields it read end, when they run past the entry.
            const std::int64_t fields = size < 16 ? 8 : kind == TrackKind::video ? video : kind == TrackKind::sound ? sound : 16;
            at += std::max<std::int64_t>(size, fields);
        }
        return true;
    }

    bool entryBoxes(std::int64_t from, std::int64_t to, int depth, bool speculative) {
        return to - from <= 8 || boxes(from, to, depth + 1, speculative);
    }

    // The bytes of a palette a picture's description holds after its fixed fields: a depth of 1,
    // 2, 4 or 8 bits without a built-in colour table reads one, 8 bytes a colour.
    std::int64_t palette(std::int64_t entry, std::uint32_t format) {
        std::uint32_t depth = 0, table = 0, first = 0, last = 0;
        if (!bytes_.u16(entry + 82, depth) || !bytes_.u16(entry + 84, table)) return 0;
        const bool grey = (depth & 0x20) != 0;
        depth &= 0x1F;
        if ((grey && format == tag("cvid")) || table != 0 || (depth != 1 && depth != 2 && depth != 4 && depth != 8)) return 0;
        if (!bytes_.u32(entry + 86, first) || !bytes_.u16(entry + 92, last)) return 8;
        return 8 + (first <= 255 && last <= 255 && last >= first ? (last - first + 1) * 8 : 0);
    }

    std::int64_t soundVersionFields(std::int64_t entry, std::uint32_t descriptionsVersion) {
        std::uint32_t version = 0;
        if (!bytes_.u16(entry + 16, version) || (version != 1 && version != 2)) return 0;
        if (isoFile_ && !quickTimeBrand_ && descriptionsVersion != 0) return 0;
        return version == 1 ? 16 : 36;
    }

    // The track FFmpeg's reader puts a table in: the last one begun; none before the first.
    Track* track() { return tracks_.empty() ? nullptr : &tracks_.back(); }

    // Whether count entries of entrySize bytes fit in [from, to).
    static bool holds(std::int64_t from, std::int64_t to, std::uint64_t count, std::uint64_t entrySize) {
        return to >= from && count <= static_cast<std::uint64_t>(to - from) / entrySize;
    }

    static std::uint32_t timeScale(std::uint32_t value) {
        // FFmpeg takes a scale of 0 or beyond 2^31 as 1.
        return static_cast<std::int32_t>(value) <= 0 ? 1 : value;
    }

    bool leaf(std::uint32_t type, std::int64_t from, std::int64_t to, bool speculative) {
        std::uint32_t version = 0, flags = 0, count = 0, value = 0;
        // Full boxes start with a version byte and 24 bits of flags.
        if (!bytes_.u8(from, version) || !bytes_.u32(from, flags)) return true;
        flags &= 0xFFFFFF;
        Track* t = track();
        switch (type) {
        case tag("cmov"): case tag("senc"): case tag("saiz"): case tag("saio"): case tag("pssh"):
            // A compressed movie header would hide its tables from this walk, and the kit holds no
            // key for an encrypted movie.
            return false;
        case tag("ftyp"): {
            // QuickTime's sound descriptions' version fields are read in QuickTime files, and in
            // others whose compatible brands (up to the first zero byte) hold "qt  ".
            if (!bytes_.u32(from, value)) return true;
            isoFile_ = isoFile_ || value != tag("qt  ");
            quickTimeBrand_ = false;
            std::uint32_t brands = 0, byte = 0;
            for (std::int64_t at = from + 8; at < to && bytes_.u8(at, byte) && byte != 0; ++at) {
                brands = brands << 8 | byte;
                if (at >= from + 11 && brands == tag("qt  ")) quickTimeBrand_ = true;
            }
            return true;
        }
        case tag("mvhd"):
            if (bytes_.u32(from + (version == 1 ? 20 : 12), value)) movieScale_ = timeScale(value);
            return true;
        case tag("mdhd"):
            if (t && bytes_.u32(from + (version == 1 ? 20 : 12), value)) t->mediaScale = timeScale(value);
            return true;
        case tag("hdlr"):
            // A handler names the kind of the track whose box is being read.
            if (trackOpen_ && !speculative && bytes_.u32(from + 8, value)) {
                Track& open = tracks_.back();
                if (value == tag("vide")) open.kind = TrackKind::video;
                if (value == tag("soun")) open.kind = TrackKind::sound;
                if (value == tag("subp") || value == tag("clcp")) open.kind = TrackKind::other;
            }
            return true;
        case tag("stco"): case tag("co64"):
            if (!bytes_.u32(from + 4, count)) return true;
            if (!holds(from + 8, to, count, type == tag("co64") ? 8 : 4)) return false;
            if (t) t->chunks = std::max<double>(t->chunks, count);
            return true;
        case tag("stsc"): {
            if (!bytes_.u32(from + 4, count)) return true;
            if (!holds(from + 8, to, count, 12)) return false;
            for (std::uint32_t i = 0; t && i < count && bytes_.u32(from + 12 + i * 12LL, value); ++i)
                t->mostPerChunk = std::max<double>(t->mostPerChunk, value);
            return true;
        }
        case tag("stss"): {
            if (!bytes_.u32(from + 4, count)) return true;
            if (!holds(from + 8, to, count, 4)) return false;
            if (!t) return true;
            // No sync sample at all makes every edit run to the track's end.
            t->keyTable = true;
            if (count == 0) t->keyGap = 0x1p40;
            double previous = 0;
            for (std::uint32_t i = 0; i < count && bytes_.u32(from + 8 + i * 4LL, value); ++i) {
                t->keyGap = std::max(t->keyGap, value > previous ? value - previous : 0x1p40);
                previous = value;
            }
            t->lastKey = std::max(t->lastKey, previous);
            return true;
        }
        case tag("stps"):
            return !bytes_.u32(from + 4, count) || holds(from + 8, to, count, 4);
        case tag("stts"): {
            if (!bytes_.u32(from + 4, count)) return true;
            if (!holds(from + 8, to, count, 8)) return false;
            if (!t) return true;
            std::uint32_t samples = 0, duration = 0;
            t->oneUnitTimes = false;
            for (std::uint32_t i = 0; i < count && bytes_.u32(from + 8 + i * 8LL, samples) && bytes_.u32(from + 12 + i * 8LL, duration); ++i) {
                t->oneUnitTimes = count == 1 && duration == 1;
                if (samples == 0) continue;
                if (!t->timesRead || duration < t->shortestTime) t->shortestTime = duration;
                t->timesRead = true;
            }
            return true;
        }
        case tag("ctts"): {
            if (!bytes_.u32(from + 4, count)) return true;
            if (!holds(from + 8, to, count, 8)) return false;
            if (!t) return true;
            t->offsets = t->offsets || count > 0;
            double samples = 0;
            std::uint32_t offset = 0;
            for (std::uint32_t i = 0; i < count && bytes_.u32(from + 8 + i * 8LL, value) && bytes_.u32(from + 12 + i * 8LL, offset); ++i) {
                samples += value;
                t->leastOffset = std::min<double>(t->leastOffset, static_cast<std::int32_t>(offset));
                t->mostOffset = std::max<double>(t->mostOffset, static_cast<std::int32_t>(offset));
            }
            t->offsetSamples = std::max(t->offsetSamples, samples);
            return true;
        }
        case tag("stsz"): {
            std::uint32_t sampleSize = 0;
            if (!bytes_.u32(from + 4, sampleSize) || !bytes_.u32(from + 8, count)) return true;
            if (sampleSize == 0 && !holds(from + 12, to, count, 4)) return false;
            if (t) t->samples = std::max<double>(t->samples, count);
            return true;
        }
        case tag("stz2"): {
            std::uint32_t fieldBits = 0;
            if (!bytes_.u8(from + 7, fieldBits) || !bytes_.u32(from + 8, count)) return true;
            if (to - from < 12 || (std::uint64_t{count} * fieldBits + 7) / 8 > static_cast<std::uint64_t>(to - from - 12))
                return false;
            if (t) t->samples = std::max<double>(t->samples, count);
            return true;
        }
        case tag("sbgp"): {
            std::uint32_t grouping = 0;
            const std::int64_t countAt = from + (version == 1 ? 12 : 8);
            if (!bytes_.u32(from + 4, grouping) || !bytes_.u32(countAt, count)) return true;
            if (!holds(countAt + 4, to, count, 8)) return false;
            if (grouping == tag("sync") && t) {
                t->syncGroups = true;
                double samples = 0;
                for (std::uint32_t i = 0; i < count && bytes_.u32(countAt + 4 + i * 8LL, value); ++i) samples += value;
                t->syncSamples = std::max(t->syncSamples, samples);
            }
            return true;
        }
        case tag("sgpd"): {
            std::uint32_t grouping = 0;
            const std::int64_t countAt = from + 8 + (version >= 1 ? 4 : 0) + (version >= 2 ? 4 : 0);
            if (!bytes_.u32(from + 4, grouping) || grouping != tag("sync") || !bytes_.u32(countAt, count)) return true;
            return holds(countAt + 4, to, count, 1);
        }
        case tag("elst"): {
            if (!bytes_.u32(from + 4, count) || !t) return true;
            // FFmpeg reads no more entries than the box holds, and the last list replaces any
            // before it. Empty edits show nothing.
            const std::uint64_t entrySize = version == 1 ? 20 : 12;
            const std::uint64_t held = to - from >= 8 ? static_cast<std::uint64_t>(to - from - 8) / entrySize : 0;
            const std::uint64_t edits = std::min<std::uint64_t>(count, held);
            t->edits = t->endlessEdits = t->editTime = 0;
            for (std::uint64_t i = 0; i < edits; ++i) {
                const std::int64_t at = from + 8 + static_cast<std::int64_t>(i * entrySize);
                std::uint64_t duration = 0, mediaTime = 0;
                std::uint32_t mediaTime32 = 0;
                if (version == 1 ? !bytes_.u64(at, duration) || !bytes_.u64(at + 8, mediaTime)
                                 : !bytes_.u32(at, value) || !bytes_.u32(at + 4, mediaTime32))
                    break;
                if (version != 1) {
                    duration = value;
                    mediaTime = mediaTime32 == 0xFFFFFFFFu ? ~std::uint64_t{0} : mediaTime32;
                }
                if (mediaTime == ~std::uint64_t{0}) continue;
                if (duration == 0) {
                    ++t->endlessEdits;
                } else {
                    ++t->edits;
                    t->editTime += static_cast<double>(duration);
                }
            }
            return true;
        }
        case tag("keys"):
            return !bytes_.u32(from + 4, count) || holds(from + 8, to, count, 8);
        case tag("trun"): {
            if (!bytes_.u32(from + 4, count)) return true;
            const std::int64_t first = from + 8 + ((flags & 0x1) ? 4 : 0) + ((flags & 0x4) ? 4 : 0);
            const std::uint64_t perSample = 4 * static_cast<std::uint64_t>(std::popcount(flags & 0xF00));
            if (perSample && !holds(first, to, count, perSample)) return false;
            fragmentSamples_ += count;
            return true;
        }
        case tag("sidx"): {
            const std::int64_t countAt = from + 12 + (version == 0 ? 8 : 16) + 2;
            if (!bytes_.u16(countAt, count)) return true;
            if (!holds(countAt + 2, to, count, 12)) return false;
            fragments_ += count;
            return true;
        }
        case tag("tfra"): {
            std::uint32_t lengths = 0;
            if (!bytes_.u32(from + 8, lengths) || !bytes_.u32(from + 12, count)) return true;
            const std::uint64_t entrySize = (version == 1 ? 16 : 8) + ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3;
            if (!holds(from + 16, to, count, entrySize)) return false;
            fragments_ += count;
            return true;
        }
        default:
            return true;
        }
    }

    Bytes& bytes_;
    const bool moovInFree_;
    bool foundMoov_ = false;
    std::vector<Track> tracks_;
    bool trackOpen_ = false;          // a track's box is being read, as FFmpeg marks it
    std::uint32_t entryFormat_ = 0;   // the codec tag of the sample description being read
    std::uint32_t movieScale_ = 0;
    bool isoFile_ = false;
    bool quickTimeBrand_ = false;
    double fragmentSamples_ = 0;
    double fragments_ = 0;
};

// An MPEG-1/2 video elementary stream, fed as its bytes arrive, followed from start code to
// start code until its first intra picture is decided (see container_claims.h).
class MpegVideoClaim {
public:
    bool decided() const { return state_ != State::looking; }
    bool refused() const { return state_ == State::refused || (state_ == State::looking && intra_ && !backed()); }

    void feed(const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n && !decided(); ++i) {
            const std::uint8_t byte = p[i];
            if (intra_) ++pictureBytes_;
            if (fieldNeed_ > 0) {
                field_[fieldLen_++] = byte;
                if (fieldLen_ == fieldNeed_) fieldsRead();
            }
            const bool startCode = (recent_ & 0xFFFFFFu) == 0x000001u;
            recent_ = recent_ << 8 | byte;
            if (startCode) startCodeRead(byte);
            if (intra_ && backed()) state_ = State::backed;
        }
    }

private:
    enum class State { looking, backed, refused, otherCodec };

    std::int64_t macroblocks() const { return (std::int64_t{width_} + 15) / 16 * ((std::int64_t{height_} + 15) / 16); }
    // The picture's bytes, without the start code that ends it.
    bool backed() const { return pictureBytes_ - 4 >= macroblocks() * kIntraPictureBytesPerMacroblock; }

    void startCodeRead(std::uint8_t code) {
        if (intra_ && (code == 0x00 || code == 0xB3 || code == 0xB7 || code == 0xB8)) {
            state_ = backed() ? State::backed : State::refused;
            return;
        }
        fieldNeed_ = 0;
        fieldLen_ = 0;
        if (code == 0xB3) {
            fieldNeed_ = 3;
        } else if (code == 0xB5 && sequence_) {
            fieldNeed_ = 3;
        } else if (code == 0x00 && sequence_) {
            fieldNeed_ = 2;
        } else if (code == 0xB0 && !sequence_) {
            state_ = State::otherCodec;   // an MPEG-4 part 2 visual object sequence
        }
        code_ = code;
    }

    void fieldsRead() {
        fieldNeed_ = 0;
        if (code_ == 0xB3) {
            sequence_ = true;
            width_ = std::uint32_t{field_[0]} << 4 | field_[1] >> 4;
            height_ = (std::uint32_t{field_[1]} & 0x0Fu) << 8 | field_[2];
        } else if (code_ == 0xB5 && field_[0] >> 4 == 1) {   // the sequence extension
            width_ = (width_ & 0xFFFu) | ((std::uint32_t{field_[1]} & 1u) << 1 | field_[2] >> 7) << 12;
            height_ = (height_ & 0xFFFu) | (std::uint32_t{field_[2]} >> 5 & 3u) << 12;
        } else if (code_ == 0x00 && (field_[1] >> 3 & 7) == 1) {
            if (static_cast<std::uint64_t>(width_) * height_ > kKitMaxImagePixels) {
                state_ = State::refused;
                return;
            }
            intra_ = true;
            pictureBytes_ = 6;   // its start code and the fields read
        }
    }

    State state_ = State::looking;
    std::uint32_t recent_ = 0xFFFFFFFFu;
    std::uint8_t code_ = 0;
    std::uint8_t field_[3] = {};
    int fieldNeed_ = 0, fieldLen_ = 0;
    bool sequence_ = false;
    std::uint32_t width_ = 0, height_ = 0;
    bool intra_ = false;
    std::int64_t pictureBytes_ = 0;
};

// The payload of a packetized elementary stream packet of a video stream (0xE0-0xEF), after its
// header in MPEG-2's form or MPEG-1's; nullptr where the header runs past the bytes.
const std::uint8_t* pesPayload(const std::uint8_t* pes, std::size_t size, std::size_t& payloadSize) {
    std::size_t at = 6;
    if (size >= 9 && (pes[6] & 0xC0) == 0x80) {
        at = 9 + std::size_t{pes[8]};
    } else {
        while (at < size && at < 6 + 16 && pes[at] == 0xFF) ++at;   // stuffing
        if (at < size && (pes[at] & 0xC0) == 0x40) at += 2;            // the decoder's buffer size
        if (at < size) at += (pes[at] & 0xF0) == 0x20 ? 5 : (pes[at] & 0xF0) == 0x30 ? 10 : 1;
    }
    if (at > size) return nullptr;
    payloadSize = size - at;
    return pes + at;
}

}  // namespace

bool mp4ClaimsFit(const KitMovieReadAt& readAt, std::int64_t fileSize) {
    if (fileSize < 0) return false;
    Bytes bytes(readAt, fileSize);
    Walk walk(bytes, false);
    if (!walk.fits()) return false;
    return walk.foundMoov() || Walk(bytes, true).fits();
}

// The packets are found as FFmpeg finds them: 188 bytes (192 with a time code before, 204 with
// error correction after), the size and start whose sync bytes line up best in the first
// packets; where the sync is lost the walk looks for the next sync byte. Every packet of the
// program association table (PID 0) is read as program entries, a section's continuations too,
// so that a table spread over packets counts whole.
bool transportClaimsFit(const KitMovieReadAt& readAt, std::int64_t fileSize) {
    if (fileSize < 0) return false;
    Bytes bytes(readAt, fileSize);
    constexpr int kSizes[] = {188, 192, 204};
    constexpr int kLookedAt = 64;
    int packetSize = 188, start = 0, bestHits = -1;
    for (int size : kSizes)
        for (int offset = 0; offset < size; ++offset) {
            int hits = 0;
            for (int k = 0; k < kLookedAt; ++k) {
                std::uint32_t sync = 0;
                if (!bytes.u8(offset + static_cast<std::int64_t>(k) * size, sync)) break;
                hits += sync == 0x47;
            }
            if (hits > bestHits) {
                bestHits = hits;
                packetSize = size;
                start = offset;
            }
        }
    std::set<std::uint32_t> programs, tables;
    MpegVideoClaim video;
    std::uint32_t videoPid = 0x2000;   // none yet
    bool videoStarted = false;
    for (std::int64_t at = start; at + 188 <= fileSize;) {
        const std::uint8_t* packet = bytes.at(at, 188);
        if (!packet) break;
        if (packet[0] != 0x47) {
            ++at;
            continue;
        }
        at += packetSize;
        const std::uint32_t pid = (packet[1] & 0x1Fu) << 8 | packet[2];
        const unsigned control = packet[3] >> 4 & 3;
        if (!(control & 1)) continue;
        const bool unitStart = (packet[1] & 0x40) != 0;
        const std::size_t payload = 4 + ((control & 2) ? 1u + packet[4] : 0u);
        if (payload >= 188) continue;
        if (pid == videoPid && !video.decided()) {
            // The stream's bytes from the first packet that starts one on.
            std::size_t size = 188 - payload;
            const std::uint8_t* bytesOf = packet + payload;
            if (unitStart) {
                videoStarted = true;
                bytesOf = size >= 6 && bytesOf[0] == 0 && bytesOf[1] == 0 && bytesOf[2] == 1 ? pesPayload(bytesOf, size, size)
                                                                                              : nullptr;
            }
            if (videoStarted && bytesOf) video.feed(bytesOf, size);
            continue;
        }
        if (pid != 0 && videoPid == 0x2000 && unitStart && tables.count(pid)) {
            // A program map section: the first stream of MPEG-1 or MPEG-2 video (types 1 and 2).
            const std::size_t section = payload + 1 + packet[payload];
            if (section + 12 > 188 || packet[section] != 2) continue;
            const std::size_t sectionLength = (packet[section + 1] & 0x0Fu) << 8 | packet[section + 2];
            const std::size_t sectionEnd = std::min<std::size_t>(188, section + 3 + std::max<std::size_t>(sectionLength, 4) - 4);
            for (std::size_t e = section + 12 + ((packet[section + 10] & 0x0Fu) << 8 | packet[section + 11]);
                 e + 5 <= sectionEnd; e += 5 + ((packet[e + 3] & 0x0Fu) << 8 | packet[e + 4])) {
                if (packet[e] == 1 || packet[e] == 2) {
                    videoPid = (packet[e + 1] & 0x1Fu) << 8 | packet[e + 2];
                    break;
                }
            }
            continue;
        }
        if (pid != 0) continue;
        std::size_t pos = payload, end = 188;
        if ((packet[1] & 0x40) && pos < 188) {
            pos += 1 + packet[pos];   // the pointer to the section
            // The section's header, its entries, and its CRC, which is no entry.
            if (pos + 3 <= 188) end = std::min<std::size_t>(end, pos + 3 + ((packet[pos + 1] & 0x0Fu) << 8 | packet[pos + 2]) - 4);
            pos += 8;
        }
        for (; pos + 4 <= end; pos += 4) {
            const std::uint32_t program = std::uint32_t{packet[pos]} << 8 | packet[pos + 1];
            if (program) programs.insert(program);
            tables.insert((packet[pos + 2] & 0x1Fu) << 8 | packet[pos + 3]);
            if (programs.size() > kMaxTransportPrograms || tables.size() > kMaxTransportPrograms) return false;
        }
    }
    return !bytes.exhausted() && !video.refused();
}

// The stream's packets are followed from start code to start code, as FFmpeg's reader finds
// them: pack headers (MPEG-1's or MPEG-2's), and packets of a stated length; the payload of the
// first video stream's packets is the video read. Where a start code is not where one should be,
// the walk looks for the next.
bool programStreamClaimsFit(const KitMovieReadAt& readAt, std::int64_t fileSize) {
    if (fileSize < 0) return false;
    Bytes bytes(readAt, fileSize);
    MpegVideoClaim video;
    std::uint32_t videoStream = 0;
    for (std::int64_t at = 0; !video.decided() && at + 6 <= fileSize;) {
        const std::uint8_t* p = bytes.at(at, 6);
        if (!p) break;
        if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] < 0xB9) {
            ++at;
            continue;
        }
        const std::uint32_t code = p[3];
        if (code == 0xB9) {   // the end code
            at += 4;
            continue;
        }
        if (code == 0xBA) {
            const std::uint8_t* pack = bytes.at(at, 14);
            at += !pack ? 12 : (pack[4] & 0xC0) == 0x40 ? 14 + (pack[13] & 7) : 12;
            continue;
        }
        const std::int64_t end = at + 6 + (std::int64_t{p[4]} << 8 | p[5]);
        if (code >= 0xE0 && code <= 0xEF && (!videoStream || videoStream == code)) {
            videoStream = code;
            const auto headSize = static_cast<std::size_t>(std::min<std::int64_t>(std::min<std::int64_t>(end, fileSize) - at, 1024));
            const std::uint8_t* head = bytes.at(at, headSize);
            std::size_t payloadSize = 0;
            const std::uint8_t* payload = head ? pesPayload(head, headSize, payloadSize) : nullptr;
            if (payload) {
                for (std::int64_t from = at + (payload - head); from < std::min(end, fileSize);) {
                    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(std::min(end, fileSize) - from, 16 * 1024));
                    const std::uint8_t* piece = bytes.at(from, n);
                    if (!piece) break;
                    video.feed(piece, n);
                    from += static_cast<std::int64_t>(n);
                }
            }
        }
        at = end;
    }
    return !bytes.exhausted() && !video.refused();
}

bool videoStreamClaimsFit(const KitMovieReadAt& readAt, std::int64_t fileSize) {
    if (fileSize < 0) return false;
    Bytes bytes(readAt, fileSize);
    MpegVideoClaim video;
    for (std::int64_t at = 0; !video.decided() && at < fileSize;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(fileSize - at, 16 * 1024));
        const std::uint8_t* piece = bytes.at(at, n);
        if (!piece) break;
        video.feed(piece, n);
        at += static_cast<std::int64_t>(n);
    }
    return !bytes.exhausted() && !video.refused();
}

namespace {

// Bits of a Theora packet, the most significant bit of each byte first. Reading past the end
// sets overran() and gives zeros.
class TheoraBits {
public:
    explicit TheoraBits(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::uint32_t read(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            std::uint32_t bit = 0;
            if (at_ < bytes_.size() * 8) bit = bytes_[at_ / 8] >> (7 - at_ % 8) & 1u;
            ++at_;
            value = value << 1 | bit;
        }
        return value;
    }
    bool overran() const { return at_ > bytes_.size() * 8; }
    std::size_t left() const { return overran() ? 0 : bytes_.size() * 8 - at_; }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t at_ = 0;
};

int theoraLog(std::uint32_t value) { return value ? std::bit_width(value) : 0; }

// One of the setup header's 80 token codes as a tree: node 0 the root; a leaf holds its token.
struct TheoraCode {
    struct Node {
        std::int8_t child[2] = {-1, -1};
        std::int8_t token = -1;
    };
    Node nodes[64];
    int count = 1;

    bool read(TheoraBits& bits, int node, int depth, int& leaves) {
        if (bits.overran()) return false;
        if (bits.read(1)) {
            if (++leaves > 32) return false;
            nodes[node].token = static_cast<std::int8_t>(bits.read(5));
            return true;
        }
        if (depth >= 32 || count + 2 > 64) return false;
        nodes[node].child[0] = static_cast<std::int8_t>(count);
        nodes[node].child[1] = static_cast<std::int8_t>(count + 1);
        count += 2;
        return read(bits, nodes[node].child[0], depth + 1, leaves) && read(bits, nodes[node].child[1], depth + 1, leaves);
    }
    int token(TheoraBits& bits) const {
        int node = 0;
        while (nodes[node].token < 0 && !bits.overran()) node = nodes[node].child[bits.read(1)];
        return nodes[node].token;
    }
};

// The setup header's token codes; false where it is not one the walk can read whole.
bool readTheoraCodes(const std::vector<std::uint8_t>& setup, std::vector<TheoraCode>& codes) {
    TheoraBits bits(setup);
    bits.read(56);   // the packet type and "theora"
    const int limitBits = static_cast<int>(bits.read(3));
    bits.read(64 * limitBits);
    for (int scales = 0; scales < 2; ++scales) bits.read(64 * (static_cast<int>(bits.read(4)) + 1));
    const std::uint32_t matrices = bits.read(9) + 1;
    if (matrices > 384) return false;
    for (std::uint32_t i = 0; i < matrices; ++i) bits.read(64 * 8);
    for (int inter = 0; inter < 2; ++inter)
        for (int plane = 0; plane < 3; ++plane) {
            if ((inter || plane) && !bits.read(1)) {   // the ranges of another plane again
                if (inter) bits.read(1);
                continue;
            }
            for (int qi = 0;;) {
                if (bits.read(theoraLog(matrices - 1)) >= matrices || bits.overran()) return false;
                if (qi >= 63) break;
                qi += static_cast<int>(bits.read(theoraLog(static_cast<std::uint32_t>(62 - qi)))) + 1;
            }
        }
    codes.resize(80);
    for (TheoraCode& code : codes) {
        int leaves = 0;
        if (!code.read(bits, 0, 0, leaves)) return false;
    }
    return !bits.overran() && bits.left() < 8;
}

// Runs of the block-level quantizer flags: the length of the next run.
std::uint32_t theoraLongRun(TheoraBits& bits) {
    static const struct {
        std::uint32_t start;
        int bits;
    } kRuns[] = {{1, 0}, {2, 1}, {4, 1}, {6, 2}, {10, 3}, {18, 4}, {34, 12}};
    int prefix = 0;
    while (prefix < 6 && bits.read(1)) ++prefix;
    return kRuns[prefix].start + bits.read(kRuns[prefix].bits);
}

// Whether the key frame's tokens for the luma plane's DC coefficients, and all before them,
// lie within the packet for a frame of the given blocks per plane.
bool theoraKeyFrameFits(const std::vector<std::uint8_t>& frame, const std::vector<TheoraCode>& codes,
                        const std::int64_t (&blocks)[3]) {
    TheoraBits bits(frame);
    if (bits.read(1) || bits.read(1)) return true;   // no data packet, or no key frame: not looked into
    int qualities = 1;
    bits.read(6);
    while (qualities < 3 && bits.read(1)) {
        bits.read(6);
        ++qualities;
    }
    bits.read(3);
    std::int64_t atQuality = blocks[0] + blocks[1] + blocks[2];
    for (int q = 0; q < qualities - 1 && atQuality > 0 && !bits.overran(); ++q) {
        std::int64_t decoded = 0, ones = 0;
        std::uint32_t bit = bits.read(1) ^ 1u, run = 0;
        do {
            bit = run == 4129 ? bits.read(1) : bit ^ 1u;
            run = theoraLongRun(bits);
            decoded += run;
            if (bit) ones += run;
        } while (decoded < atQuality && !bits.overran());
        atQuality = ones;
    }
    // The luma plane's DC tokens: each block takes a token or a place in a run of ended blocks.
    const int table = static_cast<int>(bits.read(4));
    bits.read(4);
    std::int64_t left = blocks[0];
    while (left > 0 && !bits.overran()) {
        static const std::uint8_t kEndRunBase[7] = {1, 2, 3, 4, 8, 16, 0}, kEndRunBits[7] = {0, 0, 0, 2, 3, 4, 12};
        // Extra bits of the other tokens: the coefficient's, then the zero run's.
        static const std::uint8_t kTokenBits[32] = {0, 0, 0, 0, 0, 0, 0, 3, 6, 0, 0, 0, 0, 1, 1, 1,
                                                    1, 2, 3, 4, 5, 6, 10, 1, 1, 1, 1, 1, 3, 4, 2, 3};
        const TheoraCode& code = codes[static_cast<std::size_t>(table)];
        const int token = code.token(bits);
        if (token < 0) return !bits.overran();
        // A code of one token and no bits, whose token takes none either, codes the rest of the
        // blocks in no bits at all.
        if (code.nodes[0].token >= 0 && (token < 7 ? kEndRunBits[token] : kTokenBits[token]) == 0) return !bits.overran();
        if (token < 7) {
            const std::uint32_t run = kEndRunBase[token] + bits.read(kEndRunBits[token]);
            if (run == 0) return !bits.overran();   // every block to the end of the frame
            left -= run;
        } else {
            bits.read(kTokenBits[token]);
            --left;
        }
    }
    return !bits.overran();
}

// One Ogg stream's packets as spans of the file, a packet's pieces in order.
struct OggPacketSpans {
    std::vector<std::pair<std::int64_t, std::uint32_t>> spans;
    std::uint64_t size = 0;

    void add(std::int64_t at, std::uint32_t n) {
        if (!spans.empty() && spans.back().first + spans.back().second == at)
            spans.back().second += n;
        else
            spans.emplace_back(at, n);
        size += n;
    }
    bool bytes(Bytes& file, std::vector<std::uint8_t>& out) const {
        out.clear();
        out.reserve(size);
        for (const auto& [at, n] : spans)
            for (std::uint32_t done = 0; done < n;) {
                const std::uint32_t piece = std::min<std::uint32_t>(n - done, 16 * 1024);
                const std::uint8_t* p = file.at(at + done, piece);
                if (!p) return false;
                out.insert(out.end(), p, p + piece);
                done += piece;
            }
        return true;
    }
};

}  // namespace

// The pages are followed as FFmpeg's reader finds them ("OggS", and where that is missing the
// next one); the Theora stream's packets are put together from their segments.
bool oggClaimsFit(const KitMovieReadAt& readAt, std::int64_t fileSize) {
    if (fileSize < 0) return false;
    Bytes bytes(readAt, fileSize);
    bool found = false;
    std::uint32_t serial = 0;
    int packet = 0;   // of the Theora stream: 0 identification, 1 comment, 2 setup, then frames
    OggPacketSpans identification, setup, frame;
    for (std::int64_t at = 0; at + 27 <= fileSize;) {
        const std::uint8_t* page = bytes.at(at, 27);
        if (!page) break;
        if (std::memcmp(page, "OggS", 4) != 0) {
            ++at;
            continue;
        }
        const std::uint32_t pageSerial = std::uint32_t{page[14]} | std::uint32_t{page[15]} << 8 |
                                         std::uint32_t{page[16]} << 16 | std::uint32_t{page[17]} << 24;
        const bool first = (page[5] & 2) != 0;
        const int segments = page[26];
        const std::uint8_t* lacingAt = bytes.at(at + 27, static_cast<std::size_t>(segments));
        if (!lacingAt) break;
        std::uint8_t lacing[255];
        std::memcpy(lacing, lacingAt, static_cast<std::size_t>(segments));
        std::int64_t body = at + 27 + segments;
        at = body;
        for (int i = 0; i < segments; ++i) at += lacing[i];
        if (!found && first) {
            const std::uint8_t* head = segments > 0 && lacing[0] >= 7 ? bytes.at(body, 7) : nullptr;
            if (head && std::memcmp(head, "\x80theora", 7) == 0) {
                found = true;
                serial = pageSerial;
            }
        }
        if (!found || pageSerial != serial) continue;
        bool done = false;
        for (int i = 0; i < segments && !done; ++i) {
            OggPacketSpans* into = packet == 0 ? &identification : packet == 2 ? &setup : packet >= 3 ? &frame : nullptr;
            if (into && lacing[i]) into->add(body, lacing[i]);
            body += lacing[i];
            if (lacing[i] < 255) {
                // A packet ends; frames of no bytes (a frame shown again) are passed over.
                if (packet >= 3 && frame.size == 0) continue;
                done = packet >= 3;
                ++packet;
            }
        }
        if (done) break;
    }
    if (bytes.exhausted()) return false;
    if (!found || frame.size == 0) return true;
    std::vector<std::uint8_t> head, codesHeader, keyFrame;
    if (!identification.bytes(bytes, head) || !setup.bytes(bytes, codesHeader) || !frame.bytes(bytes, keyFrame))
        return !bytes.exhausted();
    // Versions before 3.2 set their headers out otherwise; pixel format 1 is none.
    if (head.size() < 42 || head[7] != 3 || head[8] < 2 || (head[41] >> 3 & 3) == 1) return true;
    std::vector<TheoraCode> codes;
    if (codesHeader.size() < 7 || std::memcmp(codesHeader.data(), "\x82theora", 7) != 0 || !readTheoraCodes(codesHeader, codes))
        return true;
    const std::int64_t macroblocksWide = std::int64_t{head[10]} << 8 | head[11];
    const std::int64_t macroblocksHigh = std::int64_t{head[12]} << 8 | head[13];
    const int format = head[41] >> 3 & 3;   // 0: 4:2:0, 2: 4:2:2, 3: 4:4:4
    const std::int64_t luma = macroblocksWide * macroblocksHigh * 4;
    const std::int64_t chroma = format == 0 ? luma / 4 : format == 2 ? luma / 2 : luma;
    const std::int64_t blocks[3] = {luma, chroma, chroma};
    return theoraKeyFrameFits(keyFrame, codes, blocks);
}
