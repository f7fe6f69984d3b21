#pragma once
// The one read cursor every reader of the game's binary formats goes through.
//
// It never reads past the end. The first read that does not fit marks the cursor failed and
// records the offset where it happened; every later read returns 0 (or an empty span) and
// leaves the position alone, so a reader can read a whole record and check ok() once at its
// end. Counts from the file are checked with canHold() before anything is allocated for them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class ByteCursor {
public:
    ByteCursor() = default;
    explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint8_t u8() {
        const auto b = take(1);
        return b.empty() ? 0 : b[0];
    }
    std::uint16_t u16le() {
        const auto b = take(2);
        return b.empty() ? 0 : static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }
    std::int16_t i16le() { return static_cast<std::int16_t>(u16le()); }
    std::uint32_t u32le() {
        const auto b = take(4);
        if (b.empty()) return 0;
        return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
               (std::uint32_t{b[3]} << 24);
    }
    std::int32_t i32le() { return static_cast<std::int32_t>(u32le()); }
    std::uint64_t u64le() {
        const std::uint64_t low = u32le();
        const std::uint64_t high = u32le();
        return ok() ? (low | (high << 32)) : 0;
    }
    double f64le() {
        const std::uint64_t raw = u64le();
        double value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }

    // The next n bytes, or an empty span (and the cursor failed) when fewer are left.
    std::span<const std::uint8_t> take(std::size_t n) {
        if (failed_) return {};
        if (n > remaining()) {
            markFailed();
            return {};
        }
        const auto out = bytes_.subspan(pos_, n);
        pos_ += n;
        return out;
    }
    bool skip(std::size_t n) { return failed_ ? false : (take(n).size() == n); }

    // Whether count items of itemSize bytes fit in what is left; the product cannot overflow
    // because it is compared by division.
    bool canHold(std::uint64_t count, std::size_t itemSize) const {
        if (failed_) return false;
        if (itemSize == 0 || count == 0) return true;
        return count <= remaining() / itemSize;
    }

    // Moves to an absolute offset; an offset past the end fails the cursor there.
    bool seek(std::size_t position) {
        if (failed_) return false;
        if (position > bytes_.size()) {
            markFailed();
            return false;
        }
        pos_ = position;
        return true;
    }

    // Marks a semantic failure (a bad count, an unknown tag) at the current offset.
    void fail() {
        if (!failed_) markFailed();
    }

    bool ok() const { return !failed_; }
    // Where the next read happens, or where the first failed read happened.
    std::size_t offset() const { return failed_ ? failedAt_ : pos_; }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    std::size_t size() const { return bytes_.size(); }
    bool atEnd() const { return pos_ == bytes_.size(); }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    void markFailed() {
        failed_ = true;
        failedAt_ = pos_;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool failed_ = false;
    std::size_t failedAt_ = 0;
};

// What a reader could not read, and where. The caller adds the file name and shows the
// player the message its format calls for.
struct LoadError {
    std::string what;
    std::size_t offset = 0;

    // Records the failure; returns nullopt so a reader can write `return err.fail(in, "...")`.
    std::nullopt_t fail(const ByteCursor& at, std::string_view whatFailed) {
        what = whatFailed;
        offset = at.offset();
        return std::nullopt;
    }
    std::nullopt_t fail(std::size_t at, std::string_view whatFailed) {
        what = whatFailed;
        offset = at;
        return std::nullopt;
    }
};
