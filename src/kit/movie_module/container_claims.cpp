#include "kit/movie_module/container_claims.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>
#include <vector>

namespace {

constexpr std::uint32_t tag(const char (&name)[5]) {
    return std::uint32_t{static_cast<std::uint8_t>(name[0])} << 24 | std::uint32_t{static_cast<std::uint8_t>(name[1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(name[2])} << 8 | std::uint32_t{static_cast<std::uint8_t>(name[3])};
}

// What FFmpeg's reader keeps per index entry: the entry (24 bytes) and, in fragments, its
// composition offset (8).
constexpr double kBytesPerIndexEntry = 32;
// A fragment's record (32 bytes and the allocation's overhead) and one record per track in it.
constexpr double kBytesPerFragment = 48;
constexpr double kBytesPerFragmentTrack = 72;
// FFmpeg's sound tracks of fixed-size samples (PCM and the like) are indexed by chunk, one entry
// for up to 1024 samples, or one per frame of 160 samples and more.
constexpr std::uint64_t kLeastSamplesPerChunkEntry = 160;
// FFmpeg stops at eleven levels of boxes.
constexpr int kMaxDepth = 12;

// The file through a window, so that the walk's many small reads cost few calls.
class Bytes {
public:
    Bytes(const KitMovieReadAt& readAt, std::int64_t size) : readAt_(readAt), size_(size) {}
    std::int64_t size() const { return size_; }

    // The bytes at [at, at + n), n at most the window; false where they run past the file.
    const std::uint8_t* at(std::int64_t at, std::size_t n) {
        if (at < 0 || n > window_.size() || at > size_ - static_cast<std::int64_t>(n)) return nullptr;
        if (at < start_ || at + static_cast<std::int64_t>(n) > start_ + static_cast<std::int64_t>(filled_)) {
            start_ = at;
            filled_ = readAt_(at, window_.data(), static_cast<std::size_t>(std::min<std::int64_t>(window_.size(), size_ - at)));
            if (filled_ < n) return nullptr;
        }
        return window_.data() + (at - start_);
    }
    bool u8(std::int64_t at, std::uint32_t& value) {
        const std::uint8_t* p = this->at(at, 1);
        if (p) value = p[0];
        return p != nullptr;
    }
    bool u16(std::int64_t at, std::uint32_t& value) {
        const std::uint8_t* p = this->at(at, 2);
        if (p) value = std::uint32_t{p[0]} << 8 | p[1];
        return p != nullptr;
    }
    bool u32(std::int64_t at, std::uint32_t& value) {
        const std::uint8_t* p = this->at(at, 4);
        if (p) value = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
        return p != nullptr;
    }
    bool u64(std::int64_t at, std::uint64_t& value) {
        std::uint32_t high = 0, low = 0;
        if (!u32(at, high) || !u32(at + 4, low)) return false;
        value = std::uint64_t{high} << 32 | low;
        return true;
    }

private:
    const KitMovieReadAt& readAt_;
    std::int64_t size_;
    std::vector<std::uint8_t> window_ = std::vector<std::uint8_t>(64 * 1024);
    std::int64_t start_ = 0;
    std::size_t filled_ = 0;
};

struct StscRun {
    std::uint32_t firstChunk;
    std::uint32_t samplesPerChunk;
};

// One track as FFmpeg's reader will index it. Later boxes of a kind replace earlier ones, as
// there, except the chunk tables, where the first is kept.
struct Track {
    std::uint64_t samples = 0;    // the sample size table's count
    std::uint64_t chunks = 0;     // the chunk offset table's count
    std::vector<StscRun> runs;    // samples per chunk
    bool runsRead = false;
    bool chunksRead = false;
    bool sound = false;
    std::uint32_t timeEntries = 0;
    std::uint32_t firstDuration = 0;
    std::uint64_t edits = 0;      // edit list entries after the leading empty ones
    std::uint64_t offsetSamples = 0;   // composition offsets' sample counts, added up
    std::uint64_t syncSamples = 0;     // samples of the 'sync' sample groups
    bool syncGroups = false;
    bool offsets = false;              // a composition offset table

    // The samples the chunk table and the samples-per-chunk runs make, walked as FFmpeg walks
    // them; byChunk counts the index entries a chunk of fixed-size sound samples makes instead.
    double chunkSamples(bool byChunk) const {
        double total = 0;
        std::size_t run = 0;
        if (runs.empty()) return 0;
        for (std::uint64_t chunk = 0; chunk < chunks; ++chunk) {
            while (run + 1 < runs.size() && chunk + 1 == runs[run + 1].firstChunk) ++run;
            const std::uint64_t count = runs[run].samplesPerChunk;
            total += byChunk ? static_cast<double>((count + kLeastSamplesPerChunkEntry - 1) / kLeastSamplesPerChunkEntry)
                             : static_cast<double>(count);
        }
        return total;
    }
    // The bytes FFmpeg's index of the track takes at its peak: the entries the chunks make (no
    // more than the samples counted), the composition offsets expanded to every sample counted,
    // and both once more for each edit, which adds what it shows anew.
    double indexBytes() const {
        // Sound with one time entry of one unit per sample is read by chunks.
        const bool byChunk = sound && timeEntries == 1 && firstDuration == 1;
        const double counted = static_cast<double>(samples);
        const double entries = byChunk ? chunkSamples(true) : std::min(counted, chunkSamples(false));
        double bytes = (1 + static_cast<double>(edits)) * (entries * kBytesPerIndexEntry + (offsets ? counted * 8 : 0));
        // With sample groups of sync points, the composition offsets and the group members are
        // unrolled to one 4-byte value per sample.
        if (syncGroups) bytes += (static_cast<double>(offsetSamples) + static_cast<double>(syncSamples)) * 4;
        return bytes;
    }
};

class Walk {
public:
    explicit Walk(Bytes& bytes) : bytes_(bytes) {}

    bool fits() {
        if (!boxes(0, bytes_.size(), 0)) return false;
        double total = 0;
        for (const Track& track : tracks_) total += track.indexBytes();
        total += fragmentSamples_ * kBytesPerIndexEntry;
        total += fragments_ * (kBytesPerFragment + kBytesPerFragmentTrack * static_cast<double>(tracks_.size()));
        return total <= static_cast<double>(kMovieIndexBudgetBase) + static_cast<double>(bytes_.size()) / 2;
    }

private:
    // The boxes in [from, to), each clamped to it, as FFmpeg's reader takes them.
    bool boxes(std::int64_t from, std::int64_t to, int depth) {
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
            if (!box(type, at + header, end, depth)) return false;
            at = end;
        }
        return true;
    }

    bool box(std::uint32_t type, std::int64_t from, std::int64_t to, int depth) {
        switch (type) {
        case tag("trak"):
            tracks_.emplace_back();
            return boxes(from, to, depth + 1);
        case tag("moof"):
            ++fragments_;
            return boxes(from, to, depth + 1);
        case tag("moov"): case tag("hoov"): case tag("mdia"): case tag("minf"): case tag("stbl"):
        case tag("dinf"): case tag("edts"): case tag("mvex"): case tag("traf"): case tag("tref"):
        case tag("udta"): case tag("ilst"): case tag("sinf"): case tag("schi"): case tag("mfra"):
            return boxes(from, to, depth + 1);
        case tag("free"): {
            // A movie header hidden in a free box is read as one.
            std::uint32_t inner = 0;
            if (bytes_.u32(from + 4, inner) && (inner == tag("mvhd") || inner == tag("cmov"))) return boxes(from, to, depth + 1);
            return true;
        }
        case tag("stsd"): case tag("meta"): case tag("wave"):
            // Their boxes start after fields whose length depends on the codec, the version or a
            // search, so every place one could start is looked at.
            return scan(from, to);
        default:
            return leaf(type, from, to);
        }
    }

    bool scan(std::int64_t from, std::int64_t to) {
        for (std::int64_t at = from; to - at >= 8; ++at) {
            std::uint32_t size = 0, type = 0;
            if (!bytes_.u32(at, size) || !bytes_.u32(at + 4, type)) return true;
            if (type == tag("trak")) tracks_.emplace_back();
            if (size < 8) continue;
            const std::int64_t end = size > static_cast<std::uint64_t>(to - at) ? to : at + size;
            if (!leaf(type, at + 8, end)) return false;
        }
        return true;
    }

    Track& track() {
        if (tracks_.empty()) tracks_.emplace_back();
        return tracks_.back();
    }

    // Whether count entries of entrySize bytes fit in [from, to).
    static bool holds(std::int64_t from, std::int64_t to, std::uint64_t count, std::uint64_t entrySize) {
        return to >= from && count <= static_cast<std::uint64_t>(to - from) / entrySize;
    }

    bool leaf(std::uint32_t type, std::int64_t from, std::int64_t to) {
        std::uint32_t version = 0, flags = 0, count = 0, value = 0;
        // Full boxes start with a version byte and 24 bits of flags.
        if (!bytes_.u8(from, version) || !bytes_.u32(from, flags)) return true;
        flags &= 0xFFFFFF;
        switch (type) {
        case tag("cmov"): case tag("senc"): case tag("saiz"): case tag("saio"): case tag("pssh"):
            // A compressed movie header would hide its tables from this walk, and the kit holds no
            // key for an encrypted movie.
            return false;
        case tag("hdlr"):
            if (bytes_.u32(from + 8, value)) {
                if (value == tag("soun")) track().sound = true;
                if (value == tag("vide")) track().sound = false;
            }
            return true;
        case tag("stco"): case tag("co64"):
            if (!bytes_.u32(from + 4, count)) return true;
            if (!holds(from + 8, to, count, type == tag("co64") ? 8 : 4)) return false;
            if (!track().chunksRead && count) {
                track().chunks = count;
                track().chunksRead = true;
            }
            return true;
        case tag("stsc"): {
            if (!bytes_.u32(from + 4, count)) return true;
            if (!holds(from + 8, to, count, 12)) return false;
            Track& t = track();
            if (t.runsRead || !count) return true;
            t.runsRead = true;
            t.runs.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                StscRun run{};
                if (!bytes_.u32(from + 8 + i * 12LL, run.firstChunk) || !bytes_.u32(from + 12 + i * 12LL, run.samplesPerChunk)) break;
                t.runs.push_back(run);
            }
            return true;
        }
        case tag("stss"): case tag("stps"):
            return !bytes_.u32(from + 4, count) || holds(from + 8, to, count, 4);
        case tag("stts"):
            if (!bytes_.u32(from + 4, count)) return true;
            if (!holds(from + 8, to, count, 8)) return false;
            track().timeEntries = count;
            track().firstDuration = count && bytes_.u32(from + 12, value) ? value : 0;
            return true;
        case tag("ctts"): {
            if (!bytes_.u32(from + 4, count)) return true;
            if (!holds(from + 8, to, count, 8)) return false;
            Track& t = track();
            t.offsets = t.offsets || count > 0;
            t.offsetSamples = 0;
            for (std::uint32_t i = 0; i < count && bytes_.u32(from + 8 + i * 8LL, value); ++i) t.offsetSamples += value;
            return true;
        }
        case tag("stsz"): {
            std::uint32_t sampleSize = 0;
            if (!bytes_.u32(from + 4, sampleSize) || !bytes_.u32(from + 8, count)) return true;
            if (sampleSize == 0 && !holds(from + 12, to, count, 4)) return false;
            track().samples = count;
            return true;
        }
        case tag("stz2"): {
            std::uint32_t fieldBits = 0;
            if (!bytes_.u8(from + 7, fieldBits) || !bytes_.u32(from + 8, count)) return true;
            if (to - from < 12 || (std::uint64_t{count} * fieldBits + 7) / 8 > static_cast<std::uint64_t>(to - from - 12))
                return false;
            track().samples = count;
            return true;
        }
        case tag("sbgp"): {
            std::uint32_t grouping = 0;
            const std::int64_t countAt = from + (version == 1 ? 12 : 8);
            if (!bytes_.u32(from + 4, grouping) || !bytes_.u32(countAt, count)) return true;
            if (!holds(countAt + 4, to, count, 8)) return false;
            if (grouping == tag("sync")) {
                Track& t = track();
                t.syncGroups = true;
                t.syncSamples = 0;
                for (std::uint32_t i = 0; i < count && bytes_.u32(countAt + 4 + i * 8LL, value); ++i) t.syncSamples += value;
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
            if (!bytes_.u32(from + 4, count)) return true;
            // FFmpeg reads no more entries than the box holds.
            const std::uint64_t entrySize = version == 1 ? 20 : 12;
            const std::uint64_t held = to - from >= 8 ? static_cast<std::uint64_t>(to - from - 8) / entrySize : 0;
            std::uint64_t edits = std::min<std::uint64_t>(count, held), leadingEmpty = 0;
            for (; leadingEmpty < edits; ++leadingEmpty) {
                std::uint64_t mediaTime = 0;
                const std::int64_t at = from + 8 + static_cast<std::int64_t>(leadingEmpty * entrySize) + (version == 1 ? 8 : 4);
                if (version == 1 ? !bytes_.u64(at, mediaTime) : !bytes_.u32(at, value)) break;
                const bool empty = version == 1 ? mediaTime == ~std::uint64_t{0} : value == 0xFFFFFFFFu;
                if (!empty) break;
            }
            track().edits = edits - leadingEmpty;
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
    std::vector<Track> tracks_;
    double fragmentSamples_ = 0;
    double fragments_ = 0;
};

}  // namespace

bool mp4ClaimsFit(const KitMovieReadAt& readAt, std::int64_t fileSize) {
    if (fileSize < 0) return false;
    Bytes bytes(readAt, fileSize);
    return Walk(bytes).fits();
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
        if (pid != 0 || !(control & 1)) continue;
        std::size_t pos = 4 + ((control & 2) ? 1u + packet[4] : 0u), end = 188;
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
    return true;
}
