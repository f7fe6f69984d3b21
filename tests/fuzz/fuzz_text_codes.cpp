// Texts from data files, string variables, saves and downloads reach the text code expansion
// and the control-sequence operations unchecked: any bytes must expand without reading past
// the text or hanging.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/control_sequence.h"
#include "system/game_random.h"
#include "system/run_state.h"
#include "text/text_codes.h"
#include "text/text_report.h"
#include "variables/game_variables.h"

namespace {

// The string variable that holds the middle view when it is given as a kept text.
constexpr VariableId kKeptMiddle = kVarString + 3;

// The expansion of the text cut into views where the input says, against the expansion of the
// whole: the same text and the same reports, in the same order. With keptMiddle the middle view
// is the text of a string variable, which the expansion steps over once it is found closed (its
// mark kept from input to input, so a store's write that fails to forget it shows here too).
void expandFromViewsAsAWhole(const std::string& text, std::uint8_t cuts, bool keptMiddle) {
    const std::string_view all(text);
    const std::size_t first = all.empty() ? 0 : (cuts & 0x0F) % (all.size() + 1);
    const std::size_t second = first + (all.size() - first) * (cuts >> 4) / 16;
    std::vector<TextView> views = {{all.substr(0, first)}, {all.substr(first, second - first)}, {all.substr(second)}};
    // Written before either expansion, which may read it through a code.
    if (keptMiddle) {
        liveVariables().setStringVariable(kKeptMiddle, nullptr, std::string(views[1].bytes));
        if (const std::string* kept = liveVariables().plainString(kKeptMiddle)) views[1] = {*kept, kKeptMiddle};
    }
    std::vector<std::string> reports;
    textReportSink() = [&](const std::string& a, const std::string& b, const std::string& c) {
        reports.push_back(a + "|" + b + "|" + c);
    };
    // A random number code reads the generator's next number: both expansions start from one
    // state. The milliseconds of the running second (\sys[30]) are held at their top.
    const auto state = gameRandom(kRandomGet);
    liveRunState().secondStart = std::numeric_limits<std::int32_t>::min();
    const std::string whole = expandTextCodes(text, 2, 1, 0);
    gameRandom(kRandomSet, state);
    const std::vector<std::string> wholeReports = std::move(reports);
    reports.clear();
    const PieceExpansion pieces = expandPieces(views, liveVariables(), 2, 1, 0);
    textReportSink() = nullptr;
    if (pieces.text() != whole || pieces.size != whole.size() || reports != wholeReports) {
        std::fprintf(stderr, "views cut at %zu and %zu expand to %zu bytes and %zu reports, the whole to %zu and %zu\n",
                     first, second, pieces.text().size(), reports.size(), whole.size(), wholeReports.size());
        for (const std::string& t : {pieces.text(), whole}) {
            for (const unsigned char c : t) std::fprintf(stderr, "%02x", c);
            std::fprintf(stderr, "\n");
        }
        for (const auto& r : reports) std::fprintf(stderr, "views: %s\n", r.c_str());
        for (const auto& r : wholeReports) std::fprintf(stderr, "whole: %s\n", r.c_str());
        std::abort();
    }
}

}  // namespace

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
    if (size > 1) expandFromViewsAsAWhole(text.substr(1), data[1], (flags & 8) != 0);
    return 0;
}
