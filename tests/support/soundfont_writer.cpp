/*
 * Builds a SoundFont 2 file in memory in which every preset plays its own looped 440 Hz sine. The
 * sample data is written first, then the tables that link preset p to instrument p and sample p by
 * index, then the nested RIFF chunks around them. Tables refer to one another by record number, so
 * their record sizes, their order and the closing record of each must stay in step.
 */
#include "support/soundfont_writer.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

namespace support {

namespace {

// 44 periods of 440 Hz at 44.1 kHz: the loop joins without a step.
constexpr int kSampleFrames = 4410;
constexpr int kGuardFrames = 46;   // zero frames after each sample, as the format asks

// Low byte first, as RIFF needs; a negative sample keeps its two's complement bits, so -2 is FE
// FF.
void put16(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
// The field is always 20 bytes: at most 19 characters, and zeros for the rest.
void putName(std::vector<std::uint8_t>& out, const std::string& name) {
    char field[20] = {};
    std::strncpy(field, name.c_str(), sizeof field - 1);
    out.insert(out.end(), field, field + sizeof field);
}
// The size leaves out the id, the size field and the pad byte: a body of 3 bytes is stored with
// size 3 but takes 12 bytes in all.
std::vector<std::uint8_t> chunk(const char* id, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out(id, id + 4);
    put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
    return out;
}
std::vector<std::uint8_t> list(const char* type, const std::vector<std::vector<std::uint8_t>>& chunks) {
    std::vector<std::uint8_t> body(type, type + 4);
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    return chunk("LIST", body);
}

}  // namespace

// The sample sounds at 440 Hz on its root key, so key 69 is shifted by the distance between them:
// root key 57 gives 880 Hz, 81 gives 220 Hz.
double soundfontPitchOfA4(int rootKey) { return 440.0 * std::pow(2.0, (69 - rootKey) / 12.0); }

std::vector<std::uint8_t> writeSoundfont(const std::vector<SoundfontPreset>& presets) {
    const int n = static_cast<int>(presets.size());
    std::vector<std::uint8_t> smpl;
    for (int p = 0; p < n; ++p) {
        for (int i = 0; i < kSampleFrames; ++i)
            put16(smpl, static_cast<int>(std::lrint(16000 * std::sin(2 * std::numbers::pi * 440.0 * i / 44100))));
        for (int i = 0; i < kGuardFrames; ++i) put16(smpl, 0);
    }
    // One zone per preset and per instrument: preset p plays instrument p, which loops sample p.
    std::vector<std::uint8_t> phdr, pbag, pgen, inst, ibag, igen, shdr;
    for (int p = 0; p < n; ++p) {
        putName(phdr, "preset " + std::to_string(p));
        put16(phdr, presets[static_cast<std::size_t>(p)].program);
        put16(phdr, presets[static_cast<std::size_t>(p)].bank);
        put16(phdr, p);
        put32(phdr, 0), put32(phdr, 0), put32(phdr, 0);
        // A bag record holds the first generator and modulator of its zone; the zone ends where
        // the next record's begins.
        put16(pbag, p), put16(pbag, 0);
        put16(pgen, 41), put16(pgen, p);             // instrument
        putName(inst, "instrument " + std::to_string(p));
        put16(inst, p);
        // Each instrument has two generators, so instrument 1 starts at generator 2.
        put16(ibag, 2 * p), put16(ibag, 0);
        put16(igen, 54), put16(igen, 1);             // sample mode: loop
        // The sample generator has to be the last in its zone, as the instrument generator is in a
        // preset's.
        put16(igen, 53), put16(igen, p);             // sample
        // Positions count sample frames over the whole smpl chunk: sample 1 starts at 4410 + 46 =
        // 4456 and ends at 8866. The loop spans the same range.
        const std::uint32_t start = static_cast<std::uint32_t>(p * (kSampleFrames + kGuardFrames));
        putName(shdr, "sine " + std::to_string(p));
        put32(shdr, start), put32(shdr, start + kSampleFrames), put32(shdr, start), put32(shdr, start + kSampleFrames);
        put32(shdr, 44100);
        shdr.push_back(static_cast<std::uint8_t>(presets[static_cast<std::size_t>(p)].rootKey));
        shdr.push_back(0);
        put16(shdr, 0), put16(shdr, 1);              // no link, mono
    }
    // The closing records give the last real entry its end: with two instruments, the second one's
    // generators run from 2 up to the 4 stored here.
    putName(phdr, "EOP"), put16(phdr, 0), put16(phdr, 0), put16(phdr, n), put32(phdr, 0), put32(phdr, 0), put32(phdr, 0);
    put16(pbag, n), put16(pbag, 0);
    put16(pgen, 0), put16(pgen, 0);
    putName(inst, "EOI"), put16(inst, n);
    put16(ibag, 2 * n), put16(ibag, 0);
    put16(igen, 0), put16(igen, 0);
    putName(shdr, "EOS");
    // Fills the record after its 20-byte name to the full 46 bytes.
    shdr.insert(shdr.end(), 26, 0);
    // An empty modulator list still needs its closing record of ten bytes.
    const std::vector<std::uint8_t> noModulator(10, 0);

    std::vector<std::uint8_t> ifil;
    put16(ifil, 2), put16(ifil, 1);
    // Texts end in a zero byte and are of even length.
    const auto text = [](const char* s) {
        std::vector<std::uint8_t> out(s, s + std::strlen(s));
        // At least one zero is added: "Test" grows from 4 to 6 bytes, "EMU8000" from 7 to 8.
        out.resize((out.size() + 2) / 2 * 2, 0);
        return out;
    };
    const auto info = list("INFO", {chunk("ifil", ifil), chunk("isng", text("EMU8000")), chunk("INAM", text("Test"))});
    const auto sdta = list("sdta", {chunk("smpl", smpl)});
    const auto pdta = list("pdta", {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", noModulator), chunk("pgen", pgen),
                                    chunk("inst", inst), chunk("ibag", ibag), chunk("imod", noModulator), chunk("igen", igen),
                                    chunk("shdr", shdr)});
    std::vector<std::uint8_t> body = {'s', 'f', 'b', 'k'};
    // The format fixes this order: information, sample data, then the tables.
    for (const auto* part : {&info, &sdta, &pdta}) body.insert(body.end(), part->begin(), part->end());
    return chunk("RIFF", body);
}

}  // namespace support
