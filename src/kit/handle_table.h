#pragma once
// Handles for kit objects (images, fonts, sounds, files, ...).
//
// A handle is a positive int32: the low 20 bits hold the slot number plus one, the bits above
// hold the slot's generation. Deleting an object bumps its slot's generation, so an old handle
// no longer matches; a slot whose generation has run out is retired for good. Together this
// means a handle value is never given out twice while the program runs, and a stale or made-up
// handle is simply not found.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

template <class T>
class HandleTable {
public:
    static constexpr int kSlotBits = 20;
    static constexpr std::uint32_t kMaxSlots = (1u << kSlotBits) - 1;  // slot + 1 must fit
    static constexpr std::uint32_t kMaxGeneration = (1u << (31 - kSlotBits)) - 1;

    // Returns the new handle, or -1 when every slot is in use or retired.
    int add(T value) {
        std::uint32_t slot;
        if (!free_.empty()) {
            slot = free_.back();
            free_.pop_back();
        } else if (slots_.size() < kMaxSlots) {
            slot = static_cast<std::uint32_t>(slots_.size());
            slots_.emplace_back();
        } else {
            return -1;
        }
        slots_[slot].value.emplace(std::move(value));
        ++count_;
        return makeHandle(slot, slots_[slot].generation);
    }

    T* get(int handle) {
        Slot* s = find(handle);
        return s ? &*s->value : nullptr;
    }
    const T* get(int handle) const { return const_cast<HandleTable*>(this)->get(handle); }

    bool contains(int handle) const { return get(handle) != nullptr; }

    // Removes the object; false for an unknown or stale handle.
    bool remove(int handle) {
        Slot* s = find(handle);
        if (!s) return false;
        release(static_cast<std::uint32_t>(s - slots_.data()));
        return true;
    }

    void clear() {
        for (std::uint32_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].value) release(i);
    }

    int count() const { return count_; }

    // Calls f(handle, object) for every live object, in slot order.
    template <class F>
    void forEach(F&& f) {
        for (std::uint32_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].value) f(makeHandle(i, slots_[i].generation), *slots_[i].value);
    }

private:
    struct Slot {
        std::optional<T> value;
        std::uint32_t generation = 0;
    };

    static int makeHandle(std::uint32_t slot, std::uint32_t generation) {
        return static_cast<int>((generation << kSlotBits) | (slot + 1));
    }

    Slot* find(int handle) {
        if (handle <= 0) return nullptr;
        const auto h = static_cast<std::uint32_t>(handle);
        const std::uint32_t slotPlusOne = h & kMaxSlots;
        if (slotPlusOne == 0 || slotPlusOne > slots_.size()) return nullptr;
        Slot& s = slots_[slotPlusOne - 1];
        if (!s.value || s.generation != (h >> kSlotBits)) return nullptr;
        return &s;
    }

    void release(std::uint32_t slot) {
        slots_[slot].value.reset();
        --count_;
        if (slots_[slot].generation < kMaxGeneration) {
            ++slots_[slot].generation;
            free_.push_back(slot);
        }
    }

    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
    int count_ = 0;
};
