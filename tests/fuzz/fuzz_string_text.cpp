// Texts in string variables come from files, downloads and the player's typing: any bytes, cut
// control sequences and invalid UTF-8 included. The string operation's text work must stay
// inside the text, end on every input and keep its promises.
// Input: one byte picks the needle's length (0..4), the needle, then the text.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "events/string_text.h"
#include "gamedata/control_text.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

// The search as a walk byte by byte: a block (0x01, its count N, N - 1 more bytes) is stepped
// over whole unless the needle starts with 0x01; needles of more than 3 bytes match plainly.
int referenceFind(std::string_view text, std::string_view needle, std::size_t p) {
    if (needle.empty() || p > text.size()) return -1;
    if (needle.size() > 3) {
        const auto at = text.find(needle, p);
        return at == std::string_view::npos ? -1 : static_cast<int>(at);
    }
    while (p + needle.size() <= text.size()) {
        if (text[p] == '\x01' && needle[0] != '\x01') {
            const std::size_t count = p + 1 < text.size() ? static_cast<std::uint8_t>(text[p + 1]) : 0;
            p = std::max(p + 1, std::min(text.size(), p + count + 1));
            continue;
        }
        if (text.compare(p, needle.size(), needle) == 0) return static_cast<int>(p);
        ++p;
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t needleLength = std::min<std::size_t>(data[0] % 5, input.size());
    const std::string needle(input.substr(0, needleLength));
    const std::string text(input.substr(needleLength));

    for (std::size_t start : {std::size_t{0}, text.size() / 3})
        check(findSkippingControls(text, needle, static_cast<int>(start)) == referenceFind(text, needle, start));

    const std::size_t first = firstCharacterLength(text);
    check(first <= text.size() && (text.empty() || first >= 1));
    check(lastCharacterStart(text) <= text.size());
    check(lastCharacterStart(text) < text.size() || text.empty());

    const std::string replaced = replaceAllSkippingControls(text, needle, needle + "x");
    if (needle.empty()) check(replaced == text);
    check(replaceAllSkippingControls(text, needle, needle) == text);
    const std::string removed = removeAllSkippingControls(text, needle);
    check(removed.size() <= text.size());
    const std::string before = textBeforeFirst(text, needle), after = textAfterFirst(text, needle);
    if (before != "<<NotFound>>") check(before.size() + needle.size() + after.size() == text.size());

    const std::string stored = typedTextToStored(text);
    check(stored.find('\\') == std::string::npos);
    (void)decodeLoadedText(text, data[0] % 3, data[0] & 1);
    (void)leadingNumber(text);
    return 0;
}

// Conversions may start fontconfig, which loses a few hundred bytes it can never free (see
// tests/lsan.supp); the fuzzer's leak check must not stop on them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
