/*
 * Builds MP4 boxes as byte vectors and edits finished movies: it finds a box by its path, replaces
 * payloads or codec settings, and appends metadata. A box is a big-endian 32-bit size that counts
 * its own 8-byte header, a four-letter type and the payload. The replacing edits walk down from
 * the file's top, note where each enclosing box starts, splice the bytes and add the change in
 * length to each noted size. Chunk offsets are not adjusted, so several edits insist that the
 * movie box ends the file, where its growth moves no media data.
 */
#include "support/mp4_boxes.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace support {

namespace {

void putBig32(Mp4Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The caller makes sure that four bytes exist from at on.
std::uint32_t big32(const Mp4Bytes& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// An item of the list: its value in a 'data' box of the type given (1: text, 13: JPEG, 14: PNG).
Mp4Bytes item(const char* name, std::uint32_t dataType, const Mp4Bytes& value) {
    return mp4Box(name, {mp4Box("data", {mp4Words({dataType, 0}), value})});
}

// at is the start of a box, so its type lies behind the four size bytes; eight bytes must exist
// from there.
bool isType(const Mp4Bytes& bytes, std::size_t at, const char* type) {
    return bytes[at + 4] == type[0] && bytes[at + 5] == type[1] && bytes[at + 6] == type[2] && bytes[at + 7] == type[3];
}

// Where the boxes from the file's top down to the video track's sample entry start (moov, trak,
// mdia, minf, stbl, stsd, the entry); empty when the path is not there.
std::vector<std::size_t> sampleEntryPath(const Mp4Bytes& movie) {
    static const char* const kPath[] = {"moov", "trak", "mdia", "minf", "stbl", "stsd"};
    std::vector<std::size_t> path;
    // The stretch being searched: first the whole file, then the payload of the box found last.
    std::size_t from = 0, to = movie.size();
    for (const char* type : kPath) {
        // The first box of the type is taken at each level, so this follows the file's first track
        // and does not try a second one when a deeper box is absent.
        std::size_t at = from, found = to;
        while (at + 8 <= to) {
            const std::uint32_t size = big32(movie, at);
            // Sizes 0 and 1 have special meanings in MP4 (up to the end of the file, a 64-bit
            // size) and are not followed here. A size of 0 would also keep the walk from
            // advancing.
            if (size < 8 || size > to - at) return {};
            if (isType(movie, at, type)) {
                found = at;
                break;
            }
            at += size;
        }
        if (found == to) return {};
        path.push_back(found);
        from = found + 8 + (std::string_view(type) == "stsd" ? 8 : 0);   // stsd: version, flags, count
        to = found + big32(movie, found);
    }
    if (from + 8 > to) return {};
    path.push_back(from);
    return path;
}

// The boxes from the top down to the one at the path (their size fields); empty when it is not
// there.
std::vector<std::size_t> boxPath(const Mp4Bytes& movie, const std::vector<std::string>& path) {
    // A step is a type, optionally followed by a separator character and the number of boxes of
    // that type to pass over: "trak" is the first track, "trak:1" the second.
    std::vector<std::size_t> found;
    std::size_t from = 0, to = movie.size();
    for (const std::string& step : path) {
        const std::string type = step.substr(0, 4);
        int skip = step.size() > 5 ? std::stoi(step.substr(5)) : 0;
        std::size_t at = from, box = std::string::npos;
        while (at + 8 <= to) {
            const std::uint32_t size = big32(movie, at);
            if (size < 8 || size > to - at) return {};
            // skip counts down only at boxes of the right type, since && leaves it alone at
            // others.
            if (isType(movie, at, type.c_str()) && skip-- == 0) {
                box = at;
                break;
            }
            at += size;
        }
        if (box == std::string::npos) return {};
        found.push_back(box);
        // In stsd, the version, flags and entry count take 8 bytes before its first child.
        from = box + 8 + (type == "stsd" ? 8 : 0);
        to = box + big32(movie, box);
    }
    return found;
}

}  // namespace

std::size_t findMp4Box(const Mp4Bytes& movie, const std::vector<std::string>& path) {
    const std::vector<std::size_t> found = boxPath(movie, path);
    return found.empty() ? std::string::npos : found.back();
}

// Empty both when the box is absent and when it has no payload; findMp4Box tells the two apart.
Mp4Bytes mp4BoxPayload(const Mp4Bytes& movie, const std::vector<std::string>& path) {
    const std::size_t at = findMp4Box(movie, path);
    if (at == std::string::npos) return {};
    return Mp4Bytes(movie.begin() + static_cast<std::ptrdiff_t>(at + 8),
                    movie.begin() + static_cast<std::ptrdiff_t>(at + big32(movie, at)));
}

// Replaces everything behind the box's header with payload. Empty when the path is not there.
Mp4Bytes withMp4BoxPayload(Mp4Bytes movie, const std::vector<std::string>& path, const Mp4Bytes& payload) {
    const std::vector<std::size_t> found = boxPath(movie, path);
    if (found.empty()) return {};
    const std::size_t at = found.back(), size = big32(movie, at);
    // Negative when the box shrinks: a 100-byte box given a 40-byte payload changes by 48 - 100 =
    // -52.
    const std::int64_t grown = static_cast<std::int64_t>(payload.size() + 8) - static_cast<std::int64_t>(size);
    movie.erase(movie.begin() + static_cast<std::ptrdiff_t>(at + 8), movie.begin() + static_cast<std::ptrdiff_t>(at + size));
    movie.insert(movie.begin() + static_cast<std::ptrdiff_t>(at + 8), payload.begin(), payload.end());
    // The list includes the box itself. These boxes all start at or before it, so their size
    // fields lie ahead of the spliced bytes and have not moved.
    for (const std::size_t box : found) {
        const auto fixed = static_cast<std::uint32_t>(big32(movie, box) + grown);
        for (int i = 0; i < 4; ++i) movie[box + i] = static_cast<std::uint8_t>(fixed >> (24 - 8 * i));
    }
    return movie;
}

// Rebuilds the hvcC box with the given units in place of those of the same type, then splices it
// in. Fails with an empty result unless the number of replacements equals the number of units
// given, so a type the movie lacks is noticed.
Mp4Bytes withHevcParameterSets(Mp4Bytes movie, const std::vector<Mp4Bytes>& units) {
    constexpr std::size_t kFixed = 78;          // a visual sample entry's header and fields
    constexpr std::size_t kConfigFields = 22;   // the hvcC fields before its arrays of units
    // The unit of the same type from units, if there is one: the type is in the header's first byte.
    const auto replacement = [&](int type) -> const Mp4Bytes* {
        // The type is the six bits below the top one: a first byte of 0x42 gives 33, a sequence
        // parameter set.
        for (const Mp4Bytes& unit : units)
            if (unit.size() > 2 && (unit[0] >> 1 & 0x3F) == type) return &unit;
        return nullptr;
    };
    std::vector<std::size_t> path = sampleEntryPath(movie);
    // The movie box must end the file, since media data behind it would shift away from its chunk
    // offsets.
    if (path.empty() || path[0] + big32(movie, path[0]) != movie.size()) return {};
    const std::size_t entry = path.back(), entryEnd = entry + big32(movie, entry);
    // The entry's child boxes start behind its fixed fields. The walk below moves at least 8 bytes
    // a step, so it ends even on a size of 0.
    std::size_t config = entry + kFixed;
    while (config + 8 <= entryEnd && !isType(movie, config, "hvcC")) config += std::max<std::uint32_t>(big32(movie, config), 8);
    if (config + 8 + kConfigFields + 1 > entryEnd) return {};
    const std::size_t configEnd = config + big32(movie, config);
    // Carries over the fixed fields and the byte after them, the number of arrays, which stays the
    // same.
    Mp4Bytes rebuilt(movie.begin() + static_cast<std::ptrdiff_t>(config + 8),
                     movie.begin() + static_cast<std::ptrdiff_t>(config + 8 + kConfigFields + 1));
    std::size_t at = config + 8 + kConfigFields + 1;
    std::size_t replaced = 0;
    for (int array = 0; array < movie[config + 8 + kConfigFields]; ++array) {
        if (at + 3 > configEnd) return {};
        // An array opens with its unit type in the low six bits of a byte, then a 16-bit count of
        // units.
        const int type = movie[at] & 0x3F, units = movie[at + 1] << 8 | movie[at + 2];
        rebuilt.insert(rebuilt.end(), movie.begin() + static_cast<std::ptrdiff_t>(at), movie.begin() + static_cast<std::ptrdiff_t>(at + 3));
        at += 3;
        for (int i = 0; i < units; ++i) {
            if (at + 2 > configEnd) return {};
            const std::size_t length = static_cast<std::size_t>(movie[at] << 8 | movie[at + 1]);
            if (at + 2 + length > configEnd) return {};
            Mp4Bytes unit(movie.begin() + static_cast<std::ptrdiff_t>(at + 2), movie.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
            // The array's type decides what is replaced, not the header of the unit already there.
            if (const Mp4Bytes* given = replacement(type)) {
                unit = *given;
                ++replaced;
            }
            rebuilt.push_back(static_cast<std::uint8_t>(unit.size() >> 8));
            rebuilt.push_back(static_cast<std::uint8_t>(unit.size()));
            rebuilt.insert(rebuilt.end(), unit.begin(), unit.end());
            // Steps by the old unit's length, even where a unit of another length was written.
            at += 2 + length;
        }
    }
    if (replaced != units.size()) return {};
    rebuilt = mp4Box("hvcC", {rebuilt});
    const std::int64_t grown = static_cast<std::int64_t>(rebuilt.size()) - static_cast<std::int64_t>(configEnd - config);
    movie.erase(movie.begin() + static_cast<std::ptrdiff_t>(config), movie.begin() + static_cast<std::ptrdiff_t>(configEnd));
    movie.insert(movie.begin() + static_cast<std::ptrdiff_t>(config), rebuilt.begin(), rebuilt.end());
    // The path ends at the sample entry; the hvcC box got its right size from mp4Box.
    for (const std::size_t box : path) {
        const auto fixed = static_cast<std::uint32_t>(big32(movie, box) + grown);
        for (int i = 0; i < 4; ++i) movie[box + i] = static_cast<std::uint8_t>(fixed >> (24 - 8 * i));
    }
    return movie;
}

// Gives the movie's sample entry all the child boxes of the donor's, and states the given size in
// it. The entry keeps its own type and its other fixed fields.
Mp4Bytes withMp4CodecConfigOf(Mp4Bytes movie, const Mp4Bytes& donor, int width, int height) {
    // A visual sample entry's fixed fields take 78 bytes with its header; its boxes follow.
    constexpr std::size_t kFixed = 78;
    const std::vector<std::size_t> path = sampleEntryPath(movie), donorPath = sampleEntryPath(donor);
    if (path.empty() || donorPath.empty() || path[0] + big32(movie, path[0]) != movie.size()) return {};
    const std::size_t entry = path.back(), donorEntry = donorPath.back();
    const std::size_t size = big32(movie, entry), donorSize = big32(donor, donorEntry);
    // Below this, size - kFixed would wrap around, as both are unsigned.
    if (size < kFixed || donorSize < kFixed) return {};
    Mp4Bytes boxes(donor.begin() + static_cast<std::ptrdiff_t>(donorEntry + kFixed),
                   donor.begin() + static_cast<std::ptrdiff_t>(donorEntry + donorSize));
    movie.erase(movie.begin() + static_cast<std::ptrdiff_t>(entry + kFixed),
                movie.begin() + static_cast<std::ptrdiff_t>(entry + size));
    movie.insert(movie.begin() + static_cast<std::ptrdiff_t>(entry + kFixed), boxes.begin(), boxes.end());
    const auto put16 = [&](std::size_t at, int value) {
        movie[at] = static_cast<std::uint8_t>(value >> 8);
        movie[at + 1] = static_cast<std::uint8_t>(value);
    };
    // The entry's 16-bit width and height lie at these offsets from its start: a width of 320 is
    // written as the bytes 1 and 64.
    put16(entry + 32, width);
    put16(entry + 34, height);
    const std::int64_t grown = static_cast<std::int64_t>(boxes.size()) - static_cast<std::int64_t>(size - kFixed);
    for (const std::size_t at : path) {
        const auto fixed = static_cast<std::uint32_t>(big32(movie, at) + grown);
        for (int i = 0; i < 4; ++i) movie[at + i] = static_cast<std::uint8_t>(fixed >> (24 - 8 * i));
    }
    return movie;
}

// Each value becomes four big-endian bytes, so {1, 0} gives 00 00 00 01 00 00 00 00.
Mp4Bytes mp4Words(std::initializer_list<std::uint32_t> values) {
    Mp4Bytes out;
    for (std::uint32_t v : values) putBig32(out, v);
    return out;
}

// The same words count times over, as for a table of equal rows; empty when count is 0 or less.
Mp4Bytes mp4Repeated(std::initializer_list<std::uint32_t> values, int count) {
    Mp4Bytes out;
    const Mp4Bytes one = mp4Words(values);
    for (int i = 0; i < count; ++i) out.insert(out.end(), one.begin(), one.end());
    return out;
}

// The bare characters, with neither a length nor a closing zero.
Mp4Bytes mp4Text(std::string_view text) { return Mp4Bytes(text.begin(), text.end()); }

Mp4Bytes mp4Joined(std::initializer_list<Mp4Bytes> parts) {
    Mp4Bytes out;
    for (const Mp4Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The parts are joined as the payload, and since a box is itself a byte vector, boxes nest as
// parts of others. With no parts the result is a bare 8-byte header.
Mp4Bytes mp4Box(const char* type, std::initializer_list<Mp4Bytes> parts) {
    const Mp4Bytes payload = mp4Joined(parts);
    Mp4Bytes out;
    out.reserve(payload.size() + 8);
    putBig32(out, static_cast<std::uint32_t>(payload.size() + 8));
    // Copies exactly four characters and does not stop at a zero byte, which the numbered items of
    // the QuickTime form contain.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(type[i]));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Appends a udta box as the last child of moov, in the iTunes or the QuickTime form. Empty when
// the top-level boxes do not add up or moov is not the last of them.
Mp4Bytes withMp4Metadata(Mp4Bytes movie, const Mp4Metadata& metadata) {
    std::size_t at = 0, moov = std::string::npos;
    while (at + 8 <= movie.size()) {
        const std::uint32_t size = big32(movie, at);
        if (size < 8 || size > movie.size() - at) return {};
        if (movie[at + 4] == 'm' && movie[at + 5] == 'o' && movie[at + 6] == 'o' && movie[at + 7] == 'v') moov = at;
        at += size;
    }
    if (moov == std::string::npos || moov + big32(movie, moov) != movie.size()) return {};

    // (value's data type, iTunes name, QuickTime key)
    struct Entry {
        std::uint32_t type;
        const char* name;
        const char* key;
        const Mp4Bytes value;
    };
    std::vector<Entry> entries;
    if (!metadata.title.empty()) entries.push_back({1, "\xA9nam", "com.apple.quicktime.title", mp4Text(metadata.title)});
    // The literal is split because the c of "cmt" is a hex digit and would be read as part of the
    // escape.
    if (!metadata.comment.empty()) entries.push_back({1, "\xA9" "cmt", "com.apple.quicktime.comment", mp4Text(metadata.comment)});
    if (!metadata.cover.empty()) entries.push_back({14, "covr", "com.apple.quicktime.artwork", metadata.cover});

    Mp4Bytes meta;
    if (metadata.quickTimeForm) {
        // The keys box starts with a zero word for version and flags, then the number of keys.
        Mp4Bytes keys = mp4Words({0, static_cast<std::uint32_t>(entries.size())}), list;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            keys = mp4Joined({keys, mp4Box("mdta", {mp4Text(entries[i].key)})});
            // In this form an item is named by the number of its key, counted from 1 and
            // big-endian: the second entry is 0, 0, 0, 2. There are at most three entries, so one
            // byte is enough.
            const std::string index = {0, 0, 0, static_cast<char>(i + 1)};
            list = mp4Joined({list, item(index.c_str(), entries[i].type, entries[i].value)});
        }
        // This meta box holds its children directly, while the iTunes form below puts a word of
        // version and flags before them.
        meta = mp4Box("meta", {mp4Box("hdlr", {mp4Words({0, 0}), mp4Text("mdta"), mp4Words({0, 0, 0}), Mp4Bytes{0}}),
                               mp4Box("keys", {keys}), mp4Box("ilst", {list})});
    } else {
        Mp4Bytes list;
        for (const Entry& entry : entries) list = mp4Joined({list, item(entry.name, entry.type, entry.value)});
        // Custom fields are written in this form only, each as a "----" item that spells out its
        // namespace and name in boxes of their own.
        for (const auto& [name, text] : metadata.custom)
            list = mp4Joined({list, mp4Box("----", {mp4Box("mean", {mp4Words({0}), mp4Text("com.apple.iTunes")}),
                                                    mp4Box("name", {mp4Words({0}), mp4Text(name)}),
                                                    mp4Box("data", {mp4Words({1, 0}), mp4Text(text)})})});
        meta = mp4Box("meta", {mp4Words({0}), mp4Box("hdlr", {mp4Words({0, 0}), mp4Text("mdirappl"), mp4Words({0, 0}), Mp4Bytes{0}}),
                               mp4Box("ilst", {list})});
    }
    const Mp4Bytes udta = mp4Box("udta", {meta});
    movie.insert(movie.end(), udta.begin(), udta.end());
    // moov reaches to the end of the file, so its new size is the distance from its start to
    // there.
    const auto size = static_cast<std::uint32_t>(movie.size() - moov);
    for (int i = 0; i < 4; ++i) movie[moov + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    return movie;
}

}  // namespace support
