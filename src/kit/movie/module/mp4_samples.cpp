#include "kit/movie/module/mp4_samples.h"

#include "kit/movie/module/box_bytes.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace {

using kitbox::tag;

constexpr int kMaxDepth = 10;

// A box's payload, [from, to) in the file; from < 0 when the box was not there.
struct Range {
    std::int64_t from = -1, to = -1;
    bool found() const { return from >= 0; }
};

// The boxes of one track that its samples come from, each found once, where a writer puts it.
struct TrackBoxes {
    Range tkhd, mdhd, hdlr, dref, stsd, stts, ctts, stss, stsz, stsc, stco, elst;
    bool co64 = false;
    bool hasEdits = false;
};

struct Edit {
    std::int64_t duration = 0;   // in the movie's time scale
    std::int64_t mediaTime = 0;  // -1: an empty edit
    std::uint32_t rate = 0;
};

// FFmpeg's av_rescale (rounding to the nearest, halves away from zero) of a value >= 0.
std::int64_t rescale(std::int64_t value, std::int64_t multiplier, std::int64_t divisor) {
    const unsigned __int128 product = static_cast<unsigned __int128>(value) * static_cast<unsigned __int128>(multiplier);
    return static_cast<std::int64_t>((product + static_cast<unsigned __int128>(divisor / 2)) / static_cast<unsigned __int128>(divisor));
}

class Reader {
public:
    Reader(KitBoxBytes& bytes) : bytes_(bytes) {}

    Mp4Movie read() {
        walk(0, bytes_.size(), 0, 0);
        if (bytes_.exhausted() && refusal_ == Mp4Refusal::none) refusal_ = Mp4Refusal::damaged;
        if (refusal_ == Mp4Refusal::none && moovs_ == 0) refusal_ = Mp4Refusal::noMovie;
        if (refusal_ == Mp4Refusal::none && movieScale_ == 0) refusal_ = Mp4Refusal::damaged;
        // Every table is read before any sample is kept, so a damaged later track refuses the
        // file before the earlier ones allocate for their samples.
        for (std::size_t i = 0; refusal_ == Mp4Refusal::none && i < boxes_.size(); ++i) describe(movie_.tracks[i], boxes_[i]);
        for (Mp4Track& track : movie_.tracks)
            if (statedPriming_ && track.kind == Mp4TrackKind::sound) refuse(track, Mp4Refusal::statedPriming);
        std::uint64_t samples = 0;
        for (std::size_t i = 0; refusal_ == Mp4Refusal::none && i < boxes_.size(); ++i) samples += sampleCount(movie_.tracks[i], boxes_[i]);
        if (refusal_ == Mp4Refusal::none &&
            samples > static_cast<std::uint64_t>(kMovieIndexBudgetBase + kMovieIndexBudgetPerByte * std::min<std::int64_t>(bytes_.size(), std::int64_t{1} << 56)) /
                          sizeof(Mp4Sample))
            refusal_ = Mp4Refusal::tooLarge;
        for (std::size_t i = 0; refusal_ == Mp4Refusal::none && i < boxes_.size(); ++i) build(movie_.tracks[i], boxes_[i]);
        if (bytes_.exhausted() && refusal_ == Mp4Refusal::none) refusal_ = Mp4Refusal::damaged;
        if (refusal_ != Mp4Refusal::none) {
            for (Mp4Track& track : movie_.tracks) std::vector<Mp4Sample>().swap(track.samples);
            movie_.refusal = refusal_;
        }
        return std::move(movie_);
    }

private:
    bool refused() const { return refusal_ != Mp4Refusal::none; }
    void refuse(Mp4Refusal why) {
        if (!refused()) refusal_ = why;
    }
    static void refuse(Mp4Track& track, Mp4Refusal why) {
        if (track.refusal == Mp4Refusal::none) track.refusal = why;
    }

    // The boxes in [from, to) of the box of type parent, as FFmpeg's reader takes them: its
    // table of box types holds for every level, so a table found anywhere is read, for the last
    // track begun. A table outside its place, or found twice, refuses the file; so does a box
    // that runs past the one that holds it (FFmpeg cuts it short) or states a size below its
    // header (FFmpeg stops reading its parent there).
    void walk(std::int64_t from, std::int64_t to, std::uint32_t parent, int depth) {
        // FFmpeg refuses boxes nested deeper than this; the tables lie six levels down.
        if (depth > kMaxDepth) return refuse(Mp4Refusal::damaged);
        std::int64_t at = from;
        while (!refused() && to - at >= 8) {
            std::uint32_t size32 = 0, type = 0;
            if (!bytes_.u32(at, size32) || !bytes_.u32(at + 4, type)) return refuse(Mp4Refusal::damaged);
            std::int64_t header = 8;
            std::uint64_t size = size32;
            if (size32 == 1 && to - at >= 16) {
                if (!bytes_.u64(at + 8, size)) return refuse(Mp4Refusal::damaged);
                header = 16;
            } else if (size32 == 0) {
                size = static_cast<std::uint64_t>(to - at);
            }
            const bool top = depth == 0;
            if (size < static_cast<std::uint64_t>(header) || size > static_cast<std::uint64_t>(to - at)) {
                // At the top the media data of a cut file may run past its end; nothing after
                // it is read.
                if (top && type != tag("moov")) return;
                return refuse(Mp4Refusal::damaged);
            }
            box(type, at + header, at + static_cast<std::int64_t>(size), parent, depth);
            at += static_cast<std::int64_t>(size);
        }
    }

    // The table boxes, each in its parent and once in its track.
    void table(Range& range, std::int64_t from, std::int64_t to, std::uint32_t parent, std::uint32_t expected) {
        if (!trackOpen_ || parent != expected || range.found()) return refuse(Mp4Refusal::damaged);
        range = {from, to};
    }

    void box(std::uint32_t type, std::int64_t from, std::int64_t to, std::uint32_t parent, int depth) {
        TrackBoxes* t = trackOpen_ ? &boxes_.back() : nullptr;
        switch (type) {
        case tag("moov"):
            if (depth != 0 || ++moovs_ > 1) return refuse(Mp4Refusal::damaged);
            return walk(from, to, type, depth + 1);
        case tag("trak"):
            if (parent != tag("moov")) return refuse(Mp4Refusal::damaged);
            if (boxes_.size() >= static_cast<std::size_t>(kMaxMovieStreams)) return refuse(Mp4Refusal::tooLarge);
            boxes_.emplace_back();
            movie_.tracks.emplace_back();
            trackOpen_ = true;
            walk(from, to, type, depth + 1);
            trackOpen_ = false;
            return;
        case tag("mdia"): case tag("edts"):
            if (!trackOpen_ || parent != tag("trak")) return refuse(Mp4Refusal::damaged);
            return walk(from, to, type, depth + 1);
        case tag("minf"):
            if (!trackOpen_ || parent != tag("mdia")) return refuse(Mp4Refusal::damaged);
            return walk(from, to, type, depth + 1);
        case tag("stbl"): case tag("dinf"):
            if (!trackOpen_ || parent != tag("minf")) return refuse(Mp4Refusal::damaged);
            return walk(from, to, type, depth + 1);
        case tag("udta"): case tag("ilst"):
            return walk(from, to, type, depth + 1);
        case tag("tref"):
            return walk(from, to, type, depth + 1);
        case tag("meta"): {
            // FFmpeg reads the words of a metadata box until one names a handler box, and its
            // boxes start with that one.
            std::uint32_t word = 0;
            for (std::int64_t at = from; to - at > 8 && bytes_.u32(at, word); at += 4)
                if (word == tag("hdlr")) return walk(at - 4, to, type, depth + 1);
            return;
        }
        case tag("moof"): case tag("mvex"): case tag("traf"): case tag("mfra"): case tag("sidx"): case tag("trun"):
        case tag("tfhd"): case tag("trex"): case tag("tfra"): case tag("tfdt"):
            return refuse(Mp4Refusal::fragmented);
        case tag("cmov"): case tag("hoov"):
            return refuse(Mp4Refusal::compressedHeader);
        case tag("sinf"): case tag("schi"): case tag("schm"): case tag("tenc"): case tag("senc"): case tag("saiz"):
        case tag("saio"): case tag("pssh"): case tag("frma"): case tag("adrm"):
            return refuse(Mp4Refusal::encrypted);
        case tag("chap"):
            return refuse(Mp4Refusal::chapters);
        case tag("----"):
            statedPriming_ = true;
            return;
        case tag("mvhd"): {
            if (parent != tag("moov") || movieScale_ != 0) return refuse(Mp4Refusal::damaged);
            std::uint32_t version = 0, scale = 0;
            if (!bytes_.u8(from, version) || !bytes_.u32(from + (version == 1 ? 20 : 12), scale) ||
                static_cast<std::int32_t>(scale) <= 0)
                return refuse(Mp4Refusal::damaged);
            movieScale_ = scale;
            return;
        }
        case tag("tkhd"):
            if (!t) return refuse(Mp4Refusal::damaged);
            return table(t->tkhd, from, to, parent, tag("trak"));
        case tag("mdhd"):
            if (!t) return refuse(Mp4Refusal::damaged);
            return table(t->mdhd, from, to, parent, tag("mdia"));
        case tag("hdlr"): {
            // A handler FFmpeg takes for the track's kind only where the media's is; any other
            // handler inside a track (the data handler, a metadata box's) must name none.
            std::uint32_t kind = 0;
            if (!trackOpen_) return;
            if (parent == tag("mdia")) return table(t->hdlr, from, to, parent, tag("mdia"));
            if (!bytes_.u32(from + 8, kind)) return refuse(Mp4Refusal::damaged);
            if (kind == tag("vide") || kind == tag("soun") || kind == tag("m1a ") || kind == tag("subp") || kind == tag("clcp"))
                return refuse(Mp4Refusal::damaged);
            return;
        }
        case tag("dref"):
            if (!t) return refuse(Mp4Refusal::damaged);
            return table(t->dref, from, to, parent, tag("dinf"));
        case tag("elst"):
            if (!t) return refuse(Mp4Refusal::damaged);
            return table(t->elst, from, to, parent, tag("edts"));
        case tag("stsd"):
            if (!t) return refuse(Mp4Refusal::damaged);
            return table(t->stsd, from, to, parent, tag("stbl"));
        case tag("stts"):
            if (!t) return refuse(Mp4Refusal::damaged);
            return table(t->stts, from, to, parent, tag("stbl"));
        case tag("ctts"):
            if (!t) return refuse(Mp4Refusal::damaged);
            return table(t->ctts, from, to, parent, tag("stbl"));
        case tag("stss"):
            if (!t) return refuse(Mp4Refusal::damaged);
            return table(t->stss, from, to, parent, tag("stbl"));
        case tag("stsz"):
            if (!t) return refuse(Mp4Refusal::damaged);
            return table(t->stsz, from, to, parent, tag("stbl"));
        case tag("stsc"):
            if (!t) return refuse(Mp4Refusal::damaged);
            return table(t->stsc, from, to, parent, tag("stbl"));
        case tag("stco"): case tag("co64"):
            if (!t) return refuse(Mp4Refusal::damaged);
            t->co64 = type == tag("co64");
            return table(t->stco, from, to, parent, tag("stbl"));
        // Tables that change which samples FFmpeg takes for key frames or how it times them:
        // partial sync samples, random access groups, sizes in small fields, the composition
        // shift. Writers of plain files leave them out.
        case tag("stps"): case tag("stz2"): case tag("cslg"):
            return refuse(Mp4Refusal::damaged);
        case tag("sbgp"): {
            std::uint32_t grouping = 0;
            if (!bytes_.u32(from + 4, grouping)) return refuse(Mp4Refusal::damaged);
            if (grouping == tag("rap ") || grouping == tag("sync")) return refuse(Mp4Refusal::damaged);
            return;
        }
        // A codec's configuration or a picture's colours or fields outside a sample entry:
        // FFmpeg gives them to the last stream.
        case tag("colr"): case tag("fiel"):
        case tag("avcC"): case tag("hvcC"): case tag("esds"): case tag("glbl"): case tag("wave"): case tag("alac"):
        case tag("SMI "): case tag("strf"): case tag("dvc1"): case tag("ACLR"): case tag("APRG"): case tag("ARES"):
        case tag("AVss"): case tag("jp2h"): case tag("dac3"): case tag("dec3"): case tag("dOps"): case tag("dfLa"):
        case tag("av1C"): case tag("vpcC"): case tag("wfex"): case tag("ddts"): case tag("dmlp"): case tag("enda"):
            return refuse(Mp4Refusal::damaged);
        default:
            return;
        }
    }

    bool u32s(std::int64_t at, std::uint32_t& a, std::uint32_t& b) { return bytes_.u32(at, a) && bytes_.u32(at + 4, b); }

    // A full box's table of count entries of entrySize bytes after `skip` bytes of fields: the
    // count must fill the box exactly. Where the entries start; -1 when damaged.
    std::int64_t entries(const Range& r, std::int64_t skip, std::uint64_t entrySize, std::uint32_t& count) {
        if (!bytes_.u32(r.from + skip, count)) return -1;
        const std::int64_t first = r.from + skip + 4;
        if (r.to < first || static_cast<std::uint64_t>(r.to - first) != std::uint64_t{count} * entrySize) return -1;
        return first;
    }

    void describe(Mp4Track& track, const TrackBoxes& b) {
        std::uint32_t version = 0, value = 0;
        if (!b.tkhd.found() || !b.mdhd.found() || !b.hdlr.found() || !b.stsd.found()) return refuse(Mp4Refusal::damaged);
        if (!bytes_.u8(b.tkhd.from, version) || !bytes_.u32(b.tkhd.from + (version == 1 ? 20 : 12), track.id))
            return refuse(Mp4Refusal::damaged);
        if (!bytes_.u8(b.mdhd.from, version) || !bytes_.u32(b.mdhd.from + (version == 1 ? 20 : 12), value) ||
            static_cast<std::int32_t>(value) <= 0)
            return refuse(Mp4Refusal::damaged);
        track.timescale = value;
        if (!bytes_.u32(b.hdlr.from + 8, value)) return refuse(Mp4Refusal::damaged);
        track.kind = value == tag("vide") ? Mp4TrackKind::video : value == tag("soun") ? Mp4TrackKind::sound : Mp4TrackKind::other;
        if (b.dref.found()) dataReferences(b.dref);
        if (!refused()) sampleDescription(track, b.stsd, b.dref.found() ? dataEntries_ : 0);
    }

    // Every data entry must say the samples lie in this file ('url ' or 'alis' with the flag of
    // a self-contained entry, and nothing else).
    void dataReferences(const Range& r) {
        std::uint32_t count = 0;
        if (!bytes_.u32(r.from + 4, count) || count == 0 || count > static_cast<std::uint64_t>(r.to - r.from) / 12)
            return refuse(Mp4Refusal::damaged);
        std::int64_t at = r.from + 8;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t size = 0, type = 0, flags = 0;
            if (!u32s(at, size, type) || !bytes_.u32(at + 8, flags) || size < 12 || size > r.to - at)
                return refuse(Mp4Refusal::damaged);
            if ((type != tag("url ") && type != tag("alis")) || (flags & 1) == 0 || size != 12)
                return refuse(Mp4Refusal::externalData);
            at += size;
        }
        dataEntries_ = count;
    }

    void sampleDescription(Mp4Track& track, const Range& r, std::uint32_t dataEntries) {
        std::uint32_t count = 0, size = 0, format = 0, value = 0;
        if (!bytes_.u32(r.from + 4, count)) return refuse(Mp4Refusal::damaged);
        if (count == 0) return refuse(Mp4Refusal::damaged);
        if (count > 1) return refuse(track, Mp4Refusal::severalDescriptions);
        const std::int64_t entry = r.from + 8;
        if (!u32s(entry, size, format) || size < 16 || size > r.to - entry) return refuse(Mp4Refusal::damaged);
        const std::int64_t end = entry + size;
        track.format = format;
        if (format == tag("encv") || format == tag("enca")) return refuse(Mp4Refusal::encrypted);
        // FFmpeg reads the samples of another data entry from that entry's file.
        if (!bytes_.u16(entry + 14, value) || (dataEntries > 0 && value != 1)) return refuse(Mp4Refusal::externalData);
        std::uint32_t config = 0;
        std::int64_t boxesFrom = 0;
        if (track.kind == Mp4TrackKind::video && (format == tag("avc1") || format == tag("avc3") || format == tag("hvc1") ||
                                                  format == tag("hev1") || format == tag("mp4v"))) {
            std::uint32_t width = 0, height = 0, depth = 0;
            if (size < 86 || !bytes_.u16(entry + 32, width) || !bytes_.u16(entry + 34, height) || !bytes_.u16(entry + 82, depth))
                return refuse(track, Mp4Refusal::codec);
            track.width = static_cast<int>(width);
            track.height = static_cast<int>(height);
            track.codecTag = format;
            track.depth = static_cast<int>(depth);
            // FFmpeg gives the entry of this compressor name the tag of planar 4:2:0 pictures,
            // whatever its code, and makes its size even.
            static constexpr char kPlanarName[] = "Planar Y'CbCr 8-bit 4:2:0";
            constexpr std::size_t kPlanarLength = sizeof kPlanarName - 1;
            const std::uint8_t* name = bytes_.at(entry + 50, 1 + kPlanarLength);
            if (!name) return refuse(track, Mp4Refusal::codec);
            if (name[0] >= kPlanarLength && std::equal(kPlanarName, kPlanarName + kPlanarLength, name + 1)) {
                track.codecTag = tag("I420");
                track.width &= ~1;
                track.height &= ~1;
            }
            // A depth of 1 to 8 bits (the 0x20 bit marks grey) makes FFmpeg take a palette,
            // from the entry or, whatever other colour table the entry names, its default one,
            // and keep only the depth's bits; the palette goes out beside the first packet.
            depth &= 0x1F;
            if (depth == 1 || depth == 2 || depth == 4 || depth == 8) {
                track.depth = static_cast<int>(depth);
                return refuse(track, Mp4Refusal::codec);
            }
            config = format == tag("mp4v") ? tag("esds") : format == tag("hvc1") || format == tag("hev1") ? tag("hvcC") : tag("avcC");
            boxesFrom = entry + 86;
        } else if (track.kind == Mp4TrackKind::sound && format == tag("mp4a")) {
            std::uint32_t version = 0, channels = 0, sampleBits = 0, rate = 0;
            if (size < 36 || !bytes_.u16(entry + 16, version) || !bytes_.u16(entry + 24, channels) ||
                !bytes_.u16(entry + 26, sampleBits) || !bytes_.u32(entry + 32, rate))
                return refuse(track, Mp4Refusal::codec);
            track.channels = static_cast<int>(channels);
            track.depth = static_cast<int>(sampleBits);
            track.sampleRate = static_cast<int>(rate >> 16);
            // QuickTime's sound versions 1 and 2 add fields FFmpeg reads only in some files.
            if (version != 0) return refuse(track, Mp4Refusal::codec);
            config = tag("esds");
            boxesFrom = entry + 36;
        } else {
            return refuse(track, Mp4Refusal::codec);
        }
        // The entry's boxes: its configuration once, and beside it only boxes that describe the
        // picture or the bit rate (FFmpeg reads any box here as anywhere, and some of them add
        // to the configuration).
        bool found = false;
        std::int64_t at = boxesFrom;
        while (end - at >= 8) {
            std::uint32_t boxSize = 0, type = 0;
            if (!u32s(at, boxSize, type)) return refuse(Mp4Refusal::damaged);
            if (boxSize < 8 || boxSize > end - at) return refuse(Mp4Refusal::damaged);
            if (type == config) {
                if (found) return refuse(track, Mp4Refusal::codec);
                found = true;
                if (config == tag("esds")) {
                    if (!decoderConfig(track, at + 8, at + boxSize)) return;
                } else if (!payload(track, at + 8, at + boxSize)) {
                    return;
                }
            } else if (track.kind == Mp4TrackKind::video && type == tag("colr")) {
                if (!colour(track, at + 8, at + boxSize)) return;
            } else if (track.kind == Mp4TrackKind::video && type == tag("fiel")) {
                if (!fieldOrder(track, at + 8, at + boxSize)) return;
            } else if (type != tag("btrt") && !(track.kind == Mp4TrackKind::video && (type == tag("pasp") || type == tag("clap")))) {
                // A sound's channel layout box too: FFmpeg states the layout it names.
                return refuse(track, Mp4Refusal::codec);
            }
            at += boxSize;
        }
        if (at != end) return refuse(Mp4Refusal::damaged);
        if (!found) return refuse(track, Mp4Refusal::codec);
        if (format == tag("mp4v") && track.objectType != 0x20) return refuse(track, Mp4Refusal::codec);
        if (format == tag("mp4a")) {
            const std::uint8_t type = track.objectType;
            const bool aac = type == 0x40 || type == 0x66 || type == 0x67 || type == 0x68;
            // MPEG-1/2 audio (FFmpeg's MP3 decoder takes every layer) carries no configuration.
            if (!aac && type != 0x69 && type != 0x6B) return refuse(track, Mp4Refusal::codec);
            if (aac && !aacStated(track)) return refuse(track, Mp4Refusal::codec);
            if (track.channels <= 0 || track.sampleRate <= 0) return refuse(track, Mp4Refusal::codec);
        }
    }

    // A colour box: FFmpeg takes the primaries, transfer and matrix of 'nclx' and 'nclc' (a
    // value it has no name for as unspecified), the range of 'nclx' alone, and nothing of the
    // other types (an ICC profile goes to the stream's side data, which no packet carries). A
    // box too short for its fields, which FFmpeg would fill from the bytes after it, is not served.
    bool colour(Mp4Track& track, std::int64_t from, std::int64_t to) {
        std::uint32_t type = 0, primaries = 0, transfer = 0, matrix = 0, range = 0;
        const auto refuseEntry = [&] {
            refuse(track, Mp4Refusal::codec);
            return false;
        };
        if (to - from < 4 || !bytes_.u32(from, type)) return refuseEntry();
        const bool nclx = type == tag("nclx");
        if (!nclx && type != tag("nclc")) return true;
        if (to - from < (nclx ? 11 : 10) || !bytes_.u16(from + 4, primaries) || !bytes_.u16(from + 6, transfer) ||
            !bytes_.u16(from + 8, matrix) || (nclx && !bytes_.u8(from + 10, range)))
            return refuseEntry();
        if (nclx) track.colorRange = range >> 7 ? 2 : 1;
        // The values FFmpeg 5.1 names: primaries 0-12 and 22 (EBU 3213), transfers 0-18, matrices 0-14.
        track.colorPrimaries = primaries <= 12 || primaries == 22 ? static_cast<int>(primaries) : 2;
        track.colorTrc = transfer <= 18 ? static_cast<int>(transfer) : 2;
        track.colorSpace = matrix <= 14 ? static_cast<int>(matrix) : 2;
        return true;
    }

    // A field box: progressive (1), or two fields in one of the four orders FFmpeg knows;
    // anything else leaves the order unknown. FFmpeg fails the whole file on a box too short.
    bool fieldOrder(Mp4Track& track, std::int64_t from, std::int64_t to) {
        std::uint32_t value = 0;
        if (to - from < 2 || !bytes_.u16(from, value)) {
            refuse(Mp4Refusal::damaged);
            return false;
        }
        track.fieldOrder = 0;
        if (value >> 8 == 1) {
            track.fieldOrder = 1;
        } else if (value >> 8 == 2) {
            switch (value & 0xFF) {
            case 0x01: track.fieldOrder = 2; break;
            case 0x06: track.fieldOrder = 3; break;
            case 0x09: track.fieldOrder = 4; break;
            case 0x0E: track.fieldOrder = 5; break;
            default: break;
            }
        }
        return true;
    }

    // The configuration box's payload, as FFmpeg copies it whole (a size it refuses, or a
    // legacy field box wrapped in it, is not served).
    bool payload(Mp4Track& track, std::int64_t from, std::int64_t to) {
        std::uint32_t type = 0;
        if (to - from > (1 << 20) || (to - from >= 10 && bytes_.u32(from + 4, type) && type == tag("fiel"))) {
            refuse(track, Mp4Refusal::codec);
            return false;
        }
        track.config.resize(static_cast<std::size_t>(to - from));
        for (std::int64_t at = from; at < to; ++at) {
            std::uint32_t byte = 0;
            if (!bytes_.u8(at, byte)) {
                refuse(Mp4Refusal::damaged);
                return false;
            }
            track.config[static_cast<std::size_t>(at - from)] = static_cast<std::uint8_t>(byte);
        }
        return true;
    }

    // An MPEG-4 descriptor's tag and length (up to four bytes of seven bits), as FFmpeg reads them.
    bool descriptor(std::int64_t& at, std::int64_t to, std::uint32_t& tagValue, std::uint32_t& length) {
        if (at >= to || !bytes_.u8(at++, tagValue)) return false;
        length = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint32_t byte = 0;
            if (at >= to || !bytes_.u8(at++, byte)) return false;
            length = length << 7 | (byte & 0x7F);
            if (!(byte & 0x80)) break;
        }
        return true;
    }

    // The elementary stream descriptor of an 'esds' box, read field after field as FFmpeg reads
    // it (the descriptors' lengths other than the decoder specific info's are not followed): the
    // decoder configuration's object type and its specific info. Fields that would run past the
    // box are not served.
    bool decoderConfig(Mp4Track& track, std::int64_t from, std::int64_t to) {
        std::int64_t at = from + 4;
        std::uint32_t tagValue = 0, length = 0, flags = 0, objectType = 0;
        const auto refuseEntry = [&] {
            refuse(track, Mp4Refusal::codec);
            return false;
        };
        if (!descriptor(at, to, tagValue, length)) return refuseEntry();
        if (tagValue == 0x03) {
            if (!bytes_.u8(at + 2, flags)) return refuseEntry();
            at += 3;
            if (flags & 0x80) at += 2;
            if (flags & 0x40) {
                std::uint32_t urlLength = 0;
                if (at >= to || !bytes_.u8(at, urlLength)) return refuseEntry();
                at += 1 + urlLength;
            }
            if (flags & 0x20) at += 2;
        } else {
            at += 2;
        }
        if (!descriptor(at, to, tagValue, length) || tagValue != 0x04 || to - at < 13 || !bytes_.u8(at, objectType))
            return refuseEntry();
        track.objectType = static_cast<std::uint8_t>(objectType);
        at += 13;
        // FFmpeg reads the next descriptor's tag past the box too: what follows must not start one.
        std::uint32_t next = 0;
        if (at >= to) return !bytes_.u8(at, next) || next != 0x05 || refuseEntry();
        if (!descriptor(at, to, tagValue, length)) return refuseEntry();
        if (tagValue != 0x05 || objectType == 0x69 || objectType == 0x6B) return true;
        if (length == 0 || length > to - at) return refuseEntry();
        return payload(track, at, at + length);
    }

    // An AAC configuration (AudioSpecificConfig) as FFmpeg's reader states the stream from it:
    // the channels of its channel configuration, and the rate of its core, or of its spectral
    // band replication where it has any, stated first (object type 5) or in a sync extension
    // (0x2B7) found anywhere in the bits after the channel configuration. False for what is not
    // served: object types FFmpeg takes for other codecs (MPEG audio on MPEG-4, ALS) or that
    // carry more fields (BSAC, parametric stereo first), a channel configuration other than 1-7,
    // an unnamed rate, and a configuration that breaks off.
    static bool aacStated(Mp4Track& track) {
        const std::vector<std::uint8_t>& config = track.config;
        const std::size_t bits = config.size() * 8;
        std::size_t at = 0;
        bool whole = true;
        const auto read = [&](int count) {
            std::uint32_t value = 0;
            for (int i = 0; i < count; ++i, ++at) {
                if (at >= bits) whole = false;
                const std::uint32_t bit = at < bits ? config[at / 8] >> (7 - at % 8) & 1u : 0;
                value = value << 1 | bit;
            }
            return value;
        };
        const auto objectType = [&] {
            const std::uint32_t type = read(5);
            return type == 31 ? 32 + read(6) : type;
        };
        static constexpr int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
        const auto rate = [&]() -> std::int64_t {
            const std::uint32_t index = read(4);
            return index == 15 ? read(24) : index < 13 ? kRates[index] : 0;
        };
        static constexpr int kChannels[8] = {0, 1, 2, 3, 4, 5, 6, 8};
        std::uint32_t type = objectType();
        const std::int64_t coreRate = rate();
        const std::uint32_t channelConfig = read(4);
        std::int64_t extensionRate = 0;
        if (type == 29) return false;
        if (type == 5) {
            extensionRate = rate();
            if (extensionRate == 0) return false;
            type = objectType();
        } else {
            while (whole && bits - at > 15) {
                std::uint32_t sync = 0;
                for (int i = 0; i < 11; ++i) sync = sync << 1 | (config[(at + i) / 8] >> (7 - (at + i) % 8) & 1u);
                if (sync != 0x2B7) {
                    ++at;
                    continue;
                }
                at += 11;
                if (objectType() == 5 && read(1) == 1) {
                    extensionRate = rate();
                    if (extensionRate == 0) return false;
                }
                break;
            }
        }
        if (!whole || coreRate <= 0 || coreRate > 0x7FFFFFFF || extensionRate > 0x7FFFFFFF || channelConfig < 1 ||
            channelConfig > 7)
            return false;
        if (type == 22 || type == 29 || type == 32 || type == 33 || type == 34 || type == 36) return false;
        track.channels = kChannels[channelConfig];
        track.sampleRate = static_cast<int>(extensionRate > 0 ? extensionRate : coreRate);
        return true;
    }

    // The sample count the tables state, once they agree with each other; 0 for a refused track.
    std::uint64_t sampleCount(Mp4Track& track, const TrackBoxes& b) {
        if (track.refusal != Mp4Refusal::none) return 0;
        std::uint32_t fixedSize = 0, count = 0;
        if (!b.stsz.found()) {
            if (b.stts.found() || b.stsc.found() || b.stco.found()) refuse(Mp4Refusal::damaged);
            return 0;
        }
        if (!bytes_.u32(b.stsz.from + 4, fixedSize) || !bytes_.u32(b.stsz.from + 8, count)) {
            refuse(Mp4Refusal::damaged);
            return 0;
        }
        if (fixedSize == 0 && entries(b.stsz, 8, 4, count) < 0) {
            refuse(Mp4Refusal::damaged);
            return 0;
        }
        // Samples of one stated size: each holds a byte of the file at least.
        if (fixedSize != 0 && count > static_cast<std::uint64_t>(bytes_.size()) / fixedSize) {
            refuse(track, Mp4Refusal::samplesOutsideFile);
            return 0;
        }
        return count;
    }

    void build(Mp4Track& track, const TrackBoxes& b) {
        if (track.refusal != Mp4Refusal::none || !b.stsz.found()) return;
        if (!b.stts.found() || !b.stsc.found() || !b.stco.found()) return refuse(Mp4Refusal::damaged);

        // Sizes.
        std::uint32_t fixedSize = 0, count = 0;
        bytes_.u32(b.stsz.from + 4, fixedSize);
        std::int64_t sizesAt = -1;
        if (fixedSize == 0) {
            sizesAt = entries(b.stsz, 8, 4, count);
            if (sizesAt < 0) return refuse(Mp4Refusal::damaged);
        } else {
            bytes_.u32(b.stsz.from + 8, count);
            if (b.stsz.to - b.stsz.from != 12) return refuse(Mp4Refusal::damaged);
        }

        // Chunks, and the runs of samples per chunk: each run's first chunk after the last
        // run's, all of the one description.
        std::uint32_t chunkCount = 0, runCount = 0;
        const std::int64_t chunksAt = entries(b.stco, 4, b.co64 ? 8 : 4, chunkCount);
        const std::int64_t runsAt = entries(b.stsc, 4, 12, runCount);
        if (chunksAt < 0 || runsAt < 0 || (runCount == 0) != (chunkCount == 0)) return refuse(Mp4Refusal::damaged);
        std::vector<std::uint32_t> runFirst(runCount), runSamples(runCount);
        for (std::uint32_t i = 0; i < runCount; ++i) {
            std::uint32_t id = 0;
            if (!u32s(runsAt + i * 12LL, runFirst[i], runSamples[i]) || !bytes_.u32(runsAt + i * 12LL + 8, id))
                return refuse(Mp4Refusal::damaged);
            if ((i == 0 ? runFirst[i] != 1 : runFirst[i] <= runFirst[i - 1]) || runSamples[i] == 0 || id != 1 ||
                runFirst[i] > chunkCount)
                return refuse(Mp4Refusal::damaged);
        }
        std::uint64_t inChunks = 0;
        for (std::uint32_t i = 0; i < runCount; ++i) {
            const std::uint64_t next = i + 1 < runCount ? runFirst[i + 1] : std::uint64_t{chunkCount} + 1;
            inChunks += (next - runFirst[i]) * runSamples[i];
        }
        if (inChunks != count) return refuse(Mp4Refusal::damaged);

        // Durations, composition offsets and sync samples, each table covering every sample.
        std::uint32_t timeCount = 0, offsetCount = 0, keyCount = 0;
        const std::int64_t timesAt = entries(b.stts, 4, 8, timeCount);
        if (timesAt < 0) return refuse(Mp4Refusal::damaged);
        std::int64_t offsetsAt = -1, keysAt = -1;
        if (b.ctts.found() && (offsetsAt = entries(b.ctts, 4, 8, offsetCount)) < 0) return refuse(Mp4Refusal::damaged);
        if (b.stss.found() && ((keysAt = entries(b.stss, 4, 4, keyCount)) < 0 || keyCount == 0)) return refuse(Mp4Refusal::damaged);
        std::uint64_t timed = 0, offset = 0, timeSpan = 0;
        for (std::uint32_t i = 0; i < timeCount; ++i) {
            std::uint32_t samples = 0, duration = 0;
            if (!u32s(timesAt + i * 8LL, samples, duration) || samples == 0 || duration >= 0x80000000u)
                return refuse(Mp4Refusal::damaged);
            timed += samples;
            timeSpan += std::uint64_t{samples} * duration;
        }
        // FFmpeg's average frame rate of a picture track: its samples over the durations' sum,
        // whatever the edit list shows; none when the durations sum to 0.
        if (track.kind == Mp4TrackKind::video && timed > 0 && timed <= 0x7FFFFFFF && timeSpan > 0)
            reduce(track.rateNum, track.rateDen, static_cast<std::int64_t>(track.timescale * timed), static_cast<std::int64_t>(timeSpan),
                   0x7FFFFFFF);
        // Sound of one-unit samples is indexed by chunk, not by sample.
        if (track.kind == Mp4TrackKind::sound && timeCount == 1) {
            std::uint32_t samples = 0, duration = 0;
            u32s(timesAt, samples, duration);
            if (duration == 1) return refuse(track, Mp4Refusal::codec);
        }
        for (std::uint32_t i = 0; i < offsetCount; ++i) {
            std::uint32_t samples = 0, value = 0;
            // FFmpeg takes every offset as signed; a negative one shifts the decoding times, a
            // very large one drops the table.
            if (!u32s(offsetsAt + i * 8LL, samples, value) || samples == 0 || samples >= 0x80000000u || value > (1u << 28))
                return refuse(Mp4Refusal::damaged);
            offset += samples;
        }
        if (timed != count || (b.ctts.found() && offset != count)) return refuse(Mp4Refusal::damaged);
        // MPEG audio of varying durations at the sound's own rate is parsed again by FFmpeg.
        if (track.kind == Mp4TrackKind::sound && (track.objectType == 0x69 || track.objectType == 0x6B) && timeCount > 3 &&
            std::uint64_t{timeCount} * 10 > count && track.timescale == static_cast<std::uint32_t>(track.sampleRate))
            return refuse(track, Mp4Refusal::codec);

        std::vector<Edit> edits;
        if (b.elst.found() && !readEdits(b.elst, edits)) return refuse(Mp4Refusal::damaged);

        // Each table is read in a pass of its own, from its start to its end, so that the reads
        // stay in the window however far apart the tables lie.
        std::vector<Mp4Sample> samples(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t size = fixedSize;
            if (sizesAt >= 0 && !bytes_.u32(sizesAt + i * 4LL, size)) return refuse(Mp4Refusal::damaged);
            samples[i].size = size;
        }
        std::uint32_t run = 0;
        std::uint64_t sample = 0;
        for (std::uint32_t chunk = 0; chunk < chunkCount; ++chunk) {
            if (run + 1 < runCount && chunk + 1 == runFirst[run + 1]) ++run;
            std::uint64_t at = 0;
            if (b.co64) {
                if (!bytes_.u64(chunksAt + chunk * 8LL, at)) return refuse(Mp4Refusal::damaged);
            } else {
                std::uint32_t at32 = 0;
                if (!bytes_.u32(chunksAt + chunk * 4LL, at32)) return refuse(Mp4Refusal::damaged);
                at = at32;
            }
            for (std::uint32_t j = 0; j < runSamples[run]; ++j, ++sample) {
                Mp4Sample& s = samples[sample];
                if (s.size == 0 || s.size > 0x3FFFFFFF || at > static_cast<std::uint64_t>(bytes_.size()) ||
                    s.size > static_cast<std::uint64_t>(bytes_.size()) - at)
                    return refuse(track, Mp4Refusal::samplesOutsideFile);
                s.offset = static_cast<std::int64_t>(at);
                at += s.size;
            }
        }
        // Sync samples are numbered from 1, or from 0 when the table's first is 0; FFmpeg walks
        // the table along the samples, so a table out of order marks what it marks there.
        if (keyCount == 0) {
            for (Mp4Sample& s : samples) s.key = true;
        } else {
            std::uint32_t keyIndex = 0, nextKey = 0;
            bytes_.u32(keysAt, nextKey);
            const std::uint32_t keyOffset = nextKey > 0 ? 1 : 0;
            for (std::uint32_t i = 0; i < count; ++i) {
                if (std::uint64_t{i} + keyOffset != nextKey) continue;
                samples[i].key = true;
                if (keyIndex + 1 < keyCount && !bytes_.u32(keysAt + ++keyIndex * 4LL, nextKey)) return refuse(Mp4Refusal::damaged);
            }
        }
        std::int64_t dts = 0;
        for (std::uint32_t entry = 0, i = 0; entry < timeCount; ++entry) {
            std::uint32_t samplesOfEntry = 0, duration = 0;
            if (!u32s(timesAt + entry * 8LL, samplesOfEntry, duration)) return refuse(Mp4Refusal::damaged);
            for (std::uint32_t j = 0; j < samplesOfEntry; ++j, ++i) {
                samples[i].dts = samples[i].pts = dts;
                dts += duration;
            }
        }
        for (std::uint32_t entry = 0, i = 0; entry < offsetCount; ++entry) {
            std::uint32_t samplesOfEntry = 0, offset = 0;
            if (!u32s(offsetsAt + entry * 8LL, samplesOfEntry, offset)) return refuse(Mp4Refusal::damaged);
            for (std::uint32_t j = 0; j < samplesOfEntry; ++j, ++i) samples[i].pts = samples[i].dts + offset;
        }
        if (!edits.empty() && !applyEdits(track, samples, edits, offsetsAt >= 0)) return refuse(track, Mp4Refusal::editList);
        if (offsetsAt >= 0 && (track.format == tag("avc1") || track.format == tag("avc3"))) track.videoDelay = reorderDepth(samples);
        track.samples = std::move(samples);
    }

    // How many pictures H.264 holds back to show them in order, as FFmpeg's reader estimates it
    // from the composition times for the decoder: the most places any time moves back when it is
    // sorted into the last 17, one after the other.
    static int reorderDepth(const std::vector<Mp4Sample>& samples) {
        constexpr int kWindow = 17;
        std::int64_t window[kWindow];
        std::fill(window, window + kWindow, std::numeric_limits<std::int64_t>::min());
        int start = 0, depth = 0;
        for (const Mp4Sample& sample : samples) {
            int j = start;
            start = (start + 1) % kWindow;
            window[j] = sample.pts;
            int moves = 0;
            while (j != start) {
                const int r = j == 0 ? kWindow - 1 : j - 1;
                if (window[j] >= window[r]) break;
                std::swap(window[j], window[r]);
                ++moves;
                j = r;
            }
            depth = std::max(depth, moves);
        }
        return depth;
    }

    // FFmpeg's av_reduce of num / den (both > 0) to terms of at most max, through the continued
    // fraction, with its arithmetic (which wraps) kept.
    static void reduce(int& outNum, int& outDen, std::int64_t num, std::int64_t den, std::int64_t max) {
        const std::int64_t divisor = std::gcd(num, den);
        num /= divisor;
        den /= divisor;
        std::int64_t n0 = 0, d0 = 1, n1 = 1, d1 = 0;
        if (num <= max && den <= max) {
            n1 = num, d1 = den;
            den = 0;
        }
        while (den) {
            std::uint64_t x = static_cast<std::uint64_t>(num / den);
            const std::int64_t nextDen = num - den * static_cast<std::int64_t>(x);
            const auto n2 = static_cast<std::int64_t>(x * static_cast<std::uint64_t>(n1) + static_cast<std::uint64_t>(n0));
            const auto d2 = static_cast<std::int64_t>(x * static_cast<std::uint64_t>(d1) + static_cast<std::uint64_t>(d0));
            if (n2 > max || d2 > max) {
                if (n1) x = static_cast<std::uint64_t>((max - n0) / n1);
                if (d1) x = std::min(x, static_cast<std::uint64_t>((max - d0) / d1));
                const auto udenominator = static_cast<std::uint64_t>(d1);
                const std::uint64_t left = static_cast<std::uint64_t>(den) * (2 * x * udenominator + static_cast<std::uint64_t>(d0));
                if (left > static_cast<std::uint64_t>(num) * udenominator) {
                    n1 = static_cast<std::int64_t>(x * static_cast<std::uint64_t>(n1) + static_cast<std::uint64_t>(n0));
                    d1 = static_cast<std::int64_t>(x * static_cast<std::uint64_t>(d1) + static_cast<std::uint64_t>(d0));
                }
                break;
            }
            n0 = n1, d0 = d1;
            n1 = n2, d1 = d2;
            num = den;
            den = nextDen;
        }
        outNum = static_cast<int>(n1);
        outDen = static_cast<int>(d1);
    }

    bool readEdits(const Range& r, std::vector<Edit>& edits) {
        std::uint32_t version = 0, count = 0;
        if (!bytes_.u8(r.from, version)) return false;
        const std::int64_t entrySize = version == 1 ? 20 : 12;
        const std::int64_t at = entries(r, 4, static_cast<std::uint64_t>(entrySize), count);
        if (at < 0) return false;
        // A list of more edits than this is never one FFmpeg leaves the packets alone for.
        if (count > 64) {
            edits.push_back({0, -2, 0});
            return true;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::int64_t e = at + i * entrySize;
            Edit edit;
            if (version == 1) {
                std::uint64_t duration = 0, time = 0;
                if (!bytes_.u64(e, duration) || !bytes_.u64(e + 8, time) || !bytes_.u32(e + 16, edit.rate)) return false;
                edit.duration = duration >= (std::uint64_t{1} << 62) ? -1 : static_cast<std::int64_t>(duration);
                edit.mediaTime = static_cast<std::int64_t>(time);
            } else {
                std::uint32_t duration = 0, time = 0;
                if (!u32s(e, duration, time) || !bytes_.u32(e + 8, edit.rate)) return false;
                edit.duration = duration;
                edit.mediaTime = static_cast<std::int32_t>(time);
            }
            edits.push_back(edit);
        }
        return true;
    }

    // FFmpeg's index search (ff_index_search_timestamp) over the samples' decoding times, backward:
    // the last sample at or before the time, a key frame unless any sample will do; -1 when none.
    static std::int64_t searchBackward(const std::vector<Mp4Sample>& s, std::int64_t wanted, bool any) {
        const auto n = static_cast<std::int64_t>(s.size());
        std::int64_t a = -1, b = n;
        if (n > 0 && s[static_cast<std::size_t>(n - 1)].dts < wanted) a = n - 1;
        while (b - a > 1) {
            const std::int64_t m = (a + b) >> 1;
            const std::int64_t time = s[static_cast<std::size_t>(m)].dts;
            if (time >= wanted) b = m;
            if (time <= wanted) a = m;
        }
        std::int64_t m = a;
        if (!any)
            while (m >= 0 && m < n && !s[static_cast<std::size_t>(m)].key) --m;
        return m == n ? -1 : m;
    }

    // Where FFmpeg starts a track's edit (find_prev_closest_index): the sample the search finds,
    // moved back over samples of the same time to a key frame, then back to a key frame whose
    // composition time is at or before the wanted one.
    static std::int64_t editStart(const std::vector<Mp4Sample>& s, std::int64_t wanted, bool any, bool offsets) {
        std::int64_t index = searchBackward(s, wanted, any);
        if (index >= 0)
            for (std::int64_t i = index; i > 0 && s[static_cast<std::size_t>(i)].dts == s[static_cast<std::size_t>(i - 1)].dts; --i)
                if (any || s[static_cast<std::size_t>(i - 1)].key) index = i - 1;
        if (offsets)
            while (index >= 0 && !(s[static_cast<std::size_t>(index)].pts <= wanted && s[static_cast<std::size_t>(index)].key)) --index;
        return index;
    }

    // FFmpeg applies an edit list to the index it built (mov_fix_index, with its default of
    // following edit lists exactly): each edit's samples are taken from the key frame before its
    // media time (sound's from a second before it), those whose composition time falls outside
    // the edit are marked to be discarded, and what follows the first sample reaching the edit's
    // end (with composition offsets, a picture track's second key frame past it) is left out. A
    // sound sample that the edit starts inside is kept, with the samples before the edit's start
    // to be skipped, and so are those of the samples marked before it. The times run on from the
    // empty edits' length at the edit's start, the marked samples' before it, and a picture
    // track's are moved back by its first composition time. False for what is not served: more
    // than one edit with media, a rate other than 1, samples taken from later than the first, a
    // picture track with any sample marked or left out, a sound track none of whose samples is in
    // its edit.
    bool applyEdits(Mp4Track& track, std::vector<Mp4Sample>& s, const std::vector<Edit>& edits, bool offsets) const {
        const bool sound = track.kind == Mp4TrackKind::sound;
        const std::int64_t scale = track.timescale;
        std::int64_t emptyTime = 0;
        bool media = false;
        std::int64_t least = std::numeric_limits<std::int64_t>::max();
        std::vector<std::int64_t> times(s.size());
        std::size_t kept = s.size();
        for (const Edit& edit : edits) {
            if (edit.duration < 0 || edit.mediaTime < -1 || edit.rate != 0x10000 || media) return false;
            const std::int64_t duration = rescale(edit.duration, scale, movieScale_);
            if (edit.mediaTime == -1) {
                emptyTime += duration;
                continue;
            }
            media = true;
            if (s.empty()) continue;
            const std::int64_t start = edit.mediaTime, end = start + duration;
            // Sound is taken from a second before the edit, for decoders that need what precedes.
            const std::int64_t wanted = sound ? std::max(start - scale, s[0].dts) : start;
            std::int64_t first = editStart(s, wanted, false, offsets);
            if (first < 0) first = editStart(s, wanted, true, offsets);
            if (first > 0) return false;
            std::int64_t counter = emptyTime;
            bool started = false;    // a sample inside the edit, or the one it starts in, was met
            std::size_t before = 0;  // the samples marked before it, whose times it sets
            bool keyAfterEnd = false;
            for (std::size_t k = 0; k < s.size(); ++k) {
                const std::int64_t frameDuration = k + 1 < s.size() ? s[k + 1].dts - s[k].dts : duration;
                const std::int64_t offset = s[k].pts - s[k].dts;
                const auto startHere = [&] {
                    started = true;
                    std::int64_t time = counter;
                    for (std::size_t i = 1; i <= before; ++i) times[k - i] = time -= s[k - i + 1].dts - s[k - i].dts;
                };
                if (s[k].pts < start || s[k].pts >= end) {
                    if (!sound) return false;
                    if (s[k].pts < start && s[k].pts + frameDuration > start) {
                        track.skipSamples += start - s[k].pts;
                        counter -= start - s[k].pts;
                        if (!started) startHere();
                    } else {
                        s[k].discard = true;
                        if (!started) {
                            ++before;
                            track.skipSamples += frameDuration;
                        }
                    }
                } else if (!started) {
                    startHere();
                }
                if (!s[k].discard) least = std::min(least, counter + offset);
                times[k] = counter;
                if (started) counter += frameDuration;
                // FFmpeg stops at the first key frame past the edit's end (with composition
                // offsets, a picture track's second one): samples after it are left out.
                if (s[k].pts + frameDuration >= end && (s[k].key || sound)) {
                    if (offsets && !sound && !keyAfterEnd) {
                        keyAfterEnd = true;
                        continue;
                    }
                    if (k + 1 < s.size() && !sound) return false;
                    kept = k + 1;
                    break;
                }
            }
            if (!started) return false;
        }
        if (!media) return s.empty();
        s.resize(kept);
        const std::int64_t shift = track.kind == Mp4TrackKind::video && least != std::numeric_limits<std::int64_t>::max() &&
                                           least - emptyTime > 0
                                       ? least - emptyTime
                                       : 0;
        for (std::size_t k = 0; k < s.size(); ++k) {
            const std::int64_t offset = s[k].pts - s[k].dts;
            s[k].dts = times[k] - shift;
            s[k].pts = s[k].dts + offset;
        }
        return true;
    }

    KitBoxBytes& bytes_;
    Mp4Movie movie_;
    std::vector<TrackBoxes> boxes_;
    Mp4Refusal refusal_ = Mp4Refusal::none;
    bool trackOpen_ = false;
    int moovs_ = 0;
    std::int64_t movieScale_ = 0;
    std::uint32_t dataEntries_ = 0;
    bool statedPriming_ = false;   // a custom metadata box, which may state a sound's priming
};

}  // namespace

const char* mp4RefusalName(Mp4Refusal refusal) {
    switch (refusal) {
    case Mp4Refusal::none: return "served";
    case Mp4Refusal::noMovie: return "no movie header";
    case Mp4Refusal::damaged: return "damaged";
    case Mp4Refusal::fragmented: return "fragmented";
    case Mp4Refusal::compressedHeader: return "compressed movie header";
    case Mp4Refusal::encrypted: return "encrypted";
    case Mp4Refusal::externalData: return "data in another file";
    case Mp4Refusal::chapters: return "chapter track";
    case Mp4Refusal::tooLarge: return "too many samples for the file";
    case Mp4Refusal::codec: return "codec not served";
    case Mp4Refusal::severalDescriptions: return "several sample descriptions";
    case Mp4Refusal::editList: return "edit list drops or marks samples";
    case Mp4Refusal::samplesOutsideFile: return "samples outside the file";
    case Mp4Refusal::statedPriming: return "priming stated in metadata";
    }
    return "?";
}

Mp4Movie readMp4Samples(const KitMovieReadAt& readAt, std::int64_t fileSize) {
    if (fileSize < 0) return {Mp4Refusal::noMovie, {}};
    KitBoxBytes bytes(readAt, fileSize);
    return Reader(bytes).read();
}
