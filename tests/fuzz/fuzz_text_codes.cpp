// Texts from data files, string variables, saves and downloads reach the text code expansion
// and the control-sequence operations unchecked: any bytes must expand without reading past
// the text or hanging.

#include <cstdint>
#include <string>

#include "base/control_sequence.h"
#include "text/text_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    TextExpandOptions options;
    options.atLine = (flags & 2) != 0;
    options.affixes = (flags & 4) != 0;
    options.prefix = "\\c[1]";
    options.suffix = "\\v[";
    const std::string expanded = expandTextCodes(text, flags >> 4, 1, 0, (flags & 1) != 0, options);
    tokenizeTextCodes(expanded, false);
    controlSequencesToText(expanded);
    restoreBackslashes(expanded);
    upgradeControlSequences(text);
    return 0;
}
