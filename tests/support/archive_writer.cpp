/*
 * Builds whole archives in memory for tests, from a list of files and empty folders. writeArchive
 * turns the paths into a node tree, fixes every entry's place by walking the folders breadth
 * first, then packs the files while it fills the file and directory tables. Data is compressed
 * first and put under the key afterwards, LZ before Huffman where both are used. The names, file
 * entries and directories form one table, which is packed and placed behind the data.
 * ArchiveLayout keeps the plain table and its positions, so replaceArchiveTable can put a changed
 * table behind the same data.
 */
#include "support/archive_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

#include "gamedata/archive_codecs.h"
#include "gamedata/archive_format.h"
#include "gamedata/archive_names.h"
#include "gamedata/archive_table.h"

namespace support {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low `bytes` bytes of value, lowest first: 0x1234 in 2 bytes becomes 34 12. Higher
// bytes are dropped.
void put(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Overwrites in place in the same byte order as put(). The range must already exist, as nothing
// here grows the buffer.
void set(Bytes& out, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// ---- LZ ----

std::uint8_t leastFrequentByte(std::span<const std::uint8_t> data) {
    std::array<std::uint64_t, 256> counts{};
    for (std::uint8_t b : data) ++counts[b];
    // min_element returns the first of equal counts, so ties go to the lowest byte value and empty
    // data gives 0.
    return static_cast<std::uint8_t>(std::min_element(counts.begin(), counts.end()) - counts.begin());
}

// Writes the escape, a control byte, an optional length byte and 1 to 3 distance bytes. Length
// must be at least 4 and distance at least 1, or the subtractions wrap. Length 40 at distance 300
// has the length code 36: the low five bits, 4, go into the control byte (4 << 3, plus 4 for the
// long length, plus 1 for two distance bytes, so 37), then follow 36 >> 5 = 1 and 299 as 2B 01.
void putLzMatch(Bytes& out, std::uint8_t escape, std::size_t length, std::size_t distance) {
    const std::size_t lengthCode = length - 4;
    const std::size_t d = distance - 1;
    const unsigned distanceBytes = d < 0x100 ? 1 : d < 0x10000 ? 2 : 3;
    unsigned v = static_cast<unsigned>((lengthCode & 31) << 3) | (distanceBytes - 1);
    if (lengthCode > 31) v |= 4;
    out.push_back(escape);
    // The control byte skips the escape's own value, because two escapes in a row mean a literal
    // escape byte. The largest v is 254, so the added one still fits.
    out.push_back(static_cast<std::uint8_t>(v >= escape ? v + 1 : v));
    if (lengthCode > 31) out.push_back(static_cast<std::uint8_t>(lengthCode >> 5));
    put(out, d, static_cast<int>(distanceBytes));
}

// Must agree with what putLzMatch writes, since the encoder uses it to decide whether a match
// pays.
std::size_t lzTokenSize(std::size_t length, std::size_t distance) {
    const std::size_t d = distance - 1;
    return 2 + (length - 4 > 31 ? 1 : 0) + (d < 0x100 ? 1 : d < 0x10000 ? 2 : 3);
}

// ---- Huffman ----

constexpr int kSymbols = 256;
// 256 symbols plus the 255 joins needed to bring them into one tree; the root is the last node,
// 510.
constexpr int kNodes = 511;

// Indexes below 256 are the symbols themselves; only the joined nodes above them have children.
struct Tree {
    std::array<std::uint64_t, kNodes> weight{};
    std::array<int, kNodes> child0{}, child1{};
};

// Pairs the two lightest free nodes, lower index first on ties, as the format requires.
Tree buildTree(const std::array<std::uint16_t, kSymbols>& weights) {
    Tree t;
    std::array<bool, kNodes> used{};
    for (int i = 0; i < kSymbols; ++i) t.weight[static_cast<std::size_t>(i)] = weights[static_cast<std::size_t>(i)];
    for (int made = kSymbols; made < kNodes; ++made) {
        // One pass finds both nodes, and strict comparison keeps the lower index on ties. Weights
        // 5, 3, 3 at nodes 0, 1, 2: node 1 displaces node 0 into second place, then node 2
        // replaces node 0 there, so 1 and 2 are paired. Symbols of weight 0 take part as well.
        int first = -1, second = -1;
        for (int n = 0; n < made; ++n) {
            const auto un = static_cast<std::size_t>(n);
            if (used[un]) continue;
            if (first < 0) first = n;
            else if (t.weight[un] < t.weight[static_cast<std::size_t>(first)]) second = first, first = n;
            else if (second < 0 || t.weight[un] < t.weight[static_cast<std::size_t>(second)]) second = n;
        }
        // Both are set by now: each round starts with at least two free nodes, and the last one
        // with exactly two.
        used[static_cast<std::size_t>(first)] = used[static_cast<std::size_t>(second)] = true;
        const auto m = static_cast<std::size_t>(made);
        t.weight[m] = t.weight[static_cast<std::size_t>(first)] + t.weight[static_cast<std::size_t>(second)];
        t.child0[m] = first;
        t.child1[m] = second;
    }
    return t;
}

struct BitCode {
    std::vector<std::uint8_t> bits;   // in the order they are written
};

// Walks the tree depth first with one shared path, which is back to its old length when a call
// returns. The root is a joined node, so even a symbol of weight 0 gets a code of at least one
// bit.
void collectCodes(const Tree& t, int node, std::vector<std::uint8_t>& path, std::array<BitCode, kSymbols>& codes) {
    if (node < kSymbols) {
        codes[static_cast<std::size_t>(node)].bits = path;
        return;
    }
    path.push_back(0);
    collectCodes(t, t.child0[static_cast<std::size_t>(node)], path, codes);
    path.back() = 1;
    collectCodes(t, t.child1[static_cast<std::size_t>(node)], path, codes);
    path.pop_back();
}

// Packs fields of any width without gaps, highest bit first: the value 5 in 3 bits gives the byte
// 0xA0. Unused bits of the last byte stay zero.
class MsbWriter {
public:
    void bits(std::uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used_ % 8 == 0) out.push_back(0);
            if ((value >> i) & 1) out.back() |= static_cast<std::uint8_t>(0x80 >> (used_ % 8));
            ++used_;
        }
    }
    Bytes out;

private:
    // Counts bits, not bytes; a multiple of 8 means the next bit opens a new byte.
    std::size_t used_ = 0;
};

int bitWidth(std::uint64_t value) {
    // Zero still takes one bit. The loop tests the width before it shifts, because a shift by 64
    // is undefined.
    int width = 1;
    while (width < 64 && (value >> width) != 0) ++width;
    return width;
}

// The width goes first, less one, so 6 bits cover widths 1 to 64. The value 300 needs 9 bits: 8 is
// written in 6 bits, then 300 in 9.
void putSizeField(MsbWriter& w, std::uint64_t value) {
    const int width = bitWidth(value);
    w.bits(static_cast<std::uint64_t>(width - 1), 6);
    w.bits(value, width);
}

// After the two sizes, each weight is written as its difference from the one before: 3 bits for a
// width code k, a sign bit and 2k + 2 bits of value. From 100 down to 93 the difference is 7, so k
// is 1, the sign is set and 4 value bits follow.
Bytes huffmanHeader(std::uint64_t decodedSize, std::uint64_t storedSize, const std::array<std::uint16_t, kSymbols>& weights) {
    MsbWriter w;
    putSizeField(w, decodedSize);
    putSizeField(w, storedSize);
    for (int i = 0; i < kSymbols; ++i) {
        const std::uint16_t now = weights[static_cast<std::size_t>(i)];
        const std::uint16_t before = i == 0 ? 0 : weights[static_cast<std::size_t>(i - 1)];
        const bool minus = i > 0 && now < before;
        const std::uint32_t v = i == 0 ? now : minus ? before - now : now - before;
        // k ends at 7, which gives 16 bits, enough for the largest difference of 65535.
        int k = 0;
        while (k < 7 && v >= (1u << (2 * k + 2))) ++k;
        w.bits(static_cast<std::uint64_t>(k), 3);
        w.bits(minus ? 1 : 0, 1);
        w.bits(v, 2 * k + 2);
    }
    return w.out;
}

// ---- the archive ----

struct Node {
    std::string name;
    bool folder = false;
    // Points into the caller's ArchiveContents, which must outlive the nodes; null for folders.
    const ArchiveInputFile* file = nullptr;
    // An index into the node list; -1 marks the root and ends the walks up the tree.
    int parent = -1;
    std::vector<int> children;
    // This offset and the next two each count from the start of their own table: files,
    // directories, names.
    std::uint64_t entryOffset = 0;
    std::uint64_t directoryOffset = 0;
    std::uint64_t nameOffset = 0;
};

// Finds the child or adds it. A file and a folder of the same name are separate nodes, and a
// repeated file path reuses its node.
int childNamed(std::vector<Node>& nodes, int parent, const std::string& name, bool folder) {
    for (int c : nodes[static_cast<std::size_t>(parent)].children)
        if (nodes[static_cast<std::size_t>(c)].name == name && nodes[static_cast<std::size_t>(c)].folder == folder) return c;
    // This can move the nodes in memory, so the parent is looked up again by index rather than
    // held by reference.
    nodes.push_back({name, folder, nullptr, parent, {}, 0, 0, 0});
    const int made = static_cast<int>(nodes.size()) - 1;
    nodes[static_cast<std::size_t>(parent)].children.push_back(made);
    return made;
}

// Makes the missing folders along the path: "a/b/c.txt" gives a, b inside it and the file in b.
// With a null file the last element is a folder too. Empty folder elements, as from a doubled
// slash, are skipped.
void addPath(std::vector<Node>& nodes, const std::string& path, const ArchiveInputFile* file) {
    int at = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string element = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const bool last = slash == std::string::npos;
        if (last && file) {
            const int made = childNamed(nodes, at, element, false);
            nodes[static_cast<std::size_t>(made)].file = file;
            return;
        }
        if (!element.empty()) at = childNamed(nodes, at, element, true);
        if (last) return;
        start = slash + 1;
    }
}

// The search form can end in zero bytes as padding; they are cut off because this text goes into a
// file's key.
std::string searchText(const std::string& utf8, int codePage) {
    const std::string form = makeArchiveSearchName(encodeArchiveName(utf8, codePage), codePage).form;
    return form.substr(0, form.find('\0'));
}

std::string effectiveKeyString(const ArchiveContents& contents) {
    return contents.keyString.value_or(std::string(kDefaultArchiveKeyString)).substr(0, kMaxArchiveKeyStringBytes);
}

// Gives the bytes as they lie in the archive and reports the size after each step. A step that did
// not run leaves kArchiveNotCompressed in its size, and for an empty file neither runs.
Bytes storedBytesOf(const ArchiveContents& contents, const ArchiveInputFile& file, std::uint64_t& lzSize, std::uint64_t& huffmanSize) {
    lzSize = huffmanSize = kArchiveNotCompressed;
    if (file.bytes.empty()) return {};
    Bytes base = file.lz ? encodeArchiveLz(file.bytes) : file.bytes;
    if (file.lz) lzSize = base.size();
    if (!file.huffman) return base;
    const std::uint64_t edge = std::uint64_t{contents.huffmanKB} * 1024;
    // Otherwise only the first and last huffmanKB kilobytes are coded, joined into one block. With
    // 10 and 30000 bytes, 20480 are coded and the 9520 between them follow plain. If the two ends
    // would meet or overlap, everything is coded.
    if (contents.huffmanKB == kArchiveHuffmanWholeFile || edge * 2 >= base.size()) {
        Bytes block = encodeArchiveHuffman(base);
        huffmanSize = block.size();
        return block;
    }
    Bytes ends(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(edge));
    ends.insert(ends.end(), base.end() - static_cast<std::ptrdiff_t>(edge), base.end());
    Bytes stored = encodeArchiveHuffman(ends);
    // Taken before the plain middle is added, so it covers the coded block alone.
    huffmanSize = stored.size();
    stored.insert(stored.end(), base.begin() + static_cast<std::ptrdiff_t>(edge), base.end() - static_cast<std::ptrdiff_t>(edge));
    return stored;
}

Bytes packTable(const ArchiveContents& contents, std::span<const std::uint8_t> table) {
    Bytes stored = contents.tableUncompressed ? Bytes(table.begin(), table.end()) : encodeArchiveHuffman(encodeArchiveLz(table));
    // The table's key comes from the key string alone, while a file's key also takes in its path.
    if (!contents.noKey) xorWithArchiveKey(stored, createArchiveKey(effectiveKeyString(contents)), 0);
    return stored;
}

}  // namespace

// A greedy encoder: at each position it tries the latest earlier place with the same hash of four
// bytes, and writes a match or a literal. The caller may force the escape byte; otherwise the
// rarest one is used, as every literal escape costs two bytes.
std::vector<std::uint8_t> encodeArchiveLz(std::span<const std::uint8_t> data, std::optional<std::uint8_t> lzEscape) {
    const std::uint8_t escape = lzEscape.value_or(leastFrequentByte(data));
    // The header's room is taken first; both sizes are filled in at the end, when the output
    // length is known.
    Bytes out(kArchiveLzHeaderSize);
    out[8] = escape;
    // Both limits come from the token: three distance bytes reach 1 << 24, and a 13-bit length
    // code goes up to 8191, plus 4.
    constexpr std::size_t kWindow = 1u << 24, kMaxLength = 8195;
    std::vector<std::int64_t> head(1u << 16, -1);
    const auto hashAt = [&](std::size_t i) {
        std::uint32_t v;
        // memcpy reads four bytes at any alignment; callers check that four are left.
        std::memcpy(&v, data.data() + i, 4);
        return (v * 2654435761u) >> 16;
    };
    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t length = 0, distance = 0;
        if (i + 4 <= data.size()) {
            const std::uint32_t h = hashAt(i);
            const std::int64_t candidate = head[h];
            head[h] = static_cast<std::int64_t>(i);
            // Different bytes can share a hash, so a candidate is just a hint: the comparison
            // starts from its first byte. A match may run past i into the bytes it produces, which
            // is how a run is coded at distance 1.
            if (candidate >= 0 && i - static_cast<std::size_t>(candidate) <= kWindow) {
                const auto c = static_cast<std::size_t>(candidate);
                const std::size_t limit = std::min(kMaxLength, data.size() - i);
                while (length < limit && data[c + length] == data[i + length]) ++length;
                distance = i - c;
            }
        }
        // A match must be longer than its token. Four bytes at distance 200 cost 3 and are taken;
        // at distance 300 they cost 4 and stay literals.
        if (length >= 4 && length > lzTokenSize(length, distance)) {
            putLzMatch(out, escape, length, distance);
            // Inside a match just every third position is entered in the hash table, which saves
            // time at the price of some missed matches.
            for (std::size_t k = i + 1; k < i + length && k + 4 <= data.size(); k += 3) head[hashAt(k)] = static_cast<std::int64_t>(k);
            i += length;
            continue;
        }
        out.push_back(data[i]);
        if (data[i] == escape) out.push_back(escape);
        ++i;
    }
    set(out, 0, data.size(), 4);
    set(out, 4, out.size(), 4);
    return out;
}

std::vector<std::uint8_t> encodeArchiveHuffman(std::span<const std::uint8_t> data) {
    std::array<std::uint64_t, kSymbols> counts{};
    for (std::uint8_t b : data) ++counts[b];
    const std::uint64_t most = *std::max_element(counts.begin(), counts.end());
    std::array<std::uint16_t, kSymbols> weights{};
    for (int s = 0; s < kSymbols; ++s) {
        // Weights are 16 bits wide, so larger counts are scaled down, and a byte that occurs keeps
        // at least 1. With a highest count of 131070, a count of 1 scales to 0 and is raised to 1.
        const std::uint64_t c = counts[static_cast<std::size_t>(s)];
        weights[static_cast<std::size_t>(s)] =
            static_cast<std::uint16_t>(most <= 65535 ? c : c == 0 ? 0 : std::max<std::uint64_t>(1, c * 65535 / most));
    }
    // Built from the scaled weights, not the counts, since the weights are what the header carries
    // for rebuilding the tree.
    const Tree tree = buildTree(weights);
    std::array<BitCode, kSymbols> codes;
    std::vector<std::uint8_t> path;
    collectCodes(tree, kNodes - 1, path, codes);
    // Codes as (value, length) with the first bit lowest, for a fast LSB-first writer.
    std::array<std::uint64_t, kSymbols> value{};
    std::array<unsigned, kSymbols> length{};
    std::uint64_t totalBits = 0;
    for (int s = 0; s < kSymbols; ++s) {
        const auto& bits = codes[static_cast<std::size_t>(s)].bits;
        // Up to 7 bits can be waiting in the 64-bit window when a code is added, so 56 leaves
        // room.
        if (bits.size() > 56) throw std::runtime_error("Huffman code too long for the test writer");
        for (std::size_t k = 0; k < bits.size(); ++k) value[static_cast<std::size_t>(s)] |= std::uint64_t{bits[k]} << k;
        length[static_cast<std::size_t>(s)] = static_cast<unsigned>(bits.size());
        totalBits += counts[static_cast<std::size_t>(s)] * bits.size();
    }
    const std::uint64_t codeBytes = (totalBits + 7) / 8;
    std::uint64_t stored = 0;
    Bytes header;
    for (int pass = 0; pass < 4; ++pass) {   // the stored size field's width depends on itself
        header = huffmanHeader(data.size(), stored, weights);
        stored = header.size() + codeBytes;
    }
    Bytes out = header;
    out.reserve(out.size() + codeBytes + 8);
    std::uint64_t window = 0;
    unsigned used = 0;
    for (std::uint8_t b : data) {
        // New bits go in above those waiting and whole bytes leave from the bottom, so within a
        // byte the first bit is the lowest, the reverse of the header.
        window |= value[b] << used;
        used += length[b];
        while (used >= 8) {
            out.push_back(static_cast<std::uint8_t>(window));
            window >>= 8;
            used -= 8;
        }
    }
    if (used > 0) out.push_back(static_cast<std::uint8_t>(window));
    return out;
}

std::vector<std::uint8_t> writeArchive(const ArchiveContents& contents, ArchiveLayout& layout) {
    const int codePage = archiveCodePage(contents.charCodeFormat);
    // Node 0 is the nameless root, where addPath starts.
    std::vector<Node> nodes(1);
    nodes[0].folder = true;
    for (const auto& folder : contents.emptyFolders) addPath(nodes, folder, nullptr);
    for (const auto& file : contents.files) addPath(nodes, file.path, &file);

    // Folders breadth first: the root's entries follow its own entry, then each folder's.
    std::vector<int> folders{0};
    // The list grows while it is walked, hence the index. The order fixed here is used again
    // below, when the tables are written.
    for (std::size_t k = 0; k < folders.size(); ++k)
        for (int c : nodes[static_cast<std::size_t>(folders[k])].children)
            if (nodes[static_cast<std::size_t>(c)].folder) folders.push_back(c);
    // The root's own entry fills the first slot. A folder's children then lie side by side, so its
    // directory record needs just the first offset and a count. With E as the entry size, a root
    // holding folder a and file b, and c inside a, gives a at E, b at 2E and c at 3E.
    std::uint64_t entryAt = kArchiveFileEntrySize;
    std::map<int, std::uint64_t> firstEntry;
    for (std::size_t k = 0; k < folders.size(); ++k) {
        Node& folder = nodes[static_cast<std::size_t>(folders[k])];
        // A directory record is four 8-byte fields, and the k-th folder's record is the k-th one
        // written.
        folder.directoryOffset = k * 32;
        firstEntry[folders[k]] = entryAt;
        for (int c : folder.children) {
            nodes[static_cast<std::size_t>(c)].entryOffset = entryAt;
            entryAt += kArchiveFileEntrySize;
        }
    }

    Bytes names;
    for (Node& n : nodes) {
        // A name record is two 2-byte values, the search form, and the name as written, padded
        // with zeros to the search form's length.
        n.nameOffset = names.size();
        const std::string encoded = encodeArchiveName(n.name, codePage);
        const ArchiveSearchName search = makeArchiveSearchName(encoded, codePage);
        put(names, search.units, 2);
        put(names, search.parity, 2);
        names.insert(names.end(), search.form.begin(), search.form.end());
        std::string written = encoded;
        written.resize(search.form.size(), '\0');
        names.insert(names.end(), written.begin(), written.end());
    }

    // The file table has its full size from the start, because writeEntry fills entries at their
    // offsets and not in sequence.
    Bytes data, files(entryAt, 0), directories;
    const std::string keyString = effectiveKeyString(contents);
    // For a folder, dataOffset holds the place of its directory record.
    const auto writeEntry = [&](const Node& n, std::uint64_t dataOffset, std::uint64_t size, std::uint64_t lz, std::uint64_t huff) {
        const std::size_t at = static_cast<std::size_t>(n.entryOffset);
        set(files, at, n.nameOffset, 8);
        set(files, at + 8, n.folder ? 0x10 : 0x20, 8);
        set(files, at + 16, 0x01D0000000000000ull, 8);
        set(files, at + 24, 0x01D0000000000001ull, 8);
        set(files, at + 32, 0x01D0000000000002ull, 8);
        set(files, at + 40, dataOffset, 8);
        set(files, at + 48, size, 8);
        set(files, at + 56, lz, 8);
        set(files, at + 64, huff, 8);
    };
    for (int f : folders) {
        const Node& folder = nodes[static_cast<std::size_t>(f)];
        writeEntry(folder, folder.directoryOffset, 0, kArchiveNotCompressed, kArchiveNotCompressed);
        put(directories, folder.entryOffset, 8);
        // The root has no parent, and the all-purpose marker kArchiveNotCompressed stands in that
        // field.
        put(directories, folder.parent < 0 ? kArchiveNotCompressed : nodes[static_cast<std::size_t>(folder.parent)].directoryOffset, 8);
        put(directories, folder.children.size(), 8);
        put(directories, firstEntry[f], 8);
        for (int c : folder.children) {
            const Node& n = nodes[static_cast<std::size_t>(c)];
            // A subfolder's entry is written when the outer loop reaches it.
            if (n.folder) continue;
            std::uint64_t lz, huff;
            Bytes stored = storedBytesOf(contents, *n.file, lz, huff);
            if (!contents.noKey) {
                // The file's key text is the key string, the file's name, then its folders from
                // the innermost outwards, without the root: for a/b/c.txt the search texts of
                // c.txt, b and a.
                std::string fileKey = keyString + searchText(n.name, codePage);
                for (int up = f; nodes[static_cast<std::size_t>(up)].parent >= 0; up = nodes[static_cast<std::size_t>(up)].parent)
                    fileKey += searchText(nodes[static_cast<std::size_t>(up)].name, codePage);
                fileKey.resize(std::min(fileKey.size(), kMaxFileKeyStringBytes));
                xorWithArchiveKey(stored, createArchiveKey(fileKey), n.file->bytes.size());
            }
            // The offset is taken before the bytes are added and counts from the start of the
            // data, not of the archive.
            writeEntry(n, data.size(), n.file->bytes.size(), lz, huff);
            data.insert(data.end(), stored.begin(), stored.end());
        }
    }

    layout.fileTableOffset = names.size();
    layout.directoryTableOffset = names.size() + files.size();
    // Kept plain, before packing, so a test can alter it and hand it to replaceArchiveTable.
    layout.table = names;
    layout.table.insert(layout.table.end(), files.begin(), files.end());
    layout.table.insert(layout.table.end(), directories.begin(), directories.end());
    layout.headTableStart = kArchiveHeaderSize + data.size();

    Bytes archive;
    put(archive, kArchiveMagic, 2);
    put(archive, contents.version, 2);
    // The size of the plain table, not the packed one; replaceArchiveTable rewrites this field at
    // offset 4.
    put(archive, layout.table.size(), 4);
    put(archive, kArchiveHeaderSize, 8);
    put(archive, layout.headTableStart, 8);
    put(archive, layout.fileTableOffset, 8);
    put(archive, layout.directoryTableOffset, 8);
    put(archive, contents.charCodeFormat, 4);
    const std::uint32_t flags = (contents.noKey ? kArchiveFlagNoKey : 0) | (contents.tableUncompressed ? kArchiveFlagTableUncompressed : 0) |
                                (std::uint32_t{contents.keyGeneration} << 16);
    put(archive, flags, 4);
    archive.push_back(contents.huffmanKB);
    // Fills the header up to its fixed size; the data must start exactly there, as the offsets
    // above assume.
    archive.resize(kArchiveHeaderSize, 0);
    archive.insert(archive.end(), data.begin(), data.end());
    const Bytes table = packTable(contents, layout.table);
    archive.insert(archive.end(), table.begin(), table.end());
    return archive;
}

std::vector<std::uint8_t> writeArchive(const ArchiveContents& contents) {
    ArchiveLayout layout;
    return writeArchive(contents, layout);
}

void writeArchiveFile(const std::filesystem::path& path, const ArchiveContents& contents) {
    const Bytes bytes = writeArchive(contents);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Cuts the old table off, corrects the size field and appends the new table, packed under the same
// key and options. The section offsets in the header stay as they were. The archive is taken by
// value, so the caller's copy is unchanged.
std::vector<std::uint8_t> replaceArchiveTable(const ArchiveContents& contents, std::vector<std::uint8_t> archive,
                                              const ArchiveLayout& layout, std::span<const std::uint8_t> table) {
    archive.resize(static_cast<std::size_t>(layout.headTableStart));
    set(archive, 4, table.size(), 4);
    const Bytes packed = packTable(contents, table);
    archive.insert(archive.end(), packed.begin(), packed.end());
    return archive;
}

}  // namespace support
