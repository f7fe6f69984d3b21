/*
 * Moves save data between typed values and one byte buffer with a shared position. Writers all end
 * in store, which advances the position in both passes but copies only in the real one, so the
 * position after measuring is the capacity to pass to the second beginWrite. Readers test the
 * whole width with fits before they touch the buffer, and a failed test marks the stream through
 * overflow. The caller has to begin a pass before using it and to read fields in the order they
 * were written.
 */
#include "base/save_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "catalogue/text_encoding.h"

namespace {

// A text longer than an int16 count can hold is cut, so the count never wraps negative.
constexpr std::size_t kMaxString16Bytes = 0x7FFF - 1;

// The text up to its first NUL and at most limit bytes. A cut moves back to the start of a
// UTF-8 character, so that no half character ends up in the save.
std::string_view storedPart(std::string_view text, std::size_t limit) {
    text = text.substr(0, text.find('\0'));
    if (text.size() <= limit) return text;
    // text[end] is the first byte dropped. If it is a continuation byte (10xxxxxx), the cut fell
    // inside a character, so the end steps back to that character's lead byte and drops it whole.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

void SaveStream::beginRead(std::vector<std::uint8_t> bytes) {
    buffer = std::move(bytes);
    // The position is an int32, so the length is capped at what it can reach. isUtf8 and version
    // are not reset here.
    size = static_cast<std::int32_t>(std::min<std::size_t>(buffer.size(), 0x7FFFFFFF));
    position = 0;
    overflow = 0;
    measureOnly = 0;
}

void SaveStream::beginWrite(bool measuring, std::size_t capacity) {
    measureOnly = measuring ? 1 : 0;
    position = 0;
    overflow = 0;
    // A measuring pass also empties the buffer. size is left alone, since it belongs to reading.
    buffer.assign(measuring ? 0 : capacity, 0);
}

void SaveStream::release() {
    // clear() keeps the allocation; shrink_to_fit() asks for it to be given back.
    buffer.clear();
    buffer.shrink_to_fit();
    position = 0;
}

std::int64_t SaveStream::remaining() const {
    // Both limits count, because size and buffer are public and can be changed apart from each
    // other.
    const std::int64_t end = std::min<std::int64_t>(size, static_cast<std::int64_t>(buffer.size()));
    return std::max<std::int64_t>(end - position, 0);
}

void SaveStream::store(const std::uint8_t* bytes, std::size_t count) {
    lastWidth = static_cast<std::int32_t>(count);
    if (!measureOnly) {
        // The measuring pass sizes the buffer; growing here only guards against a section
        // writer that wrote more in its second pass than in its first.
        const std::size_t end = static_cast<std::size_t>(position) + count;
        if (end > buffer.size()) buffer.resize(end, 0);
        if (count > 0) std::memcpy(buffer.data() + position, bytes, count);
    }
    position += static_cast<std::int32_t>(count);
}

void SaveStream::writeU8(std::uint8_t value) {
    store(&value, 1);
}

void SaveStream::writeI16(std::int16_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    // Low byte first on any host: 0x1234 is stored as 34 12.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    store(bytes, 2);
}

void SaveStream::writeI32(std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    store(bytes, 4);
}

void SaveStream::writeString16(std::string_view text) {
    text = storedPart(text, kMaxString16Bytes);
    // The count includes the NUL, so "ab" is stored as 03 00 61 62 00. With the longest stored
    // part, 32766 bytes, it is 32767, the int16 maximum.
    writeI16(static_cast<std::int16_t>(text.size() + 1));
    store(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    writeU8(0);
    // Set again because writeU8 left it at 1; it covers the text and its NUL, not the count field.
    lastWidth = static_cast<std::int32_t>(text.size() + 1);
}

void SaveStream::writeString32(std::string_view text) {
    // The limit is the text's own length, so only an embedded NUL shortens it.
    text = storedPart(text, text.size());
    writeI32(static_cast<std::int32_t>(text.size() + 1));
    store(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    writeU8(0);
    lastWidth = static_cast<std::int32_t>(text.size() + 1);
}

void SaveStream::writeI32s(const std::int32_t* values, std::size_t count) {
    // A little-endian host already holds the values in file order, so the block is copied whole;
    // others swap value by value. Either way lastWidth ends as the width of one value.
    if constexpr (std::endian::native == std::endian::little) {
        store(reinterpret_cast<const std::uint8_t*>(values), count * 4);
    } else {
        for (std::size_t i = 0; i < count; ++i) writeI32(values[i]);
    }
    lastWidth = 4;
}

bool SaveStream::fits(std::int64_t width) {
    const std::int64_t limit = std::min<std::int64_t>(size, static_cast<std::int64_t>(buffer.size()));
    // The sum is made in 64 bits, so a huge width cannot wrap past the test. overflow is never
    // cleared here: it stays set through later reads until the next begin call.
    if (width < 0 || position < 0 || position + width > limit) {
        overflow = 1;
        return false;
    }
    return true;
}

bool SaveStream::fetch(std::uint8_t* into, std::int32_t width) {
    if (!fits(width)) return false;
    std::memcpy(into, buffer.data() + position, static_cast<std::size_t>(width));
    position += width;
    lastWidth = width;
    return true;
}

bool SaveStream::readU8(std::uint8_t& value) {
    return fetch(&value, 1);
}

bool SaveStream::readI16(std::int16_t& value) {
    std::uint8_t b[2];
    if (!fetch(b, 2)) return false;
    // The cast restores the sign: FF FF joins to 65535 and becomes -1.
    value = static_cast<std::int16_t>(b[0] | (b[1] << 8));
    return true;
}

bool SaveStream::readI32(std::int32_t& value) {
    std::uint8_t b[4];
    if (!fetch(b, 4)) return false;
    // Widened to unsigned before shifting, as a top byte of 0x80 or more would not fit a signed
    // int.
    value = static_cast<std::int32_t>(std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
                                      (std::uint32_t{b[3]} << 24));
    return true;
}

bool SaveStream::readI32s(std::int32_t* values, std::size_t count) {
    // Keeps count * 4 within an int32, the type of the position, and is tested before that product
    // is formed.
    if (count > static_cast<std::size_t>(0x7FFFFFFF / 4)) {
        overflow = 1;
        return false;
    }
    // The whole block is tested at once, so the readI32 calls below cannot fail halfway through
    // it.
    if (!fits(static_cast<std::int64_t>(count) * 4)) return false;
    if constexpr (std::endian::native == std::endian::little) {
        if (count > 0) std::memcpy(values, buffer.data() + position, count * 4);
        position += static_cast<std::int32_t>(count * 4);
    } else {
        for (std::size_t i = 0; i < count; ++i) readI32(values[i]);
    }
    lastWidth = 4;
    return true;
}

bool SaveStream::readStringBytes(std::int64_t count, std::string& text) {
    // A negative count cannot come from the writer; it is damage like a count past the end.
    if (!fits(count)) return false;
    std::string_view bytes(reinterpret_cast<const char*>(buffer.data()) + position, static_cast<std::size_t>(count));
    // The text ends at its first NUL, but the position still moves by the full count, so the next
    // field is found even if bytes follow that NUL.
    bytes = bytes.substr(0, std::min(bytes.size(), bytes.find('\0')));
    text = isUtf8 ? std::string(bytes) : legacyToUtf8WithControls(bytes, dataLocaleName());
    lastWidth = static_cast<std::int32_t>(count);
    position += static_cast<std::int32_t>(count);
    return true;
}

bool SaveStream::readString16(std::string& text) {
    std::int16_t count = 0;
    // If the count is read but its bytes do not fit, text is unchanged and the position stays just
    // behind the count.
    return readI16(count) && readStringBytes(count, text);
}

bool SaveStream::readString32(std::string& text) {
    std::int32_t count = 0;
    return readI32(count) && readStringBytes(count, text);
}

SaveStream& saveStream() {
    static SaveStream stream;
    return stream;
}
