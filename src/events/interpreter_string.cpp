// The string-operation command: a text from a literal, a string variable or the player's
// typing, one of seventeen operations on it and on the target's text, and the store into the
// target. The file operations live in string_files.cpp, the text work in string_text.cpp.

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "base/closed_text_marks.h"
#include "base/control_sequence.h"
#include "base/text_bound.h"
#include "events/string_files.h"
#include "events/string_text.h"
#include "gamedata/control_text.h"
#include "gamedata/database_load.h"
#include "gamedata/game_settings.h"
#include "gamedata/variable_id.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/text_input.h"
#include "system/event_interpreter.h"
#include "system/input_state.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "text/font_cache.h"
#include "text/text_codes.h"
#include "text/text_settings.h"
#include "variables/game_variables.h"

namespace {

enum StringOperation : std::int32_t {
    kAssign = 0x000,
    kAppend = 0x100,
    kFirstLine = 0x200,
    kCutFirstLine = 0x300,
    kCutFirstCharacter = 0x400,
    kLoadFile = 0x500,
    kSaveFile = 0x600,
    kListFolder = 0x700,
    kRemoveAll = 0x800,
    kReplaceAll = 0x900,
    kTextBefore = 0xA00,
    kTextAfter = 0xB00,
    kLoadFileBase64 = 0xE00,
    kAppendToo = 0xF00,
    kAssignPlain = 0x40000,
    kCutLastCharacter = 0x40100,
};
constexpr std::int32_t kOperationMask = 0x40F00;

enum StringSourceKind : std::int32_t { kLiteralSource = 0, kStringVariableSource = 1, kIndirectSource = 2, kTypedSource = 3 };

constexpr std::int32_t kIndirectTarget = 0x10;
constexpr std::int32_t kEntryMayCancel = 0x1000;
constexpr std::int32_t kEntryStartsFilled = 0x2000;

constexpr int kMinEntryLength = 4;
constexpr int kMaxEntryLength = 5000;
// Older data and legacy-encoded data count entry lengths in legacy bytes: UTF-8 needs room for
// half as much again.
constexpr int kUtf8DataVersion = 230;
// The data version up to which Escape ends any entry.
constexpr int kOldEntryVersion = 202;
constexpr int kOldInputFontType = 2;

bool readsOldText(std::int32_t operation) {
    switch (operation) {
        case kAppend: case kSaveFile: case kRemoveAll: case kReplaceAll:
        case kTextBefore: case kTextAfter: case kAppendToo: return true;
        default: return false;
    }
}

bool appends(std::int32_t operation) { return operation == kAppend || operation == kAppendToo; }

}  // namespace

bool EventInterpreter::cmdStringOperation() {
    const EventCommand* line = currentCommand();
    if (!line) return true;
    const std::int32_t flags = argument(2);
    const std::int32_t operation = flags & kOperationMask;
    const VariableId target = (flags & kIndirectTarget) ? readNumber(argument(1)) : argument(1);
    const std::int32_t kind = flags & 0xF;
    const VariableId sourceId = argument(3);
    // An append to a text the store keeps adds to it where it lies: the old text is never
    // copied, so a text built by appends costs its length once.
    const bool inPlace = appends(operation) && kind != kTypedSource && keepsStringInPlace(target);
    // A literal appended is expanded twice. Where its codes read nothing but variables (the way
    // a text is built from string variables), its first expansion is worked out as pieces, the
    // string variables' texts referred to where they lie; where their join holds no code, the
    // second expansion keeps it as it is, and the pieces are measured and added before any is
    // copied. Otherwise both expansions are worked out from views (expandPieces), so a result
    // past the text bound is refused without either being built.
    if (inPlace) {
        const std::size_t oldBytes = keptStringLength(target);
        if (kind == kStringVariableSource) {
            // A variable of plain text expands to itself: it is added from where it lies.
            const std::string* added = keptString(sourceId);
            if (added && keptTextExpandsToItself(*added, true)) {
                if (!fitsTextBound(std::uint64_t{oldBytes} + added->size())) {
                    reportStringTooLong(std::uint64_t{oldBytes} + added->size());
                    return true;
                }
                // Found closed, the source is marked so by now.
                appendString(target, *added, isTextMarkedClosed(*added));
                return true;
            }
        }
        const Game_Variables* store = interpreterServices().store;
        // Expanded from where it lies, a source's expansion is measured before it is built, so
        // that a result past the text bound is refused, after what the expansion reads and
        // reports, without a copy of the source or of its expansion.
        const auto addExpansion = [&](const PieceExpansion& expansion) {
            const std::uint64_t bytes = std::uint64_t{oldBytes} + expansion.size;
            if (!fitsTextBound(bytes)) {
                reportStringTooLong(bytes);
                return;
            }
            appendString(target, expansion.text());
        };
        if ((kind == kStringVariableSource || kind == kIndirectSource) && store) {
            const VariableId from = kind == kIndirectSource && isNumericVariableId(sourceId) ? readNumber(sourceId) : sourceId;
            const std::string* added = keepsStringInPlace(from) ? keptString(from) : nullptr;
            if (added && added->size() >= kExpandedFromViewsBytes) {
                addExpansion(expandPieces({{*added, absoluteId(from, false)}}, *store, mapEventId, mapId, commonEventId));
                return true;
            }
        }
        const auto plan = kind == kLiteralSource && store
                              ? plannedExpansion(stringArgument(0), *store, mapEventId, mapId, commonEventId)
                              : std::nullopt;
        const JoinWalk walk = plan ? walkJoin(plan->pieces) : JoinWalk{true, false};
        if (plan && !walk.holdsCode) {
            // The join holds no code: both expansions give it. A closed text it is added to stays
            // closed when the join is.
            std::uint64_t bytes = oldBytes;
            std::vector<std::string_view> tails;
            for (const TextPiece& piece : plan->pieces) {
                bytes += piece.text().size();
                if (!piece.text().empty()) tails.emplace_back(piece.text());
            }
            if (!fitsTextBound(bytes)) {
                reportStringTooLong(bytes);
                return true;
            }
            appendStrings(target, tails, walk.closed);
            return true;
        }
        if (kind == kLiteralSource && store) {
            // Both expansions from views, the first from the plan's pieces where there is one.
            const PieceExpansion first = plan ? expandPlanSecondPass(*plan, *store)
                                              : expandPieces({{stringArgument(0)}}, *store, mapEventId, mapId, commonEventId);
            addExpansion(expandPieces(first.pieces, *store, mapEventId, mapId, commonEventId));
            return true;
        }
    }
    std::string old = readsOldText(operation) && !inPlace ? readString(target) : std::string();

    // Where the cut operations write back the rest of a variable source, -1 for none.
    VariableId restTarget = -1;
    std::string source;
    switch (kind) {
        case kLiteralSource:
            source = expandTextCodes(stringArgument(0), mapEventId, mapId, commonEventId);
            break;
        case kStringVariableSource:
            source = readString(sourceId);
            restTarget = sourceId;
            break;
        case kIndirectSource:
            restTarget = isNumericVariableId(sourceId) ? readNumber(sourceId) : sourceId;
            source = readString(restTarget);
            break;
        case kTypedSource:
            if (!startStringInput(target, old)) return false;
            old.clear();
            break;
        default: break;
    }

    const TextCodeOwner owner{mapEventId, mapId, commonEventId};
    const std::int32_t encodingOption = line->arguments.size() >= 5 ? line->arguments[4] : 0;
    switch (operation) {
        case kFirstLine:
        case kCutFirstLine: {
            source = withoutCarriageReturns(source);
            const int p = findSkippingControls(source, "\n", 0);
            if (operation == kCutFirstLine && restTarget != -1)
                writeString(restTarget, p < 0 ? std::string() : source.substr(static_cast<std::size_t>(p) + 1));
            if (p >= 0) source.resize(static_cast<std::size_t>(p));
            break;
        }
        case kCutFirstCharacter:
        case kCutLastCharacter: {
            const std::size_t cut = operation == kCutFirstCharacter ? firstCharacterLength(source) : lastCharacterStart(source);
            if (kind == kStringVariableSource || kind == kIndirectSource) {
                // A rest target that is no string variable names the variable by its value.
                VariableId rest = sourceId;
                if (kind == kIndirectSource && readString(sourceId) == "<<ERROR>>") rest = readNumber(sourceId);
                writeString(rest, operation == kCutFirstCharacter ? source.substr(cut) : source.substr(0, cut));
            }
            source = operation == kCutFirstCharacter ? source.substr(0, cut) : source.substr(cut);
            break;
        }
        case kLoadFile: {
            auto text = loadTextFileOrQuery(source, encodingOption, owner);
            if (!text) return true;
            source = std::move(*text);
            break;
        }
        case kSaveFile:
            saveTextFile(source, old, encodingOption == 1);
            return true;
        case kListFolder: {
            auto list = listFolderNames(source);
            if (!list) return true;
            source = std::move(*list);
            break;
        }
        case kLoadFileBase64: {
            auto text = loadFileAsBase64(source);
            if (!text) return true;
            source = std::move(*text);
            break;
        }
        case kRemoveAll:
            old = removeAllSkippingControls(std::move(old), source);
            source.clear();
            break;
        case kReplaceAll: {
            const std::string replacement = expandTextCodes(stringArgument(1), mapEventId, mapId, commonEventId);
            auto replaced = replaceAllWithin(old, source, replacement, kMaxTextBytes);
            if (!replaced) {
                reportStringTooLong(replacedLength(old, source, replacement.size()));
                return true;
            }
            old = std::move(*replaced);
            source.clear();
            break;
        }
        case kTextBefore:
        case kTextAfter: {
            const std::string needle = withoutCarriageReturns(source);
            old = operation == kTextBefore ? textBeforeFirst(old, needle) : textAfterFirst(old, needle);
            source.clear();
            break;
        }
        case kAssignPlain: source = controlTextToPlain(source); break;
        default: break;
    }

    // Codes the operation's text holds are expanded now: a literal source is expanded twice.
    if (!source.empty()) source = expandTextCodes(std::move(source), mapEventId, mapId, commonEventId);
    // A result past the text bound is refused before it is built: the target keeps its text.
    const std::uint64_t resultBytes = std::uint64_t{inPlace ? keptStringLength(target) : old.size()} + source.size();
    if (!fitsTextBound(resultBytes)) {
        reportStringTooLong(resultBytes);
        return true;
    }
    if (inPlace) {
        appendString(target, source);
        return true;
    }
    std::string result = std::move(old);
    result += source;
    if (isNumericVariableId(target))
        writeNumber(target, leadingNumber(result));
    else
        writeString(target, result);
    return true;
}

// Starts the player's text entry for the target. False while another entry is open anywhere:
// the line then runs again next frame.
bool EventInterpreter::startStringInput(VariableId target, const std::string& kept) {
    Game_RunState& run = liveRunState();
    if (run.stringInputPending != 0) return false;
    Game_SystemState& system = liveSystemState();
    const StartupState& startup = startupState();
    run.stringInputPending = 1;
    system.inputWaitState = 1;

    kitSetDefaultFontSize(startup.screenScale * system.messageFontSize);
    kitSetDefaultFont(system.fontFaceText.empty() ? fontCache().defaultFace : system.fontFaceText, -1);
    kitSetDefaultFontThickness(currentTextSettings().fontThickness);
    kitSetDefaultFontType(gameSettings().gameSettingByte(14) == 0 ? kOldInputFontType : 0);
    kitUseIme(1);

    const std::int32_t flags = argument(2);
    std::int64_t length = readNumber(argument(3));
    if (startup.gameDataVersion < kUtf8DataVersion || gameDataTextIsUtf8 == 0) length = length * 3 / 2;
    length = std::clamp<std::int64_t>(length, kMinEntryLength, kMaxEntryLength);
    const bool mayCancel = (flags & kEntryMayCancel) != 0;
    const int handle = kitCreateTextInput(static_cast<int>(length), mayCancel ? 1 : 0, 0, 0, 0);
    stringInputNoCancel = mayCancel ? 0 : 1;
    stringInput = PendingStringInput{std::max(handle, 0), target, kept};
    if (handle <= 0) {
        // No field could be made: the entry ends at once as cancelled.
        run.stringInputPending = 0;
        system.inputWaitState = -1;
        return true;
    }
    kitActivateTextInput(handle);
    if (flags & kEntryStartsFilled) kitSetTextInputString(handle, restoreBackslashes(readString(target)));
    return true;
}

// The wait of an open text entry, checked before every other wait but a running child. Escape
// (where the entry may be cancelled, or in old data) and a simulated Enter end it at once;
// otherwise the kit says whether the player has confirmed or cancelled.
bool EventInterpreter::stringInputWaits() {
    if (stringInput.handle == 0) return false;
    const InputState& input = inputState();
    const bool escapeEnds =
        input.escPressed != 0 && (startupState().gameDataVersion <= kOldEntryVersion || stringInputNoCancel == 0);
    int state = 1;
    if (!escapeEnds && input.simulatedEnterLatch == 0) {
        state = kitGetTextInputState(stringInput.handle);
        if (state == 0) return true;
    }
    liveRunState().stringInputPending = 0;
    Game_SystemState& system = liveSystemState();
    const int handle = stringInput.handle;
    stringInput.handle = 0;
    if (escapeEnds || state != 1) {
        kitDeleteTextInput(handle);
        system.inputWaitState = -1;
        stringInputNoCancel = 0;
        writeString(stringInput.target, stringInput.text);
    } else {
        system.inputWaitState = 0;
        const std::string typed = kitGetTextInputString(handle);
        kitDeleteTextInput(handle);
        writeString(stringInput.target, stringInput.text + typedTextToStored(typed));
    }
    stringInput.text.clear();
    return false;
}

void EventInterpreter::drawStringInput() {
    const EventInterpreter* in = this;
    while (!in->children.empty()) in = &in->children.front();
    if (in->stringInput.handle == 0) return;
    // Text colours 10, 11 and 12 of the system database's colour list; a negative channel is 0.
    auto colour = [](std::int32_t record) -> std::int64_t {
        auto channel = [&](std::int32_t item) { return std::max(SystemDatabase.getNumber(12, record, item), 0); };
        return kitMakeColor(channel(0), channel(1), channel(2)) & 0xFFFFFF;
    };
    const std::int64_t c10 = colour(10), c11 = colour(11), c12 = colour(12);
    kitSetTextInputColors(c10, c10, c11, c10, c12, c10, c12, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1);
    static constexpr int kFontTypes[] = {0, 34, 1, 35};
    const std::int32_t type = liveSystemState().sysVar42;
    if (type >= 0 && type <= 3) kitSetDefaultFontType(kFontTypes[type]);
    const Game_SystemState& system = liveSystemState();
    const int scale = startupState().screenScale;
    kitDrawTextInput(system.sysVar40 * scale, system.sysVar41 * scale, in->stringInput.handle, 1);
}
