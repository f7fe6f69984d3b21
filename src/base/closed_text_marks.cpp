#include "base/closed_text_marks.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace {

// A few texts are built at a time; the oldest mark gives way to a new one.
struct TextMark {
    const std::string* text = nullptr;
    const char* bytes = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    std::uint64_t generation = 0;
};

std::atomic<std::uint64_t> markGeneration{1};
std::array<TextMark, 8> marks;
std::size_t nextMark = 0;

// The mark still describing text: the same object, with its bytes where they were, and no
// forgetting of every mark since. A mark of a text since destroyed names nothing alive.
TextMark* markOf(const std::string& text) {
    const std::uint64_t generation = markGeneration.load(std::memory_order_acquire);
    for (TextMark& mark : marks) {
        if (mark.text == &text && mark.generation == generation && mark.bytes == text.data() &&
            mark.size == text.size() && mark.capacity == text.capacity())
            return &mark;
    }
    return nullptr;
}

}  // namespace

void markTextClosed(const std::string& text) {
    forgetTextMark(text);
    marks[nextMark] = {&text, text.data(), text.size(), text.capacity(), markGeneration.load(std::memory_order_acquire)};
    nextMark = (nextMark + 1) % marks.size();
}

bool isTextMarkedClosed(const std::string& text) { return markOf(text) != nullptr; }

void forgetTextMark(const std::string& text) {
    for (TextMark& mark : marks)
        if (mark.text == &text) mark = {};
}

void forgetAllTextMarks() { markGeneration.fetch_add(1, std::memory_order_acq_rel); }
