#pragma once
// The map's tile attributes: a list of numbers that commands and tests change in place, and
// that knows when it was changed. Every change gives the list a version number never used
// before (program-wide), so code that worked something out from the attributes can tell in one
// comparison whether that still holds. A copy carries its version along: same version, same
// numbers.
//
// Reads work as on a std::vector. Writes through [] go through a small reference object that
// takes the new version; any other non-const access to the numbers (non-const iteration,
// data()) takes one too, whether or not it then writes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class TileAttributeList {
public:
    // One number of the list as written through [] on a list that may change.
    class Ref {
    public:
        Ref(TileAttributeList& list, std::size_t index) : list_(list), index_(index) {}
        operator std::int32_t() const { return list_.values_[index_]; }
        Ref& operator=(std::int32_t value) {
            list_.values_[index_] = value;
            list_.touch();
            return *this;
        }
        Ref& operator=(const Ref& other) { return *this = static_cast<std::int32_t>(other); }
        Ref& operator|=(std::int32_t bits) { return *this = static_cast<std::int32_t>(*this) | bits; }
        Ref& operator&=(std::int32_t bits) { return *this = static_cast<std::int32_t>(*this) & bits; }

    private:
        TileAttributeList& list_;
        std::size_t index_;
    };

    TileAttributeList() = default;
    TileAttributeList(std::vector<std::int32_t> values) : values_(std::move(values)) { touch(); }
    TileAttributeList& operator=(std::vector<std::int32_t> values) {
        values_ = std::move(values);
        touch();
        return *this;
    }

    operator const std::vector<std::int32_t>&() const { return values_; }
    const std::vector<std::int32_t>& values() const { return values_; }
    bool operator==(const TileAttributeList& other) const { return values_ == other.values_; }

    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    const std::int32_t& operator[](std::size_t index) const { return values_[index]; }
    Ref operator[](std::size_t index) { return Ref(*this, index); }
    const std::int32_t* data() const { return values_.data(); }
    std::vector<std::int32_t>::const_iterator begin() const { return values_.begin(); }
    std::vector<std::int32_t>::const_iterator end() const { return values_.end(); }
    std::vector<std::int32_t>::iterator begin() {
        touch();
        return values_.begin();
    }
    std::vector<std::int32_t>::iterator end() {
        touch();
        return values_.end();
    }

    void assign(std::size_t count, std::int32_t value) {
        values_.assign(count, value);
        touch();
    }
    void resize(std::size_t count, std::int32_t value = 0) {
        values_.resize(count, value);
        touch();
    }
    void clear() {
        values_.clear();
        touch();
    }

    // Changes with every change of the numbers; equal versions mean equal numbers.
    std::uint64_t version() const { return version_; }

private:
    void touch() { version_ = nextVersion().fetch_add(1, std::memory_order_relaxed) + 1; }
    static std::atomic<std::uint64_t>& nextVersion() {
        static std::atomic<std::uint64_t> counter{0};
        return counter;
    }

    std::vector<std::int32_t> values_;
    std::uint64_t version_ = 0;   // an empty list that was never changed
};
