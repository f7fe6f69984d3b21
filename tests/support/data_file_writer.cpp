/*
 * Builds little-endian bodies through chained calls and sets them behind a header laid out for the
 * file kind. writeDataFile fills in the header fields and appends the body before
 * descrambleDataFile runs over it, since the checksum it yields is written back into the header
 * last.
 */
#include "support/data_file_writer.h"

namespace support {

DataBodyWriter& DataBodyWriter::u8(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
}

DataBodyWriter& DataBodyWriter::i16(std::int16_t value) {
    // Going through the unsigned type keeps the bit pattern: -2 becomes 0xFFFE and is stored as FE
    // FF.
    const auto v = static_cast<std::uint16_t>(value);
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
}

DataBodyWriter& DataBodyWriter::i32(std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
}

DataBodyWriter& DataBodyWriter::bytes(std::string_view raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
}

DataBodyWriter& DataBodyWriter::string(std::string_view text) {
    // The count includes the closing NUL: "ab" is stored as 3, 'a', 'b', 0, and an empty text as 1
    // and 0.
    i32(static_cast<std::int32_t>(text.size() + 1));
    bytes(text);
    return u8(0);
}

std::vector<std::uint8_t> writeDataFile(const DataFileOptions& options, const std::vector<std::uint8_t>& body) {
    const DataFileHeaderLayout& layout = dataFileHeaderLayout(options.kind);
    std::vector<std::uint8_t> file(layout.length, 0);
    for (int i = 0; i < 3; ++i) file[layout.seedAt[i]] = options.seeds[i];
    // Letters are set after the seeds, so where both share a position the letter wins in a plain
    // file, while a scrambled file keeps the seed.
    if (!options.scrambled)
        for (std::size_t i = 0; i < layout.letters.size(); ++i)
            file[layout.letterAt[i]] = static_cast<std::uint8_t>(layout.letters[i]);
    if (options.utf8) file[layout.utf8FlagAt] = 'U';
    file.insert(file.end(), body.begin(), body.end());
    std::uint8_t check = 0;
    // Computes the checksum of the plain body and scrambles it when asked to.
    descrambleDataFile(file, layout.length, file.size(), options.scrambled ? 3 : 0, options.seeds, -1, check, "");
    // A negative position means the file kind has no checksum byte.
    if (layout.checkAt >= 0) file[static_cast<std::size_t>(layout.checkAt)] = check;
    return file;
}

}  // namespace support
