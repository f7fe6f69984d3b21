/*
 * Reads and writes the frame around a save file's body: a 20-byte header with seeds and checksum,
 * then the body, scrambled unless the seeds are all zero. Writing goes from saveBody to
 * encodeSaveFrame; decodeSaveFrame undoes the scrambling, checks the frame and finds where the
 * sections start. The header itself is never scrambled, so the seeds can be read first.
 */
#include "support/save_file_frame.h"

namespace support {

namespace {

constexpr std::size_t kBodyStart = 20;

// The C runtime's generator, one call per scrambled byte; the value XORed is its top 3 bits.
void xorPass(std::vector<std::uint8_t>& file, std::size_t step, std::uint8_t seed) {
    std::uint32_t state = seed;
    // The generator advances per byte touched, not per position: step 5 changes bytes 20, 25, 30
    // and so on. The XORed value is 0 to 7, so only a byte's low three bits change.
    for (std::size_t at = kBodyStart; at < file.size(); at += step) {
        state = state * 214013u + 2531011u;
        file[at] ^= static_cast<std::uint8_t>(((state >> 16) & 0x7FFF) >> 12);
    }
}

void scramble(std::vector<std::uint8_t>& file, const std::array<std::uint8_t, 3>& seeds) {
    if (seeds == std::array<std::uint8_t, 3>{}) return;
    xorPass(file, 1, seeds[0]);
    xorPass(file, 2, seeds[1]);
    xorPass(file, 5, seeds[2]);
}

// Adds up the unscrambled body modulo 256; the header is left out because it holds the result.
std::uint8_t sum(const std::vector<std::uint8_t>& file) {
    unsigned total = 0;
    for (std::size_t i = kBodyStart; i < file.size(); ++i) total += file[i];
    return static_cast<std::uint8_t>(total);
}

}  // namespace

SaveFrame decodeSaveFrame(const std::vector<std::uint8_t>& file) {
    SaveFrame frame;
    // This minimum makes the fixed header reads and the marker and count reads at 20 to 22 stay
    // inside the file.
    if (file.size() < kBodyStart + 6) {
        frame.error = "shorter than header, marker and title block";
        return frame;
    }
    frame.seeds = {file[0], file[3], file[9]};
    frame.checksum = file[2];
    frame.utf8 = file[6] == 0x55;
    frame.plain = file;
    // The passes are XORs, so unscrambling runs them in the same order.
    scramble(frame.plain, frame.seeds);
    const auto& p = frame.plain;
    if (file[8] != 0) frame.error = "byte 8 is not 0";
    else if (p[kBodyStart] != 25) frame.error = "no format marker";
    else if (p.back() != 25) frame.error = "no end marker";
    else if (frame.seeds != std::array<std::uint8_t, 3>{} && sum(p) != frame.checksum) frame.error = "checksum";
    else if (frame.seeds == std::array<std::uint8_t, 3>{} && frame.checksum != 0) frame.error = "plain file with a checksum";
    if (!frame.ok()) return frame;
    // The count includes the closing zero. For "ABC" it is 4, so titleEnd is 27, the zero sits at
    // 26, the version at 27 and 28, and the sections start at 29. A count below 1 is rejected
    // before titleEnd is used as an index.
    const auto count = static_cast<std::int16_t>(p[21] | (p[22] << 8));
    const std::size_t titleEnd = 23 + static_cast<std::size_t>(count);
    if (count < 1 || titleEnd + 2 > p.size() || p[titleEnd - 1] != 0) {
        frame.error = "title block";
        return frame;
    }
    frame.title.assign(p.begin() + 23, p.begin() + static_cast<std::ptrdiff_t>(titleEnd) - 1);
    frame.version = static_cast<std::int16_t>(p[titleEnd] | (p[titleEnd + 1] << 8));
    frame.sectionsStart = titleEnd + 2;
    return frame;
}

std::vector<std::uint8_t> encodeSaveFrame(std::vector<std::uint8_t> body, const std::array<std::uint8_t, 3>& seeds,
                                          bool utf8) {
    std::vector<std::uint8_t> file(kBodyStart + body.size(), 0xEE);
    std::copy(body.begin(), body.end(), file.begin() + kBodyStart);
    const bool plain = seeds == std::array<std::uint8_t, 3>{};
    // Must come before scramble, since the decoder compares the sum after unscrambling.
    file[2] = plain ? 0 : sum(file);
    file[0] = seeds[0];
    file[3] = seeds[1];
    file[9] = seeds[2];
    file[6] = utf8 ? 0x55 : 0;
    file[8] = 0;
    scramble(file, seeds);
    return file;
}

std::vector<std::uint8_t> saveBody(const std::string& title, std::int16_t version,
                                   const std::vector<std::uint8_t>& sections) {
    // The decoder reads this count as signed 16-bit, so a title can have at most 32766 bytes.
    const auto count = static_cast<std::uint16_t>(title.size() + 1);
    std::vector<std::uint8_t> body;
    body.reserve(6 + title.size() + sections.size() + 1);
    body.push_back(25);
    body.push_back(static_cast<std::uint8_t>(count));
    body.push_back(static_cast<std::uint8_t>(count >> 8));
    body.insert(body.end(), title.begin(), title.end());
    body.push_back(0);
    body.push_back(static_cast<std::uint8_t>(version));
    body.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(version) >> 8));
    body.insert(body.end(), sections.begin(), sections.end());
    body.push_back(25);
    return body;
}

}  // namespace support
