/*
 * Builds sound and MIDI files entirely in memory. Samples made by rampSound or sineSound go
 * through libsndfile, libvorbisenc or libFLAC, and the encoded bytes collect in a vector that is
 * returned once the encoder has finished. muxOgg works on such finished files, cutting them into
 * pages and joining the pages in a new order. writeMidi uses no library: it gathers a song's
 * events, sorts them and writes the bytes with putVlq and putBe.
 */
#include "support/sound_writer.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <sndfile.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <tuple>

namespace support {

namespace {

// The file that libsndfile sees through the five callbacks below. pos may lie past the end after a
// seek; a later write then fills the gap with zeros.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    sf_count_t pos = 0;
};

sf_count_t memLength(void* u) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(u)->bytes.size()); }
sf_count_t memSeek(sf_count_t offset, int whence, void* u) {
    auto& f = *static_cast<MemoryFile*>(u);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f.pos : memLength(u);
    // A target before the start is clamped to 0, while one beyond the end is kept as it is.
    f.pos = std::max<sf_count_t>(0, base + offset);
    return f.pos;
}
sf_count_t memRead(void* out, sf_count_t n, void* u) {
    auto& f = *static_cast<MemoryFile*>(u);
    // With pos past the end the difference is negative and clamps to 0, so the read reports end of
    // file and copies nothing.
    const sf_count_t take = std::clamp<sf_count_t>(memLength(u) - f.pos, 0, n);
    if (take > 0) std::memcpy(out, f.bytes.data() + f.pos, static_cast<std::size_t>(take));
    f.pos += take;
    return take;
}
sf_count_t memWrite(const void* in, sf_count_t n, void* u) {
    auto& f = *static_cast<MemoryFile*>(u);
    // The vector only grows, never shrinks, so rewriting a header at the start leaves the samples
    // behind it in place.
    if (f.bytes.size() < static_cast<std::size_t>(f.pos + n)) f.bytes.resize(static_cast<std::size_t>(f.pos + n));
    std::memcpy(f.bytes.data() + f.pos, in, static_cast<std::size_t>(n));
    f.pos += n;
    return n;
}
sf_count_t memTell(void* u) { return static_cast<MemoryFile*>(u)->pos; }

// Writes a MIDI variable-length number: seven bits per byte, highest group first, with the top bit
// set on all but the last byte. 480 splits into 0x60 and 3 and comes out as 0x83 0x60. Zero still
// gives one byte, because the loop body runs before its test.
void putVlq(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // Five groups of seven bits hold any 32-bit value.
    std::uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = value & 0x7F;
        value >>= 7;
    } while (value);
    while (n-- > 0) out.push_back(static_cast<std::uint8_t>(bytes[n] | (n > 0 ? 0x80 : 0)));
}

// Writes the low bytes of value, highest first, and drops what lies above them: 480 in two bytes
// is 0x01 0xE0.
void putBe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

// Values run from -0.5 to 0.4995. Frame 1 of channel 1 is (7 + 3) / 2000 - 0.5 = -0.495. As 7 and
// 2000 share no factor, a channel repeats a value only after 2000 frames.
SoundSamples rampSound(int channels, int rate, std::int64_t frames) {
    SoundSamples s{channels, rate, {}};
    s.samples.resize(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s.samples[static_cast<std::size_t>(i * channels + c)] = static_cast<float>((i * 7 + c * 3) % 2000) / 2000.0f - 0.5f;
    return s;
}

// Every channel gets the same wave, starting at phase 0. The phase is computed from the frame
// number each time, so no rounding error builds up over a long sound.
SoundSamples sineSound(int channels, int rate, std::int64_t frames, double hz, double amplitude) {
    SoundSamples s{channels, rate, {}};
    s.samples.resize(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s.samples[static_cast<std::size_t>(i * channels + c)] =
                static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return s;
}

std::vector<std::uint8_t> writeSndfile(const SoundSamples& sound, int format) {
    MemoryFile file;
    SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
    SF_INFO info{};
    info.channels = sound.channels;
    info.samplerate = sound.rate;
    info.format = format;
    // The library keeps using the callbacks and the MemoryFile until sf_close, so both must live
    // at least that long.
    SNDFILE* out = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (!out) return {};
    sf_writef_float(out, sound.samples.data(), sound.frames());
    // Closing completes the file, including header sizes known only at the end, so the bytes may
    // be taken only after it.
    sf_close(out);
    return file.bytes;
}

std::vector<std::uint8_t> writeWav16(const SoundSamples& sound) { return writeSndfile(sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16); }

// Encodes in the order libvorbis needs: settings, comments, analysis state, three header packets,
// then the audio in chunks until the end of the stream is signalled. Samples become blocks, blocks
// become packets, and packets are collected into Ogg pages that putPage appends to the output.
std::vector<std::uint8_t> writeVorbis(const SoundSamples& sound, const std::vector<std::pair<std::string, std::string>>& comments,
                                      float quality, int serial) {
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, sound.channels, sound.rate, quality);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    for (const auto& [key, value] : comments) vorbis_comment_add_tag(&comment, key.c_str(), value.c_str());
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);
    std::vector<std::uint8_t> out;
    ogg_page page;
    // The page only points into the stream's own memory, so its bytes are copied out before the
    // next call on the stream.
    const auto putPage = [&] {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header, commentPacket, codebook;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebook);
    // The header packets go in as identification, comments, codebooks. The flush after them ends
    // their last page early, because Vorbis audio has to begin on a fresh page.
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebook);
    while (ogg_stream_flush(&stream, &page)) putPage();
    const std::int64_t frames = sound.frames();
    std::int64_t at = 0;
    bool ended = false;
    while (!ended) {
        // 10000 frames go in as 4096, 4096 and 1808; the next round has a chunk of 0.
        const long chunk = static_cast<long>(std::min<std::int64_t>(4096, frames - at));
        if (chunk > 0) {
            // The encoder wants one array per channel, so the interleaved samples are taken apart
            // here.
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(chunk));
            for (long i = 0; i < chunk; ++i)
                for (int c = 0; c < sound.channels; ++c)
                    buffer[c][i] = sound.samples[static_cast<std::size_t>((at + i) * sound.channels + c)];
            vorbis_analysis_wrote(&dsp, static_cast<int>(chunk));
            at += chunk;
        } else {
            // Writing zero samples tells the encoder that the sound is over, which lets it release
            // its last blocks and mark the final packet.
            vorbis_analysis_wrote(&dsp, 0);
        }
        // Everything ready is drained before more samples go in. One chunk may yield no block or
        // several, since the encoder holds samples back for overlapping blocks.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) {
                    putPage();
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
        // Once the end has been signalled no more input follows, so if no page carried the end
        // mark, the remaining pages are flushed and the loop stops here.
        if (chunk <= 0 && !ended) {
            while (ogg_stream_flush(&stream, &page)) putPage();
            ended = true;
        }
    }
    // The states are cleared in reverse order of setup: the block refers to the analysis state,
    // and that refers to info, which therefore goes last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

namespace {

// Called by the encoder for each piece of output; user is the vector given at initialization.
FLAC__StreamEncoderWriteStatus appendFlac(const FLAC__StreamEncoder*, const FLAC__byte bytes[], std::size_t n, std::uint32_t, std::uint32_t,
                                          void* user) {
    auto& out = *static_cast<std::vector<std::uint8_t>*>(user);
    out.insert(out.end(), bytes, bytes + n);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

}  // namespace

std::vector<std::uint8_t> writeOggFlac(const SoundSamples& sound, const std::vector<std::pair<std::string, std::string>>& comments) {
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, static_cast<std::uint32_t>(sound.channels));
    FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
    FLAC__stream_encoder_set_sample_rate(encoder, static_cast<std::uint32_t>(sound.rate));
    // No seek callback is given below, so the encoder can't return to its header. The length has
    // to be known beforehand for the header to carry it.
    FLAC__stream_encoder_set_total_samples_estimate(encoder, static_cast<FLAC__uint64>(sound.frames()));
    FLAC__stream_encoder_set_ogg_serial_number(encoder, 1);
    FLAC__StreamMetadata* tags = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    for (const auto& [key, value] : comments) {
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, key.c_str(), value.c_str());
        // The last argument, false, hands the entry's memory over to tags instead of copying it,
        // so deleting tags frees it too.
        FLAC__metadata_object_vorbiscomment_append_comment(tags, entry, false);
    }
    FLAC__stream_encoder_set_metadata(encoder, &tags, 1);
    std::vector<std::uint8_t> out;
    if (FLAC__stream_encoder_init_ogg_stream(encoder, nullptr, appendFlac, nullptr, nullptr, nullptr, &out) ==
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        // Full scale is 32767 on both sides: 1.0 becomes 32767 and -1.0 becomes -32767. Clamping
        // first keeps louder samples within 16 bits.
        std::vector<FLAC__int32> samples(sound.samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<FLAC__int32>(std::lrint(std::clamp(sound.samples[i], -1.0f, 1.0f) * 32767.0f));
        // The count is in frames, not in single samples.
        FLAC__stream_encoder_process_interleaved(encoder, samples.data(), static_cast<std::uint32_t>(sound.frames()));
        // Finishing writes out what the encoder still holds, so out is complete only after this.
        FLAC__stream_encoder_finish(encoder);
    }
    FLAC__stream_encoder_delete(encoder);
    // The encoder uses the tags without owning them, so they are deleted after it.
    FLAC__metadata_object_delete(tags);
    return out;
}

namespace {

// Cuts a file into whole pages, header and body together. Reading stops at the first result other
// than 1, which means the data has run out or is not in step with a page.
std::vector<std::vector<std::uint8_t>> oggPages(const std::vector<std::uint8_t>& file) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    std::vector<std::vector<std::uint8_t>> pages;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        std::vector<std::uint8_t> bytes(page.header, page.header + page.header_len);
        bytes.insert(bytes.end(), page.body, page.body + page.body_len);
        pages.push_back(std::move(bytes));
    }
    ogg_sync_clear(&sync);
    return pages;
}

}  // namespace

// Pages are copied unchanged, so their checksums and sequence numbers stay valid. Pages A0 A1 A2
// and B0 B1 give A0 B0 A1 A2 B1. The result is empty when either file yields no page.
std::vector<std::uint8_t> muxOgg(const std::vector<std::uint8_t>& first, const std::vector<std::uint8_t>& second) {
    const auto a = oggPages(first), b = oggPages(second);
    std::vector<std::uint8_t> out;
    if (a.empty() || b.empty()) return out;
    for (const auto* page : {&a[0], &b[0]}) out.insert(out.end(), page->begin(), page->end());
    for (const auto* pages : {&a, &b})
        for (std::size_t i = 1; i < pages->size(); ++i) out.insert(out.end(), (*pages)[i].begin(), (*pages)[i].end());
    return out;
}

std::vector<std::uint8_t> writeMidi(const MidiSong& song) {
    // Events as (tick, order, bytes): note-offs sort before note-ons at the same tick.
    std::vector<std::tuple<int, int, std::vector<std::uint8_t>>> events;
    // The order numbers are 0 for tempos, 1 for programs and controllers, 2 for note-offs and 3
    // for note-ons. A tempo takes three bytes, highest first: 500000 is 07 A1 20.
    for (const auto& [tick, micros] : song.tempos)
        events.push_back({tick, 0, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(micros >> 16),
                                    static_cast<std::uint8_t>(micros >> 8), static_cast<std::uint8_t>(micros)}});
    // Channel index 9 is left out because General MIDI keeps it for drums.
    if (song.programs.empty() && song.program >= 0) {
        for (int channel = 0; channel < 16; ++channel)
            if (channel != 9) events.push_back({0, 1, {static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(song.program)}});
    }
    for (const MidiProgramChange& p : song.programs) {
        std::vector<std::uint8_t> bytes;
        // Bank 1 and program 33 on channel 2 become B2 00 01 00 C2 21. Being one event, the pair
        // can't be split by the sort.
        if (p.bank >= 0) bytes = {static_cast<std::uint8_t>(0xB0 | p.channel), 0x00, static_cast<std::uint8_t>(p.bank), 0x00};
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(0xC0 | p.channel), static_cast<std::uint8_t>(p.program)});
        events.push_back({p.tick, 1, bytes});   // a delta of 0 joins the bank select to its change
    }
    for (const MidiControl& c : song.controls)
        events.push_back({c.tick, 1, {static_cast<std::uint8_t>(0xB0 | c.channel), static_cast<std::uint8_t>(c.controller),
                                      static_cast<std::uint8_t>(c.value)}});
    // When a key ends at tick 480 and starts again there, its off (order 2) precedes the new on
    // (order 3); otherwise it would silence the new note. Lengths must be above 0, or an off would
    // sort ahead of its own on.
    for (const MidiNote& n : song.notes) {
        events.push_back({n.tick, 3, {static_cast<std::uint8_t>(0x90 | n.channel), static_cast<std::uint8_t>(n.key),
                                      static_cast<std::uint8_t>(n.velocity)}});
        events.push_back({n.tick + n.length, 2, {static_cast<std::uint8_t>(0x80 | n.channel), static_cast<std::uint8_t>(n.key), 0}});
    }
    // Only tick and order are compared, and the stable sort keeps insertion order among equals, so
    // program changes stay ahead of controllers at the same tick.
    std::stable_sort(events.begin(), events.end(),
                     [](auto& a, auto& b) { return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b)); });
    std::vector<std::uint8_t> track;
    int last = 0;
    for (const auto& [tick, order, bytes] : events) {
        // Events at ticks 0, 480 and 600 are stored with deltas 0, 480 and 120. Ticks must not be
        // negative, as the first delta counts from 0.
        putVlq(track, static_cast<std::uint32_t>(tick - last));
        track.insert(track.end(), bytes.begin(), bytes.end());
        last = tick;
    }
    // The end-of-track event is mandatory and counts towards the track length written below.
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd'};
    // The header holds six bytes: format 0, one track, and the ticks per quarter.
    putBe(out, 6, 4);
    putBe(out, 0, 2);
    putBe(out, 1, 2);
    putBe(out, static_cast<std::uint32_t>(song.ticksPerQuarter), 2);
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    putBe(out, static_cast<std::uint32_t>(track.size()), 4);
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

MidiSong typicalGmSong() {
    MidiSong song;
    // Channel 0 has the melody, 1 the strings, 2 the bass and 3 the piano. The bank is left at -1,
    // so no bank select is written.
    song.programs = {{0, 0, 73}, {0, 1, 48}, {0, 2, 33}, {0, 3, 0}};
    song.controls = {{0, 0, 7, 100}, {0, 1, 7, 90}, {0, 2, 7, 100}, {0, 3, 7, 90}, {0, 9, 7, 100},
                     {0, 0, 91, 40}, {0, 1, 91, 60}, {0, 3, 91, 40}, {0, 9, 91, 30}};
    constexpr int kBeat = 480;
    // C, A minor, F, G: strings hold the chord, the piano plays it in eighths, the bass walks
    // root and fifth, the melody moves in eighths over a rock beat.
    const int roots[] = {48, 45, 41, 43};
    const bool minor[] = {false, true, false, false};
    const int melody[] = {72, 74, 76, 79, 76, 74, 72, 74, 72, 71, 69, 72, 76, 72, 69, 72,
                          69, 72, 77, 76, 74, 72, 74, 77, 79, 77, 76, 74, 71, 74, 79, 74};
    for (int bar = 0; bar < 4; ++bar) {
        const int at = bar * 4 * kBeat;
        const int root = roots[bar];
        // Semitones above the root, one octave up: bar 1 has root 45 and a minor third, giving 57,
        // 60 and 64.
        const int chord[] = {12, minor[bar] ? 15 : 16, 19};
        // The chord stops 20 ticks before the next bar, so keys shared by two chords are released
        // before they sound again.
        for (int interval : chord) song.notes.push_back({at, 4 * kBeat - 20, 1, root + interval, 90});
        for (int eighth = 0; eighth < 8; ++eighth) {
            // Eighths are 240 ticks apart, so the third one of bar 1 starts at 1920 + 480 = 2400.
            const int t = at + eighth * kBeat / 2;
            for (int interval : chord) song.notes.push_back({t, kBeat / 2 - 40, 3, root + 12 + interval, eighth % 2 ? 75 : 90});
            song.notes.push_back({t, kBeat / 2 - 30, 0, melody[bar * 8 + eighth], 100});
            song.notes.push_back({t, 120, 9, 42, eighth % 2 ? 70 : 90});
        }
        for (int beat = 0; beat < 4; ++beat) {
            // Bar 0 alternates 36 and 43, the root an octave down and its fifth.
            song.notes.push_back({at + beat * kBeat, kBeat - 40, 2, root - 12 + (beat % 2 ? 7 : 0), 110});
            // In the General MIDI drum map 36 is a bass drum, on the first and third beats, and 38
            // a snare, on the other two.
            song.notes.push_back({at + beat * kBeat, 120, 9, beat % 2 == 0 ? 36 : 38, 110});
        }
        song.notes.push_back({at, 960, 9, 49, 90});
    }
    return song;
}

}  // namespace support
