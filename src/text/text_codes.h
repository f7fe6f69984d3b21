#pragma once
// Text codes: the escape codes authors write into texts ("\v[1]", "\c[2]", "<C>" ...). The
// expansion replaces value codes by the values they name and layout codes by stored control
// sequences (base/control_sequence.h), handling the codes from the last to the first so that
// codes nested inside another code's brackets are expanded first.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Game_Variables;

using TextCodeId = std::int32_t;

namespace text_code {
inline constexpr TextCodeId kEscapedBackslash = 1;
inline constexpr TextCodeId kLoneBackslash = 2;
inline constexpr TextCodeId kVariable = 10;      // 11..19: \v1[ .. \v9[
inline constexpr TextCodeId kString = 20;
inline constexpr TextCodeId kSelf = 30;
inline constexpr TextCodeId kCommonSelf = 31;
inline constexpr TextCodeId kSystem = 40;
inline constexpr TextCodeId kSystemString = 41;
inline constexpr TextCodeId kUserDb = 50;
inline constexpr TextCodeId kChangeableDb = 51;
inline constexpr TextCodeId kSystemDb = 52;
inline constexpr TextCodeId kCarriageReturn = 100;
inline constexpr TextCodeId kPicture = 150;
}  // namespace text_code

// What the codes read of the pictures: "\pic[n]" becomes picture n's file name or text. The
// live picture list installs it when it is made; until then no picture exists and the code
// reads "<<NotFound>>".
struct TextCodeHooks {
    std::function<std::string(std::int32_t number)> pictureFileName;
};
TextCodeHooks& textCodeHooks();

struct TextCodeList {
    std::vector<std::int32_t> positions;   // byte position of each code's first character
    std::vector<TextCodeId> ids;
};

// The codes of a text in text order. With valueOnly only the value codes (10 to 52) are
// listed. Stored control sequences are stepped over whole.
TextCodeList tokenizeTextCodes(const std::string& text, bool valueOnly);

// What the message command adds: the "@" first line that sets system variable 0, and a
// prefix and suffix around the text.
struct TextExpandOptions {
    bool affixes = false;
    std::string prefix;
    std::string suffix;
    bool atLine = false;
    // The length of a text the result is to follow: a value is left out where the joined text
    // would pass the text bound, as it is when the whole join is expanded, and that text holds
    // no code the expansion would see (a closed text, base/closed_text_marks.h).
    std::size_t bytesBefore = 0;
};

// The expanded text. Value codes read the live variable store and databases with the running
// event's ids; with valueOnly the layout codes stay as written. Malformed codes are reported
// and the rest of the text is used.
std::string expandTextCodes(std::string text, std::int32_t mapEventId, std::int32_t mapId,
                            std::int32_t commonEventId, bool valueOnly = false,
                            const TextExpandOptions& options = {});

// A piece of an expanded text: bytes of the text or of a code's replacement, or the text of a
// string variable, referred to where the store keeps it.
struct TextPiece {
    std::string own;
    const std::string* variable = nullptr;
    std::int32_t keptId = 0;   // the variable's id
    const std::string& text() const { return variable ? *variable : own; }
};

// The expansion of a text worked out as pieces, in order, without copying the texts its codes
// put in where the store keeps them: for a text whose codes each close with their own "]"
// before the next code begins (none in another's brackets) and whose layout codes have their
// numbers in range. Nothing, before any value is read, for any other text. Once it gives
// pieces, the codes have been read as the expansion reads them, with what that does and
// reports (a value left out at the text bound included), so the caller takes the expansion
// from them: their join where isItsJoin(), else text().
struct PlannedExpansion {
    std::vector<TextPiece> pieces;
    // A database code's text asks the expansion for a second pass over its result.
    bool secondPass = false;
    bool reportedTooLong = false;
    std::int32_t mapEventId = 0, mapId = 0, commonEventId = 0;

    bool isItsJoin() const;
    // The expansion, built.
    std::string text() const;
};
std::optional<PlannedExpansion> plannedExpansion(const std::string& text, const Game_Variables& store,
                                                 std::int32_t mapEventId, std::int32_t mapId, std::int32_t commonEventId);

// The expansion of a text given as views of texts that stay where they lie (a kept text, a plan's
// pieces), worked out as views without joining them: the codes are found and handled as
// expandTextCodes finds and handles them in the join, every value read and every report made in
// the same order (a value left out at the bound, counting bytesBefore, included), and a string
// value the store keeps is referred to where it lies. So the length of the expansion is known,
// with what reading it did and reported, before any text the size of the join is built: a
// result past the text bound is refused without a copy. The views stay good while the texts
// they view do: a kept text of more than a few bytes lies in a block of its own, which a read
// that makes a database record (moving the cells of its type) does not move.
// The joins that are expanded from views rather than joined first: below this, the copy costs
// less than the views.
inline constexpr std::size_t kExpandedFromViewsBytes = 4096;
// A view of the text to expand. keptId names the text the store keeps (Game_Variables::
// plainString) that the bytes may be, whole: the expansion looks it up again before each pass
// (a read may have moved the text's object, never its bytes), and a kept text marked closed
// (base/closed_text_marks.h) that the walk meets at its start is stepped over without being
// looked through; one met so and found closed is marked. 0 names none.
struct TextView {
    std::string_view bytes;
    std::int32_t keptId = 0;
};
struct PieceExpansion {
    std::vector<TextView> pieces;
    std::deque<std::string> owned;   // the replacements the pieces view
    std::uint64_t size = 0;
    std::string text() const;
};
PieceExpansion expandPieces(std::vector<TextView> text, const Game_Variables& store, std::int32_t mapEventId,
                            std::int32_t mapId, std::int32_t commonEventId, std::size_t bytesBefore = 0);
// The database codes' second pass of a plan (PlannedExpansion::secondPass), over its pieces.
PieceExpansion expandPlanSecondPass(const PlannedExpansion& plan, const Game_Variables& store);

// The join of the pieces walked as the expansion walks a text (stored control sequences stepped
// over whole, across the pieces too), without building it. holdsCode: a text code begins in it
// (a backslash anywhere counts as one); else its expansion is the join itself. closed: no code
// begins in it and none, nor a control sequence, could run on into a text joined after it (see
// base/closed_text_marks.h). A piece that is a kept text marked closed, met where the walk
// stands at its start, is stepped over at once; a kept text met so is marked when it is closed.
struct JoinWalk {
    bool holdsCode = false;
    bool closed = false;
};
JoinWalk walkJoin(std::span<const TextPiece> pieces);
bool joinHoldsNoCode(std::span<const TextPiece> pieces);
// Whether the text is closed, walked as above. A join of closed texts is closed: the walk of
// each ends at its own end, where the next one's begins.
bool isClosedText(std::string_view text);

// The decimal-prefix rule: leading blanks, an optional sign, digits up to the first other
// character; no digits give 0. Values past the int32 range saturate.
std::int32_t readDecimalPrefix(std::string_view text);
