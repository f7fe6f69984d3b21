// Texts from data files, saves, downloads and the clipboard reach the conversions unchecked:
// every code page, ring and control-sequence walk must accept any bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/text_encoding.h"
#include "gamedata/control_text.h"
#include "kit/code_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The signed cast lets the input ask for negative language indexes too: 0xFF becomes -1.
    const int languageIndex = static_cast<std::int8_t>(data[0]);
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const char* locale = localeNameOfLanguage(languageIndex);
    const int codePage = codePageOfLocaleName(locale);

    const std::u16string wide = kitMultiByteToWide(codePage, text);
    const std::string back = kitWideToMultiByte(codePage, wide);
    // The same bytes taken as UTF-16 units, so unpaired surrogates, which valid text never holds,
    // reach the wide conversions; the division drops an odd last byte.
    const std::u16string asUtf16(reinterpret_cast<const char16_t*>(text.data()), text.size() / 2);
    kitWideToMultiByte(codePage, asUtf16);
    wideToUtf8(asUtf16);
    wideToLegacy(asUtf16, locale);
    utf8ToWide(text);
    utf8ToLegacy(text, locale);
    legacyToUtf8(text, locale);
    legacyToUtf8WithControls(text, locale);

    isValidUtf8(text);
    textDisplayWidth(text);
    // One byte sets both needle length (0 to 5) and search start (0 to 31): 45 gives 3 and 5.
    // substr shortens the needle when the text is shorter, and the start may lie past the text's
    // end.
    const std::size_t needleLength = data[1] % 6;
    const std::string_view needle = text.substr(0, needleLength);
    findSkippingControls(text, needle, data[1] >> 3);
    controlTextToPlain(text);
    return 0;
}
