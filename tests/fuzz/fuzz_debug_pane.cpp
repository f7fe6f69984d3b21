// The debug text holds whatever games and errors wrote: NUL bytes, broken legacy bytes, split
// characters. The debug window's pane, the picture list's cuts and the input script's tool
// lines must accept any bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/debug_window.h"
#include "app/test_play_viewers.h"
#include "catalogue/text_encoding.h"
#include "kit/headless/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const char* locale = localeNameOfLanguage(static_cast<std::int8_t>(data[0]));
    const std::size_t keep = data[1] * 8u;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    debugWindowPaneText(text, locale, keep);
    debugWindowPaneText(text, locale);
    cutAtCharacter(text, keep);
    std::string error;
    parseInputScript(text, error);
    return 0;
}
