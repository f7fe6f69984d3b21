#include <algorithm>
#include <cstring>
#include <deque>
#include <string_view>

#include "base/closed_text_marks.h"
#include "base/control_sequence.h"
#include "base/text_bound.h"
#include "catalogue/translate.h"
#include "text/text_code_parts.h"
#include "text/text_codes.h"
#include "text/text_report.h"
#include "variables/game_variables.h"

namespace {

using namespace text_code_parts;

// A text held as views in text order, read by position: what one pass of the piece expansion
// tokenizes and takes its untouched bytes from.
class PieceRope {
public:
    PieceRope(const std::vector<TextView>& pieces, const Game_Variables& store) {
        for (const TextView& piece : pieces) {
            if (piece.bytes.empty()) continue;
            pieces_.push_back(piece.bytes);
            ids_.push_back(piece.keptId);
            starts_.push_back(size_);
            size_ += piece.bytes.size();
            // The kept text the view is, whole, looked up afresh: the pass reads nothing before
            // its walk is done, so the object stays where it is found for the walk.
            const std::string* kept = piece.keptId != 0 ? store.plainString(piece.keptId) : nullptr;
            const bool whole = kept && kept->data() == piece.bytes.data() && kept->size() == piece.bytes.size();
            kept_.push_back(whole ? kept : nullptr);
        }
        closed_.assign(pieces_.size(), Closed::Unknown);
    }
    std::uint64_t size() const { return size_; }
    // The piece holding byte pos (pos below size()).
    std::size_t pieceAt(std::uint64_t pos) const {
        return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), pos) - starts_.begin()) - 1;
    }
    unsigned char byte(std::uint64_t pos) const {
        if (pos >= size_) return 0;
        const std::size_t k = pieceAt(pos);
        return static_cast<unsigned char>(pieces_[k][static_cast<std::size_t>(pos - starts_[k])]);
    }
    // Up to n bytes from pos, as far as the text goes.
    std::string window(std::uint64_t pos, std::size_t n) const {
        std::string out;
        while (out.size() < n && pos < size_) {
            const std::size_t k = pieceAt(pos);
            const std::string_view rest = pieces_[k].substr(static_cast<std::size_t>(pos - starts_[k]));
            const std::string_view taken = rest.substr(0, n - out.size());
            out.append(taken);
            pos += taken.size();
        }
        return out;
    }
    // Where the walk standing at pos goes on: past the closed kept texts it stands in at their
    // start. No code begins in such a text and none, nor a control sequence, runs on past its
    // end, so the walk through it would find nothing and end at its end, whatever came before
    // or follows.
    std::uint64_t pastClosedTexts(std::uint64_t pos) const {
        while (pos < size_) {
            const std::size_t k = pieceAt(pos);
            if (!atClosedTextStart(k, pos)) break;
            pos = starts_[k] + pieces_[k].size();
        }
        return pos;
    }
    // The first byte at or after pos that can begin a block or a code, or size(), stepping over
    // the closed kept texts the search meets at their start.
    std::uint64_t nextSpecial(std::uint64_t pos) const {
        while (pos < size_) {
            const std::size_t k = pieceAt(pos);
            if (atClosedTextStart(k, pos)) {
                pos = starts_[k] + pieces_[k].size();
                continue;
            }
            const std::size_t at = nextSpecialByte(pieces_[k], static_cast<std::size_t>(pos - starts_[k]));
            if (at < pieces_[k].size()) return starts_[k] + at;
            pos = starts_[k] + pieces_[k].size();
        }
        return size_;
    }
    // The views of bytes [from, to), last first, each with its piece's kept id (the next pass
    // finds whether a view is still the whole text).
    void pushBackwards(std::uint64_t from, std::uint64_t to, std::vector<TextView>& out) const {
        while (to > from) {
            const std::size_t k = pieceAt(to - 1);
            const std::uint64_t begin = std::max(from, starts_[k]);
            out.push_back({pieces_[k].substr(static_cast<std::size_t>(begin - starts_[k]), static_cast<std::size_t>(to - begin)),
                           ids_[k]});
            to = begin;
        }
    }

private:
    enum class Closed : std::uint8_t { Unknown, Yes, No };
    // Whether the walk at pos stands at the start of piece k, a closed kept text: at its first
    // byte, or a few bytes in (a code across the join, as "<" before a text beginning "C>",
    // took them) when none of the bytes before pos can begin a block or a code. The walk of
    // the text alone steps over such bytes to the first that can, so it meets the walk from pos
    // there.
    bool atClosedTextStart(std::size_t k, std::uint64_t pos) const {
        constexpr std::uint64_t kBytesIn = 8;
        const std::uint64_t in = pos - starts_[k];
        if (in > kBytesIn || !kept_[k]) return false;
        return nextSpecialByte(pieces_[k].substr(0, static_cast<std::size_t>(in)), 0) == in && closedAt(k);
    }
    // Whether piece k is a kept text that is closed: its mark says so, or a walk of the text
    // alone finds it, and marks it, so that the next line steps over it at once. A text that
    // is not closed is walked alone once per pass at most (up to its first code, mostly).
    bool closedAt(std::size_t k) const {
        if (closed_[k] == Closed::Unknown) {
            const std::string* kept = kept_[k];
            bool closed = false;
            if (kept && isTextMarkedClosed(*kept)) {
                closed = true;
            } else if (kept && isClosedText(*kept)) {
                markTextClosed(*kept);
                closed = true;
            }
            closed_[k] = closed ? Closed::Yes : Closed::No;
        }
        return closed_[k] == Closed::Yes;
    }

    std::vector<std::string_view> pieces_;
    std::vector<std::int32_t> ids_;
    std::vector<std::uint64_t> starts_;
    std::vector<const std::string*> kept_;
    mutable std::vector<Closed> closed_;
    std::uint64_t size_ = 0;
};

// tokenizeTextCodes over a rope, listing every code (the expansion's own walk).
TextCodeList tokenizeRope(const PieceRope& text) {
    TextCodeList list;
    const auto add = [&](std::uint64_t p, TextCodeId id) {
        list.positions.push_back(static_cast<std::int32_t>(p));
        list.ids.push_back(id);
    };
    const std::uint64_t size = text.size();
    std::uint64_t p = 0;
    while ((p = text.pastClosedTexts(p)) < size) {
        const unsigned char c = text.byte(p);
        if (c == static_cast<unsigned char>(kControlStart)) {
            const std::uint64_t length = p + 1 >= size ? size - p : 1 + std::uint64_t{text.byte(p + 1)};
            p += p + length > size ? size - p : length;
        } else if (c == '\r') {
            add(p, text_code::kCarriageReturn);
            ++p;
        } else if (c == '<' && p + 2 < size && text.byte(p + 2) == '>' &&
                   (text.byte(p + 1) == 'L' || text.byte(p + 1) == 'C' || text.byte(p + 1) == 'R')) {
            add(p, text.byte(p + 1) == 'L' ? 123 : text.byte(p + 1) == 'C' ? 124 : 125);
            p += 3;
        } else if (c != '\\') {
            p = text.nextSpecial(p + 1);
        } else if (p + 1 < size && text.byte(p + 1) == '\\') {
            add(p, text_code::kEscapedBackslash);
            p += 2;
        } else if (p + 1 < size && kCodeStarts.find(static_cast<char>(text.byte(p + 1))) != std::string_view::npos) {
            // The longest prefix is seven bytes, and "\v[" and "\pic[" look one past theirs.
            const TextCodeId id = matchBackslashCode(text.window(p, 8), 0);
            if (id != 0) add(p, id);
            ++p;
        } else {
            add(p, text_code::kLoneBackslash);
            ++p;
        }
    }
    return list;
}

// One pass of the expansion over views. The text is the untouched head of the pass's input,
// up to the code being handled, followed by the tail already handled, kept as views last
// first so that a code's span is taken off its end and its replacement put there.
class PiecePass {
public:
    PiecePass(ExpandContext& context, const Game_Variables& store, std::deque<std::string>& owned)
        : context_(context), store_(store), owned_(owned) {}

    std::vector<TextView> run(const PieceRope& text) {
        const TextCodeList codes = tokenizeRope(text);
        std::uint64_t headEnd = text.size();
        size_ = text.size();
        for (std::size_t k = codes.ids.size(); k-- > 0;) {
            const auto p = static_cast<std::uint64_t>(static_cast<std::uint32_t>(codes.positions[k]));
            if (p >= size_) continue;
            text.pushBackwards(p, headEnd, tail_);
            tailSize_ += headEnd - p;
            headEnd = p;
            handle(codes.ids[k]);
        }
        text.pushBackwards(0, headEnd, tail_);
        std::reverse(tail_.begin(), tail_.end());
        return std::move(tail_);
    }
    std::uint64_t size() const { return size_; }

private:
    // The tail's byte at offset d, or 0 past its end.
    unsigned char tailByte(std::uint64_t d) const {
        for (std::size_t k = tail_.size(); k-- > 0;) {
            const std::string_view piece = tail_[k].bytes;
            if (d < piece.size()) return static_cast<unsigned char>(piece[static_cast<std::size_t>(d)]);
            d -= piece.size();
        }
        return 0;
    }
    // findSkippingControls(tail, "]", 0): a block met first is stepped over whole (as far as the
    // text goes), its "]" bytes with it.
    std::int64_t findClose() const {
        std::uint64_t base = 0, skipTo = 0;
        for (std::size_t k = tail_.size(); k-- > 0;) {
            const std::string_view piece = tail_[k].bytes;
            std::uint64_t at = skipTo > base ? skipTo - base : 0;
            // The piece's next "]" is looked for again only once a block was stepped past it.
            std::size_t close = std::string_view::npos;
            bool closeKnown = false;
            while (at < piece.size()) {
                if (!closeKnown || (close != std::string_view::npos && close < at)) {
                    close = piece.find(']', static_cast<std::size_t>(at));
                    closeKnown = true;
                }
                const std::size_t block = piece.find(kControlStart, static_cast<std::size_t>(at));
                if (close == std::string_view::npos && block == std::string_view::npos) {
                    at = piece.size();
                    break;
                }
                if (block < close) {
                    const std::uint64_t position = base + block;
                    const std::uint64_t end = std::min(tailSize_, position + 1 + tailByte(position + 1));
                    skipTo = std::max(position + 1, end);
                    at = skipTo - base;
                    continue;
                }
                return static_cast<std::int64_t>(base + close);
            }
            base += piece.size();
        }
        return -1;
    }
    // readDecimalPrefix of the tail from offset from, read where it lies.
    std::int32_t readNumber(std::uint64_t from) const {
        std::int64_t value = 0;
        int stage = 0;   // 0 blanks, 1 after a sign or at the digits
        bool negative = false;
        std::uint64_t base = 0;
        for (std::size_t k = tail_.size(); k-- > 0; base += tail_[k].bytes.size()) {
            const std::string_view piece = tail_[k].bytes;
            if (base + piece.size() <= from) continue;
            for (std::size_t i = from > base ? static_cast<std::size_t>(from - base) : 0; i < piece.size(); ++i) {
                const char c = piece[i];
                if (stage == 0 && (c == ' ' || c == '\t')) continue;
                if (stage == 0 && (c == '-' || c == '+')) {
                    negative = c == '-';
                    stage = 1;
                    continue;
                }
                stage = 1;
                if (c < '0' || c > '9') return saturate(negative ? -value : value);
                value = std::min(value * 10 + (c - '0'), std::int64_t{1} << 32);
            }
        }
        return saturate(negative ? -value : value);
    }
    std::string copyOut(std::uint64_t from, std::uint64_t to) const {
        std::string out;
        std::uint64_t base = 0;
        for (std::size_t k = tail_.size(); k-- > 0 && base < to; base += tail_[k].bytes.size()) {
            const std::string_view piece = tail_[k].bytes;
            const std::uint64_t begin = std::max(from, base), end = std::min(to, base + piece.size());
            if (begin < end) out.append(piece.substr(static_cast<std::size_t>(begin - base), static_cast<std::size_t>(end - begin)));
        }
        return out;
    }
    TextView keep(std::string text) {
        if (text.empty()) return {};
        return {owned_.emplace_back(std::move(text))};
    }
    // text.replace(p, removed, replacement) at the tail's start.
    void replaceFront(std::uint64_t removed, TextView replacement) {
        removed = std::min(removed, tailSize_);
        tailSize_ -= removed;
        size_ -= removed;
        while (removed > 0) {
            std::string_view& front = tail_.back().bytes;
            if (front.size() > removed) {
                front.remove_prefix(static_cast<std::size_t>(removed));
                break;
            }
            removed -= front.size();
            tail_.pop_back();
        }
        if (!replacement.bytes.empty()) {
            tail_.push_back(replacement);
            tailSize_ += replacement.bytes.size();
            size_ += replacement.bytes.size();
        }
    }

    void handle(TextCodeId id) {
        if (id == text_code::kCarriageReturn) return replaceFront(1, {});
        if (id == text_code::kEscapedBackslash || id == text_code::kLoneBackslash)
            return replaceFront(id == text_code::kEscapedBackslash ? 2 : 1, keep(makeControlSequence(Kind::Backslash)));
        if (id >= 123 && id <= 125) {
            const Kind kind = id == 123 ? Kind::AlignLeft : id == 124 ? Kind::AlignCenter : Kind::AlignRight;
            return replaceFront(3, keep(makeControlSequence(kind)));
        }
        const CodeEntry* entry = entryFor(id);
        if (!entry) return;
        if (!entry->bracket) return replaceFront(entry->prefix.size(), keep(makeControlSequence(entry->kind)));
        const std::int64_t close = findClose();
        if (close < 0) reportTextError(translateText(entry->missingText), textRunLocation(), "");
        if (close < 0 && entry->action == CodeAction::Database) return;
        PlannedCode code;
        code.id = id;
        code.entry = entry;
        const std::uint64_t start = std::min<std::uint64_t>(tailSize_, entry->prefix.size());
        const std::uint64_t end = close < 0 ? 2 : static_cast<std::uint64_t>(close) + 1;
        code.n = readNumber(start);
        std::string inner;
        TextView replacement;
        if (entry->action == CodeAction::Layout) {
            reportLayoutRange(*entry, code.n);
            replacement = keep(makeControlSequence(entry->kind, clampLayoutNumber(*entry, code.n)));
        } else {
            if (entry->action == CodeAction::Database) {
                inner = copyOut(start, static_cast<std::uint64_t>(close));
                code.inner = inner;
            }
            TextPiece value = plannedValue(code, context_, store_);
            // A short kept text lies inside its string object, which a later read may move.
            constexpr std::size_t kViewedBytes = 64;
            if (value.variable && value.variable->size() > kViewedBytes) replacement = {*value.variable, value.keptId};
            else replacement = keep(value.variable ? *value.variable : std::move(value.own));
        }
        const std::uint64_t removed = std::min(end, tailSize_);
        const std::uint64_t grown = std::uint64_t{context_.bytesBefore} + size_ - removed + replacement.bytes.size();
        if (replacement.bytes.size() > removed && !fitsTextBound(grown)) {
            if (!context_.reportedTooLong) reportValueLeftOut(grown);
            context_.reportedTooLong = true;
            replacement = {};
        }
        replaceFront(removed, replacement);
    }

    ExpandContext& context_;
    const Game_Variables& store_;
    std::deque<std::string>& owned_;
    std::vector<TextView> tail_;
    std::uint64_t tailSize_ = 0, size_ = 0;
};

PieceExpansion runPieceExpansion(std::vector<TextView> text, ExpandContext& context, const Game_Variables& store,
                                 int firstPass) {
    PieceExpansion result;
    result.pieces = std::move(text);
    for (const TextView& view : result.pieces) result.size += view.bytes.size();
    for (int pass = firstPass; pass < context.passes && pass < 2; ++pass) {
        const PieceRope rope(result.pieces, store);
        PiecePass run(context, store, result.owned);
        result.pieces = run.run(rope);
        result.size = run.size();
    }
    return result;
}

}  // namespace

std::string PieceExpansion::text() const {
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    for (const TextView& piece : pieces) out.append(piece.bytes);
    return out;
}

PieceExpansion expandPieces(std::vector<TextView> text, const Game_Variables& store, std::int32_t mapEventId,
                            std::int32_t mapId, std::int32_t commonEventId, std::size_t bytesBefore) {
    ExpandContext context{mapEventId, mapId, commonEventId, bytesBefore};
    return runPieceExpansion(std::move(text), context, store, 0);
}

PieceExpansion expandPlanSecondPass(const PlannedExpansion& plan, const Game_Variables& store) {
    ExpandContext context{plan.mapEventId, plan.mapId, plan.commonEventId, 0, plan.secondPass ? 2 : 1, plan.reportedTooLong};
    std::vector<TextView> pieces;
    for (const TextPiece& piece : plan.pieces)
        if (!piece.text().empty()) pieces.push_back({piece.text(), piece.variable ? piece.keptId : 0});
    return runPieceExpansion(std::move(pieces), context, store, 1);
}
