#include "kit/midi/smf_tempo_map.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ >= size_; }
    std::size_t left() const { return size_ - pos_; }
    std::uint8_t peek() { return pos_ < size_ ? data_[pos_] : (ok_ = false, 0); }
    std::uint8_t u8() {
        if (pos_ >= size_) {
            ok_ = false;
            return 0;
        }
        return data_[pos_++];
    }
    std::uint32_t be(int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | u8();
        return v;
    }
    // A variable-length quantity: at most four bytes of seven bits.
    std::uint32_t vlq() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = u8();
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) return v;
        }
        ok_ = false;
        return 0;
    }
    void skip(std::size_t n) {
        if (n > left()) {
            ok_ = false;
            pos_ = size_;
        } else {
            pos_ += n;
        }
    }
    bool tag(const char* four) {
        if (left() < 4 || std::memcmp(data_ + pos_, four, 4) != 0) return false;
        pos_ += 4;
        return true;
    }
    const std::uint8_t* here() const { return data_ + pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Reads one track's events; adds its tempo changes and returns the tick it ends at. A track
// damaged partway keeps what came before the damage.
std::int64_t readTrack(Reader in, std::vector<SmfTempoChange>& changes) {
    std::int64_t tick = 0;
    std::uint8_t running = 0;
    while (!in.atEnd() && in.ok()) {
        const std::int64_t next = tick + in.vlq();
        if (!in.ok()) break;
        std::uint8_t status = in.peek();
        if (status & 0x80) {
            in.u8();
        } else if (running) {
            status = running;
        } else {
            break;
        }
        tick = next;
        if (status == 0xFF) {
            const std::uint8_t type = in.u8();
            const std::uint32_t length = in.vlq();
            if (!in.ok() || length > in.left()) break;
            if (type == 0x51 && length == 3) {
                const std::uint8_t* p = in.here();
                const std::int32_t micros = (p[0] << 16) | (p[1] << 8) | p[2];
                if (micros > 0) changes.push_back({tick, micros});
            }
            in.skip(length);
            if (type == 0x2F) break;
        } else if (status == 0xF0 || status == 0xF7) {
            in.skip(in.vlq());
        } else if (status >= 0x80 && status < 0xF0) {
            running = status;
            const int type = status & 0xF0;
            in.skip(type == 0xC0 || type == 0xD0 ? 1 : 2);
        } else {
            break;  // system common messages have no place in a file
        }
    }
    return tick;
}

}  // namespace

std::optional<SmfTempoMap> readSmfTempoMap(std::span<const std::uint8_t> bytes) {
    Reader in(bytes.data(), bytes.size());
    if (!in.tag("MThd")) return std::nullopt;
    const std::uint32_t headerLength = in.be(4);
    if (!in.ok() || headerLength < 6 || headerLength > in.left()) return std::nullopt;
    SmfTempoMap map;
    map.format = static_cast<int>(in.be(2));
    const int declaredTracks = static_cast<int>(in.be(2));
    const std::uint32_t division = in.be(2);
    in.skip(headerLength - 6);
    if (division & 0x8000) {
        const int framesPerSecond = 256 - static_cast<int>(division >> 8);
        const int ticksPerFrame = static_cast<int>(division & 0xFF);
        if (framesPerSecond <= 0 || ticksPerFrame <= 0) return std::nullopt;
        map.smpteTicksPerSecond = static_cast<double>(framesPerSecond) * ticksPerFrame;
    } else {
        if (division == 0) return std::nullopt;
        map.ticksPerQuarter = static_cast<int>(division);
    }
    std::vector<SmfTempoChange> changes;
    // Chunks the file does not announce are not looked at; unknown chunk types are skipped.
    while (map.trackCount < declaredTracks && in.left() >= 8 && in.ok()) {
        const bool isTrack = in.tag("MTrk");
        if (!isTrack) in.skip(4);
        const std::uint32_t length = in.be(4);
        const std::size_t take = std::min<std::size_t>(length, in.left());
        if (isTrack) {
            map.lastTick = std::max(map.lastTick, readTrack(Reader(in.here(), take), changes));
            ++map.trackCount;
        }
        in.skip(take);
    }
    if (map.trackCount == 0) return std::nullopt;
    std::stable_sort(changes.begin(), changes.end(), [](auto& a, auto& b) { return a.tick < b.tick; });
    if (changes.empty() || changes.front().tick != 0) map.changes.push_back({0, 500000});
    map.changes.insert(map.changes.end(), changes.begin(), changes.end());
    return map;
}

double SmfTempoMap::ticksToMs(std::int64_t tick) const {
    if (smpteTicksPerSecond > 0) return tick * 1000.0 / smpteTicksPerSecond;
    double ms = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const std::int64_t from = changes[i].tick;
        if (tick <= from) break;
        const std::int64_t to = i + 1 < changes.size() ? std::min(tick, changes[i + 1].tick) : tick;
        ms += static_cast<double>(to - from) * changes[i].microsPerQuarter / ticksPerQuarter / 1000.0;
    }
    return ms;
}

std::int64_t SmfTempoMap::msToTicks(double ms) const {
    if (ms <= 0) return 0;
    if (smpteTicksPerSecond > 0) return static_cast<std::int64_t>(ms * smpteTicksPerSecond / 1000.0);
    double at = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const double msPerTick = changes[i].microsPerQuarter / 1000.0 / ticksPerQuarter;
        const bool last = i + 1 == changes.size();
        const double span = last ? 0 : (changes[i + 1].tick - changes[i].tick) * msPerTick;
        if (last || ms < at + span) return changes[i].tick + static_cast<std::int64_t>((ms - at) / msPerTick);
        at += span;
    }
    return 0;
}

std::int32_t SmfTempoMap::lengthMs() const {
    return static_cast<std::int32_t>(std::min<double>(INT32_MAX, ticksToMs(lastTick)));
}
