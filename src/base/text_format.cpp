#include "base/text_format.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

std::string formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string out;
    if (length > 0) {
        out.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    return out;
}

void foldEverywhere(std::string& text, std::string_view from, std::string_view to) {
    if (to.size() >= from.size()) return;
    std::size_t at = text.find(from);
    while (at != std::string::npos) {
        // Written over in place and the rest closed up; GCC 12 misreads string::replace() here
        // as a copy between overlapping ranges (-Wrestrict).
        std::copy(to.begin(), to.end(), text.begin() + static_cast<std::ptrdiff_t>(at));
        text.erase(at + to.size(), from.size() - to.size());
        // Everything before the change still holds no `from`: a new one starts at the earliest
        // where its last byte is the first byte of the change.
        at = text.find(from, at >= from.size() - 1 ? at - (from.size() - 1) : 0);
    }
}
