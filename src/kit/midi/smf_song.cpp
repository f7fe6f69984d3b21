#include "kit/midi/smf_song.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int kSongDrumChannel = 9;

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

// A kept event: a channel message or a tempo change, as it is written to the rebuilt track.
struct Event {
    std::int64_t tick = 0;
    std::uint8_t size = 0;
    std::array<std::uint8_t, 6> bytes{};
    bool isTempo() const { return bytes[0] == 0xFF; }
};

int dataByteCount(std::uint8_t status) {
    const int type = status & 0xF0;
    return type == 0xC0 || type == 0xD0 ? 1 : 2;
}

// Reads one track's events into `events` and returns the tick it ends at. A track damaged
// partway (a cut, a data byte with its top bit set, a status byte that has no place in a file)
// keeps what came before the damage. Running status is kept across meta and system exclusive
// events, as files in the wild rely on it.
std::int64_t readTrack(Reader in, bool keepTempo, std::vector<Event>& events) {
    std::int64_t tick = 0;
    std::uint8_t running = 0;
    while (!in.atEnd() && in.ok()) {
        const std::int64_t next = tick + in.vlq();
        if (!in.ok() || next > kSmfMaxTick) break;
        std::uint8_t status = in.peek();
        if (status & 0x80) {
            in.u8();
        } else if (running) {
            status = running;
        } else {
            break;
        }
        if (status == 0xFF) {
            const std::uint8_t type = in.u8();
            const std::uint32_t length = in.vlq();
            if (!in.ok() || length > in.left()) break;
            tick = next;
            const std::uint8_t* p = in.here();
            if (type == 0x51 && length == 3 && keepTempo && (p[0] | p[1] | p[2]) != 0)
                events.push_back({tick, 6, {0xFF, 0x51, 0x03, p[0], p[1], p[2]}});
            in.skip(length);
            if (type == 0x2F) break;
        } else if (status == 0xF0 || status == 0xF7) {
            const std::uint32_t length = in.vlq();
            if (!in.ok() || length > in.left()) break;
            tick = next;
            in.skip(length);
        } else if (status < 0xF0) {
            Event event{next, static_cast<std::uint8_t>(1 + dataByteCount(status)), {status}};
            bool damaged = false;
            for (int i = 1; i < event.size; ++i) {
                event.bytes[static_cast<std::size_t>(i)] = in.u8();
                damaged = damaged || (event.bytes[static_cast<std::size_t>(i)] & 0x80) != 0;
            }
            if (!in.ok() || damaged) break;
            running = status;
            tick = next;
            events.push_back(event);
        } else {
            break;  // system common and real-time messages have no place in a file
        }
    }
    return tick;
}

// The programs the events select; `needsReset` marks the channels that sound a note before
// their first program change, which play what a reset leaves there.
std::vector<SmfProgram> programsOf(const std::vector<Event>& events, std::array<bool, 16>& needsReset) {
    std::array<int, 16> bank{};
    std::array<bool, 16> changed{};
    std::vector<SmfProgram> programs;
    for (const Event& e : events) {
        if (e.isTempo()) continue;
        const int channel = e.bytes[0] & 0x0F;
        const int type = e.bytes[0] & 0xF0;
        const bool drums = channel == kSongDrumChannel;
        if (type == 0xB0 && e.bytes[1] == 0) {
            bank[static_cast<std::size_t>(channel)] = e.bytes[2];
        } else if (type == 0xC0) {
            changed[static_cast<std::size_t>(channel)] = true;
            programs.push_back({drums, drums ? 0 : bank[static_cast<std::size_t>(channel)], e.bytes[1]});
        } else if (type == 0x90 && e.bytes[2] > 0 && !changed[static_cast<std::size_t>(channel)] &&
                   !needsReset[static_cast<std::size_t>(channel)]) {
            needsReset[static_cast<std::size_t>(channel)] = true;
            programs.push_back({drums, 0, 0});
        }
    }
    std::sort(programs.begin(), programs.end());
    programs.erase(std::unique(programs.begin(), programs.end()), programs.end());
    return programs;
}

void putVlq(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t bytes[4];
    int n = 0;
    do {
        bytes[n++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0 && n < 4);
    while (n-- > 0) out.push_back(static_cast<std::uint8_t>(bytes[n] | (n > 0 ? 0x80 : 0)));
}

void putBe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (i * 8)));
}

void putControl(std::vector<std::uint8_t>& track, int channel, int controller, int value) {
    track.insert(track.end(), {0x00, static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(controller),
                               static_cast<std::uint8_t>(value)});
}

// What a reset of the synthesizer leaves on a channel, as channel messages: notes released,
// pedals up, controllers at their defaults (reset-all-controllers leaves volume, pan, the
// banks, the sound and effect controllers alone, so they are set one by one), pitch-bend range
// 2 semitones, and program 0 where the song plays notes before choosing a program.
void putChannelReset(std::vector<std::uint8_t>& track, int channel, bool program0) {
    const auto cc = [&](int controller, int value) { putControl(track, channel, controller, value); };
    cc(123, 0);
    cc(121, 0);
    for (int pedal = 64; pedal <= 69; ++pedal) cc(pedal, 0);
    for (const auto& [controller, value] : {std::pair{0, 0}, {32, 0}, {7, 100}, {8, 64}, {10, 64}, {39, 0}, {40, 0}, {42, 0}})
        cc(controller, value);
    for (int controller = 70; controller <= 79; ++controller) cc(controller, 64);
    for (int controller = 91; controller <= 95; ++controller) cc(controller, 0);
    // Registered parameter 0 (pitch-bend range) := 2 semitones, then no parameter selected, so
    // that the data-entry controller can go back to 0 without changing anything.
    for (const auto& [controller, value] : {std::pair{101, 0}, {100, 0}, {6, 2}, {38, 0}, {101, 127}, {100, 127}, {6, 0}})
        cc(controller, value);
    track.insert(track.end(), {0x00, static_cast<std::uint8_t>(0xD0 | channel), 0x00});
    if (program0) track.insert(track.end(), {0x00, static_cast<std::uint8_t>(0xC0 | channel), 0x00});
}

// Format 0 with the channel resets at tick 0. SMPTE time becomes ticks per quarter note at one
// quarter note a second, which the player understands.
std::vector<std::uint8_t> writePlayable(const SmfTempoMap& map, std::uint32_t division, const std::vector<Event>& events,
                                        const std::array<bool, 16>& needsReset) {
    std::vector<std::uint8_t> track;
    // Omni on and poly on, received on channel 1, the one that rules all 16: a song that made
    // them monophonic does not leave them so for its next pass.
    putControl(track, 0, 125, 0);
    putControl(track, 0, 127, 0);
    for (int channel = 0; channel < 16; ++channel) putChannelReset(track, channel, needsReset[static_cast<std::size_t>(channel)]);
    if (map.smpteTicksPerSecond > 0) {
        division = static_cast<std::uint32_t>(map.smpteTicksPerSecond);
        track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40});  // 1,000,000 us
    }
    std::int64_t last = 0;
    for (const Event& e : events) {
        putVlq(track, static_cast<std::uint32_t>(e.tick - last));
        track.insert(track.end(), e.bytes.begin(), e.bytes.begin() + e.size);
        last = e.tick;
    }
    putVlq(track, static_cast<std::uint32_t>(map.lastTick - last));
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd'};
    putBe(out, 6, 4);
    putBe(out, 0, 2);
    putBe(out, 1, 2);
    putBe(out, division, 2);
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    putBe(out, static_cast<std::uint32_t>(track.size()), 4);
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

}  // namespace

std::optional<SmfSong> readSmfSong(std::span<const std::uint8_t> bytes) {
    Reader in(bytes.data(), bytes.size());
    if (!in.tag("MThd")) return std::nullopt;
    const std::uint32_t headerLength = in.be(4);
    if (!in.ok() || headerLength < 6 || headerLength > in.left()) return std::nullopt;
    SmfSong song;
    SmfTempoMap& map = song.map;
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
    std::vector<Event> events;
    // Chunks the file does not announce are not looked at; unknown chunk types are skipped.
    while (map.trackCount < declaredTracks && in.left() >= 8 && in.ok()) {
        const bool isTrack = in.tag("MTrk");
        if (!isTrack) in.skip(4);
        const std::uint32_t length = in.be(4);
        const std::size_t take = std::min<std::size_t>(length, in.left());
        if (isTrack) {
            // SMPTE time ignores tempo changes.
            map.lastTick = std::max(map.lastTick, readTrack(Reader(in.here(), take), map.smpteTicksPerSecond == 0, events));
            ++map.trackCount;
        }
        in.skip(take);
    }
    if (map.trackCount == 0) return std::nullopt;
    // The tracks were read one after the other, so at equal ticks the earlier track comes first.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });

    for (const Event& e : events)
        if (e.isTempo()) map.changes.push_back({e.tick, (e.bytes[3] << 16) | (e.bytes[4] << 8) | e.bytes[5]});
    if (map.changes.empty() || map.changes.front().tick != 0) map.changes.insert(map.changes.begin(), SmfTempoChange{0, 500000});

    std::array<bool, 16> needsReset{};
    song.programs = programsOf(events, needsReset);
    song.playable = writePlayable(map, division, events, needsReset);
    return song;
}
