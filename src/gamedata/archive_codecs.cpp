#include "gamedata/archive_codecs.h"

#include <array>
#include <cstring>

#include "gamedata/byte_cursor.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

// ---- LZ ----

struct LzHeader {
    std::uint32_t decodedSize = 0;
    std::uint32_t storedSize = 0;
    std::uint8_t escape = 0;
};

std::optional<LzHeader> readLzHeader(Bytes block) {
    ByteCursor in(block);
    LzHeader h;
    h.decodedSize = in.u32le();
    h.storedSize = in.u32le();
    h.escape = in.u8();
    if (!in.ok()) return std::nullopt;
    return h;
}

// Copies a match one byte after another in effect: a distance shorter than the length
// repeats the bytes the match itself produces.
void copyMatch(std::uint8_t* out, std::size_t at, std::size_t distance, std::size_t length) {
    std::uint8_t* to = out + at;
    const std::uint8_t* from = to - distance;
    if (distance >= length) {
        std::memcpy(to, from, length);
    } else if (distance >= 8) {
        std::size_t k = 0;
        for (; k + 8 <= length; k += 8) std::memcpy(to + k, from + k, 8);
        for (; k < length; ++k) to[k] = from[k];
    } else {
        for (std::size_t k = 0; k < length; ++k) to[k] = from[k];
    }
}

// ---- Huffman ----

constexpr int kSymbols = 256;
constexpr int kNodes = 2 * kSymbols - 1;
constexpr int kRoot = kNodes - 1;
constexpr int kTableBits = 11;
constexpr std::uint32_t kTableMask = (1u << kTableBits) - 1;
constexpr int kCodesPerRefill = 5;
// A table entry: bits 0-15 a symbol (or, with kLongCode, the tree node reached after
// kTableBits bits), bits 16-23 the code length.
constexpr std::uint32_t kLongCode = 1u << 31;
// A pair table entry: like a table entry, with a second symbol in bits 8-15 and flag kTwoSymbols
// when both codes fit in the kTableBits bits looked up; bits 16-23 hold both lengths together.
constexpr std::uint32_t kTwoSymbols = 1u << 24;
using HuffmanTable = std::array<std::uint32_t, 1u << kTableBits>;

// Header fields are read most significant bit first.
class MsbBitReader {
public:
    explicit MsbBitReader(Bytes bytes) : bytes_(bytes) {}
    std::uint64_t bits(int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (position_ >= bytes_.size() * 8) {
                failed_ = true;
                return 0;
            }
            const int bit = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1;
            value = (value << 1) | static_cast<std::uint64_t>(bit);
            ++position_;
        }
        return value;
    }
    bool ok() const { return !failed_; }
    std::size_t nextByte() const { return (position_ + 7) / 8; }

private:
    Bytes bytes_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

struct HuffmanTree {
    std::array<std::uint64_t, kNodes> weight{};
    std::array<std::uint16_t, kNodes> child0{};
    std::array<std::uint16_t, kNodes> child1{};
};

struct HuffmanHeader {
    std::uint64_t decodedSize = 0;
    std::array<std::uint16_t, kSymbols> weights{};
    std::size_t codeStart = 0;
};

std::optional<std::uint64_t> readSizeField(MsbBitReader& in) {
    const int width = static_cast<int>(in.bits(6)) + 1;
    const std::uint64_t value = in.bits(width);
    if (!in.ok()) return std::nullopt;
    return value;
}

std::optional<HuffmanHeader> readHuffmanHeader(Bytes block) {
    MsbBitReader in(block);
    HuffmanHeader h;
    const auto decoded = readSizeField(in);
    if (!decoded || !readSizeField(in)) return std::nullopt;  // the stored size is not needed
    h.decodedSize = *decoded;
    std::uint16_t previous = 0;
    for (int i = 0; i < kSymbols; ++i) {
        const int k = static_cast<int>(in.bits(3));
        const bool minus = in.bits(1) != 0;
        const auto v = static_cast<std::uint16_t>(in.bits(2 * k + 2));
        // Each weight is a difference from the one before, modulo 65536.
        if (i == 0) previous = v;
        else previous = static_cast<std::uint16_t>(minus ? previous - v : previous + v);
        h.weights[static_cast<std::size_t>(i)] = previous;
    }
    if (!in.ok()) return std::nullopt;
    h.codeStart = in.nextByte();
    return h;
}

// Pairs the two lightest free nodes 255 times. Ties go to the lower index: a later node
// replaces a pick only when strictly lighter, and the first pick it displaces becomes the
// second. The writer does the same, so this order is part of the format.
void buildTree(const std::array<std::uint16_t, kSymbols>& weights, HuffmanTree& tree) {
    std::array<bool, kNodes> used{};
    for (int i = 0; i < kSymbols; ++i) tree.weight[static_cast<std::size_t>(i)] = weights[static_cast<std::size_t>(i)];
    for (int made = kSymbols; made < kNodes; ++made) {
        int first = -1, second = -1;
        for (int n = 0; n < made; ++n) {
            if (used[static_cast<std::size_t>(n)]) continue;
            const std::uint64_t w = tree.weight[static_cast<std::size_t>(n)];
            if (first < 0) {
                first = n;
            } else if (w < tree.weight[static_cast<std::size_t>(first)]) {
                second = first;
                first = n;
            } else if (second < 0 || w < tree.weight[static_cast<std::size_t>(second)]) {
                second = n;
            }
        }
        used[static_cast<std::size_t>(first)] = used[static_cast<std::size_t>(second)] = true;
        const auto m = static_cast<std::size_t>(made);
        tree.weight[m] = tree.weight[static_cast<std::size_t>(first)] + tree.weight[static_cast<std::size_t>(second)];
        tree.child0[m] = static_cast<std::uint16_t>(first);
        tree.child1[m] = static_cast<std::uint16_t>(second);
    }
}

// The lookup table for the first kTableBits code bits. Codes are read least significant bit
// first, so the first bit of a code is bit 0 of the index.
void buildTable(const HuffmanTree& tree, HuffmanTable& table) {
    struct Step {
        std::uint16_t node;
        std::uint8_t depth;
        std::uint32_t code;
    };
    Step stack[2 * kTableBits + 2];
    int top = 0;
    stack[top++] = {kRoot, 0, 0};
    while (top > 0) {
        const Step s = stack[--top];
        if (s.node < kSymbols) {
            for (std::uint32_t i = s.code; i <= kTableMask; i += 1u << s.depth)
                table[i] = s.node | (std::uint32_t{s.depth} << 16);
        } else if (s.depth == kTableBits) {
            table[s.code] = kLongCode | s.node | (std::uint32_t{kTableBits} << 16);
        } else {
            const auto d = static_cast<std::uint8_t>(s.depth + 1);
            stack[top++] = {tree.child0[s.node], d, s.code};
            stack[top++] = {tree.child1[s.node], d, s.code | (1u << s.depth)};
        }
    }
}

// Two symbols per lookup where the first code leaves room for the whole second one. Codes of
// already-compressed files (images, sounds) are about 8 bits long and still take one lookup
// each; data and text files, with shorter codes, decode two symbols in most lookups.
void buildPairTable(const HuffmanTable& single, HuffmanTable& pairs) {
    for (std::uint32_t i = 0; i <= kTableMask; ++i) {
        const std::uint32_t first = single[i];
        pairs[i] = first;
        if (first & kLongCode) continue;
        const std::uint32_t firstLength = (first >> 16) & 0xFF;
        const std::uint32_t second = single[i >> firstLength];
        const std::uint32_t secondLength = (second >> 16) & 0xFF;
        if ((second & kLongCode) || firstLength + secondLength > kTableBits) continue;
        pairs[i] = kTwoSymbols | ((firstLength + secondLength) << 16) | ((second & 0xFF) << 8) | (first & 0xFF);
    }
}

// Code bits, least significant first, in a 64-bit window. Only real input bits are ever
// counted; bits past the end read as 0 in the window but a code that needs them fails.
class LsbBitWindow {
public:
    explicit LsbBitWindow(Bytes bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    void refill() {
        if (end_ - p_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p_, 8);
            window_ |= word << count_;
            p_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 55 && p_ < end_) {
            window_ |= std::uint64_t{*p_++} << count_;
            count_ += 8;
        }
    }
    std::uint64_t peek() const { return window_; }
    unsigned count() const { return count_; }
    void drop(unsigned n) {
        window_ >>= n;
        count_ -= n;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::uint64_t window_ = 0;
    unsigned count_ = 0;
};

// Follows a code past the table, one bit at a time, from the node the table reached.
bool decodeLongCode(const HuffmanTree& tree, LsbBitWindow& bits, std::uint32_t node, std::uint8_t& symbol) {
    while (node >= kSymbols) {
        if (bits.count() == 0) bits.refill();
        if (bits.count() == 0) return false;
        node = (bits.peek() & 1) ? tree.child1[node] : tree.child0[node];
        bits.drop(1);
    }
    symbol = static_cast<std::uint8_t>(node);
    return true;
}

}  // namespace

bool fitsArchiveExpansion(std::uint64_t decoded, std::uint64_t stored, std::uint64_t expansion) {
    // A little slack for blocks whose header is most of their size.
    constexpr std::uint64_t kSlack = 64;
    if (stored > (~std::uint64_t{0} - kSlack) / expansion) return true;
    return decoded <= stored * expansion + kSlack;
}

std::optional<std::uint64_t> archiveLzDecodedSize(std::span<const std::uint8_t> block) {
    const auto h = readLzHeader(block);
    if (!h) return std::nullopt;
    return h->decodedSize;
}

bool decodeArchiveLz(std::span<const std::uint8_t> block, std::span<std::uint8_t> out) {
    const auto h = readLzHeader(block);
    if (!h || h->decodedSize != out.size() || h->storedSize < kArchiveLzHeaderSize || h->storedSize > block.size())
        return false;
    const std::uint8_t* in = block.data();
    std::size_t p = kArchiveLzHeaderSize;
    const std::size_t end = h->storedSize;
    const std::uint8_t escape = h->escape;
    std::uint8_t* o = out.data();
    std::size_t at = 0;
    const std::size_t size = out.size();
    while (p < end) {
        // A run of literals up to the next escape byte goes in one copy.
        const auto* next = static_cast<const std::uint8_t*>(std::memchr(in + p, escape, end - p));
        const std::size_t run = (next ? static_cast<std::size_t>(next - in) : end) - p;
        if (run > size - at) return false;
        if (run != 0) std::memcpy(o + at, in + p, run);  // `o` is null when `out` is empty
        at += run;
        p += run;
        if (p == end) break;
        if (++p == end) return false;  // an escape byte with nothing after it
        const std::uint8_t c = in[p++];
        if (c == escape) {
            if (at == size) return false;
            o[at++] = escape;
            continue;
        }
        const unsigned v = c > escape ? c - 1u : c;
        std::size_t length = v >> 3;
        if (v & 4) {
            if (p == end) return false;
            length |= std::size_t{in[p++]} << 5;
        }
        length += 4;
        const unsigned distanceBytes = (v & 3) + 1;
        if (distanceBytes > 3 || end - p < distanceBytes) return false;
        std::size_t distance = 0;
        for (unsigned k = 0; k < distanceBytes; ++k) distance |= std::size_t{in[p++]} << (8 * k);
        distance += 1;
        if (distance > at || length > size - at) return false;
        copyMatch(o, at, distance, length);
        at += length;
    }
    return at == size;
}

std::optional<std::uint64_t> archiveHuffmanDecodedSize(std::span<const std::uint8_t> block) {
    MsbBitReader in(block);
    return readSizeField(in);
}

bool decodeArchiveHuffman(std::span<const std::uint8_t> block, std::span<std::uint8_t> out) {
    const auto header = readHuffmanHeader(block);
    if (!header || header->decodedSize != out.size()) return false;
    if (out.empty()) return true;
    if (header->codeStart > block.size()) return false;
    HuffmanTree tree;
    buildTree(header->weights, tree);
    HuffmanTable table, pairs;
    buildTable(tree, table);
    buildPairTable(table, pairs);

    LsbBitWindow bits(block.subspan(header->codeStart));
    std::uint8_t* o = out.data();
    const std::size_t size = out.size();
    std::size_t at = 0;
    while (at < size) {
        bits.refill();
        // A refilled window holds at least 56 bits, five lookups of up to kTableBits bits:
        // decode them without checking the window or the output between them.
        if (bits.count() >= kCodesPerRefill * kTableBits && size - at >= 2 * kCodesPerRefill) {
            int k = 0;
            for (; k < kCodesPerRefill; ++k) {
                const std::uint32_t entry = pairs[bits.peek() & kTableMask];
                if (entry & kLongCode) break;
                bits.drop((entry >> 16) & 0xFF);
                o[at] = static_cast<std::uint8_t>(entry);
                o[at + 1] = static_cast<std::uint8_t>(entry >> 8);
                at += (entry & kTwoSymbols) ? 2 : 1;
            }
            if (k == kCodesPerRefill) continue;
        }
        const std::uint32_t entry = table[bits.peek() & kTableMask];
        const unsigned length = (entry >> 16) & 0xFF;
        if (length > bits.count()) return false;
        bits.drop(length);
        if (entry & kLongCode) {
            if (!decodeLongCode(tree, bits, entry & 0xFFFF, o[at])) return false;
            ++at;
        } else {
            o[at++] = static_cast<std::uint8_t>(entry);
        }
    }
    return true;
}
