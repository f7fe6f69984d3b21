/*
 * Keeps a table of text fields, edits the active one from typed text and keys, and draws them. One
 * state object holds the fields, the active handle, the key timing and the colours. Input is
 * pulled: asking for a field's state or drawing one calls takeInput, which moves pending text and
 * key presses into the active field, whichever handle was passed. A field receives input only
 * after activation; Enter, or Escape where allowed, sets its state and deactivates it. Reading the
 * text or the cursor takes no input.
 */
#include "kit/text_input.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "kit/font.h"
#include "kit/font_state.h"
#include "kit/graphics.h"
#include "kit/handle_table.h"
#include "kit/kit_core.h"
#include "kit/kit_state.h"
#include "kit/timing.h"

namespace {

constexpr std::int64_t kRepeatDelayUs = 500'000;
constexpr std::int64_t kRepeatEveryUs = 50'000;

// The defaults in InputState and the list in kitSetTextInputColors fill the table by position in
// this same order, so a new slot has to go into all three at the same place, before kColorCount.
enum ColorSlot {
    kNormalText, kNormalCursor, kImeConversionBack, kImeCursor, kImeUnderline, kImeSelectedText, kImeModeText,
    kNormalTextEdge, kImeSelectedTextEdge, kImeModeTextEdge, kCandidateWindowEdge, kCandidateWindowFace,
    kSelectionBack, kSelectionText, kSelectionTextEdge, kImeText, kImeTextEdge, kColorCount
};

struct TextInput {
    int maxBytes = 1;
    bool cancelAllowed = false;
    bool singleByteOnly = false, digitsOnly = false, doubleByteOnly = false;
    int state = 0;
    std::string text;
    // Byte offset from 0 to text.size(), kept at the start of a character. Drawing splits the text
    // here with substr, which throws for an offset past the end.
    std::size_t cursor = 0;
};

// The keys a field reacts to, with the press-and-repeat bookkeeping of each.
constexpr int kEditKeys[] = {kitkey::Left,      kitkey::Right, kitkey::Home,  kitkey::End,
                             kitkey::Backspace, kitkey::Delete, kitkey::Enter, kitkey::NumpadEnter,
                             kitkey::Escape,    kitkey::V};

// held is the key's level at the last look, and nextAtUs is when it may fire again while it stays
// down.
struct KeyRepeat {
    bool held = false;
    std::int64_t nextAtUs = 0;
};

struct InputState {
    HandleTable<TextInput> inputs;
    int active = -1;
    bool useIme = true;
    // Entry k belongs to kEditKeys[k]. The fields share this one set, which works because a single
    // field is active and activation resets it.
    std::array<KeyRepeat, std::size(kEditKeys)> keys;
    bool composingBefore = false;
    std::array<std::uint32_t, kColorCount> colors = {
        0xFFFFFF, 0xFFFFFF, 0x404040, 0xFFFFFF, 0xFFFFFF, 0xFFFF00, 0xFFFFFF, 0x000000, 0x000000,
        0x000000, 0x808080, 0x202020, 0x4060C0, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000,
    };
};

InputState& inputState() {
    static InputState s;
    return s;
}

// The result is at least 1, so loops stepping by it get past bytes that have no measurable length.
// at must not exceed text.size(), or substr throws.
std::size_t charLengthAt(const std::string& text, std::size_t at) {
    const int n = kitCharByteLength(std::string_view(text).substr(at));
    return n > 0 ? static_cast<std::size_t>(n) : 1;
}

// Walks from the beginning, because character lengths are measured forwards. In a text with
// characters of 1, 2 and 1 bytes, at = 3 visits 0 and 1 and returns 1; at = 0 returns 0.
std::size_t previousCharStart(const std::string& text, std::size_t at) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < at; i += charLengthAt(text, i)) start = i;
    return start;
}

// ch must hold at least one byte. Control characters are refused whatever the field's flags, so a
// typed line break or tab never enters the text.
bool accepts(const TextInput& field, std::string_view ch) {
    const auto b = static_cast<unsigned char>(ch[0]);
    if (b < 0x20 || b == 0x7F) return false;
    if (field.singleByteOnly && ch.size() != 1) return false;
    if (field.doubleByteOnly && ch.size() == 1) return false;
    // The minus sign depends on the cursor, which insert moves on after each character: typing 5-
    // into an empty field leaves just 5.
    if (field.digitsOnly && !(b >= '0' && b <= '9') && !(b == '-' && field.cursor == 0)) return false;
    return true;
}

// Inserts at the cursor, character by character, as long as the text stays within its maximum.
void insert(TextInput& field, std::string_view typed) {
    for (std::size_t i = 0; i < typed.size();) {
        const int n = kitUtf8Length(typed.data() + i, typed.size() - i);   // -1: not UTF-8
        const std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 1;
        const std::string_view ch = typed.substr(i, length);
        i += length;
        if (n <= 0 || !accepts(field, ch)) continue;
        // Stops instead of skipping, so a shorter later character can't slip in after one that was
        // left out. With maxBytes 4 and 3 bytes held, a 2-byte character followed by "d" adds
        // neither.
        if (field.text.size() + ch.size() > static_cast<std::size_t>(field.maxBytes)) break;
        field.text.insert(field.cursor, ch);
        field.cursor += ch.size();
    }
}

// Clearing active also stops takeInput from applying the remaining keys of the same look, so the
// first of Enter and Escape in kEditKeys decides the state.
void finish(TextInput& field, int state) {
    field.state = state;
    InputState& s = inputState();
    s.active = -1;
    kitBackend().setTextInputActive(false);
}

void applyKey(TextInput& field, int key) {
    std::uint8_t keys[256];
    kitGetKeyboardState(keys);
    switch (key) {
        case kitkey::Left:
            if (field.cursor > 0) field.cursor = previousCharStart(field.text, field.cursor);
            break;
        case kitkey::Right:
            if (field.cursor < field.text.size()) field.cursor += charLengthAt(field.text, field.cursor);
            break;
        case kitkey::Home: field.cursor = 0; break;
        case kitkey::End: field.cursor = field.text.size(); break;
        case kitkey::Backspace:
            if (field.cursor > 0) {
                const std::size_t start = previousCharStart(field.text, field.cursor);
                field.text.erase(start, field.cursor - start);
                field.cursor = start;
            }
            break;
        case kitkey::Delete:
            if (field.cursor < field.text.size()) field.text.erase(field.cursor, charLengthAt(field.text, field.cursor));
            break;
        case kitkey::V:
            // Without Ctrl the V key does nothing here; the letter itself arrives as typed text.
            if (keys[kitkey::LeftCtrl] || keys[kitkey::RightCtrl]) {
                const std::string clip = kitGetClipboardText();
                // With no line break the search gives npos and the whole clipboard is inserted.
                // The paste goes through insert, so the field's character rules and maximum hold
                // for it too.
                insert(field, std::string_view(clip).substr(0, clip.find_first_of("\r\n")));
            }
            break;
        case kitkey::Enter:
        case kitkey::NumpadEnter: finish(field, 1); break;
        case kitkey::Escape:
            if (field.cancelAllowed) finish(field, 2);
            break;
    }
}

// Takes what arrived since the last look: committed text first, then the keys pressed or
// repeating. Looking twice in one frame finds nothing new the second time.
void takeInput() {
    InputState& s = inputState();
    TextInput* field = s.inputs.get(s.active);
    if (!field) return;
    KitInputDevices& devices = kitState().input;
    if (!devices.typedText.empty()) {
        insert(*field, devices.typedText);
        devices.typedText.clear();
    }
    // The IME takes the keys while it composes, and the Enter that ends a composition.
    const bool composing = !devices.composition.empty() || s.composingBefore;
    // Updated after composing is worked out, so the first look after a composition ends still
    // withholds the keys. That look is the one that sees the Enter which ended it.
    s.composingBefore = !devices.composition.empty();
    const std::int64_t now = kitGetTimeUs();
    for (std::size_t k = 0; k < std::size(kEditKeys); ++k) {
        KeyRepeat& repeat = s.keys[k];
        const bool down = devices.keys[kEditKeys[k]] != 0;
        bool fire = false;
        if (down && !repeat.held) {
            fire = true;
            repeat.nextAtUs = now + kRepeatDelayUs;
        } else if (down && now >= repeat.nextAtUs) {
            // A held Enter must not repeat: one that ended a composition would otherwise confirm
            // the field half a second later.
            fire = kEditKeys[k] != kitkey::Enter && kEditKeys[k] != kitkey::NumpadEnter && kEditKeys[k] != kitkey::Escape;
            // Counted from now, not from the missed time, so a slow frame builds up no backlog. A
            // key pressed at 0 and next seen at 510 ms fires once and is due again at 560 ms.
            repeat.nextAtUs = now + kRepeatEveryUs;
        }
        // Recorded even while the IME composes, so a key still down afterwards doesn't pass for a
        // new press.
        repeat.held = down;
        if (fire && !composing && s.active >= 0) applyKey(*field, kEditKeys[k]);
    }
}

// Keeps the longest run of whole characters that fits. With maxBytes 4, three 1-byte characters
// and a 2-byte one are cut to 3 bytes, since the next end would be 5.
void cutToCharacters(std::string& text, std::size_t maxBytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + charLengthAt(text, end);
        if (next > maxBytes) break;
        end = next;
    }
    text.resize(std::min(end, text.size()));
}

}  // namespace

int kitCreateTextInput(int maxBytes, int cancelAllowed, int singleByteOnly, int digitsOnly, int doubleByteOnly) {
    // Later code casts the maximum to size_t, where a negative value would become a huge limit.
    if (maxBytes < 1) return -1;
    TextInput field;
    field.maxBytes = maxBytes;
    field.cancelAllowed = cancelAllowed != 0;
    field.singleByteOnly = singleByteOnly != 0;
    field.digitsOnly = digitsOnly != 0;
    field.doubleByteOnly = doubleByteOnly != 0;
    return inputState().inputs.add(std::move(field));
}

int kitDeleteTextInput(int input) {
    InputState& s = inputState();
    if (!s.inputs.remove(input)) return -1;
    if (s.active == input) {
        s.active = -1;
        kitBackend().setTextInputActive(false);
    }
    return 0;
}

int kitDeleteAllTextInputs() {
    InputState& s = inputState();
    s.inputs.clear();
    // Reads active before it is reset, so the backend is told only if a field was receiving input.
    if (s.active != -1) kitBackend().setTextInputActive(false);
    s.active = -1;
    return 0;
}

int kitActivateTextInput(int input) {
    InputState& s = inputState();
    TextInput* field = s.inputs.get(input);
    // An unknown handle fails before anything changes, so the current field stays active.
    if (!field && input != -1) return -1;
    s.active = field ? input : -1;
    kitBackend().setTextInputActive(field != nullptr);
    if (!field) return 0;
    field->state = 0;
    KitInputDevices& devices = kitState().input;
    devices.typedText.clear();
    devices.composition.clear();
    for (std::size_t k = 0; k < std::size(kEditKeys); ++k) {
        // Marking a key as held keeps it from counting as a new press; it has to be released, and
        // seen released, first.
        s.keys[k].held = devices.keys[kEditKeys[k]] != 0;
        s.keys[k].nextAtUs = INT64_MAX;   // a key held from before never repeats into the field
    }
    s.composingBefore = false;
    return 0;
}

int kitSetTextInputString(int input, std::string_view text) {
    TextInput* field = inputState().inputs.get(input);
    if (!field) return -1;
    field->text = std::string(text);
    // Only the length is enforced here; the digit and byte-width rules apply to what passes
    // through insert.
    cutToCharacters(field->text, static_cast<std::size_t>(field->maxBytes));
    field->cursor = field->text.size();
    return 0;
}

std::string kitGetTextInputString(int input) {
    const TextInput* field = inputState().inputs.get(input);
    return field ? field->text : std::string();
}

int kitGetTextInputState(int input) {
    // Runs before the state is read, so an Enter pressed since the last look is already reported
    // by this call.
    takeInput();
    const TextInput* field = inputState().inputs.get(input);
    return field ? field->state : -1;
}

int kitGetTextInputCursor(int input) {
    const TextInput* field = inputState().inputs.get(input);
    return field ? static_cast<int>(field->cursor) : -1;
}

int kitSetTextInputCursor(int input, int byteOffset) {
    TextInput* field = inputState().inputs.get(input);
    if (!field) return -1;
    // A position inside a character moves to that character's start.
    std::size_t at = 0;
    // Negative offsets count as 0 and those past the end stop at the text's size. With characters
    // of 1, 2 and 1 bytes, offset 2 gives 1, because the second character ends at 3.
    while (at < field->text.size() && at + charLengthAt(field->text, at) <= static_cast<std::size_t>(std::max(byteOffset, 0)))
        at += charLengthAt(field->text, at);
    field->cursor = at;
    return 0;
}

int kitSetTextInputColors(std::int64_t normalText, std::int64_t normalCursor, std::int64_t imeConversionBack,
                          std::int64_t imeCursor, std::int64_t imeUnderline, std::int64_t imeSelectedText,
                          std::int64_t imeModeText, std::int64_t normalTextEdge, std::int64_t imeSelectedTextEdge,
                          std::int64_t imeModeTextEdge, std::int64_t candidateWindowEdge,
                          std::int64_t candidateWindowFace, std::int64_t selectionBack, std::int64_t selectionText,
                          std::int64_t selectionTextEdge, std::int64_t imeText, std::int64_t imeTextEdge) {
    const std::int64_t given[kColorCount] = {
        normalText,      normalCursor,        imeConversionBack,   imeCursor,     imeUnderline,  imeSelectedText,
        imeModeText,     normalTextEdge,      imeSelectedTextEdge, imeModeTextEdge, candidateWindowEdge,
        candidateWindowFace, selectionBack,   selectionText,       selectionTextEdge, imeText,   imeTextEdge};
    auto& colors = inputState().colors;
    // The 64-bit arguments keep -1 apart from 0xFFFFFFFF, which is stored as 0xFFFFFF once the
    // upper bits are masked off.
    for (int i = 0; i < kColorCount; ++i)
        if (given[i] != -1) colors[i] = static_cast<std::uint32_t>(given[i]) & 0xFFFFFF;
    return 0;
}

namespace {

// v + d held within the int range: a field drawn near the range's ends puts its parts past
// them, where nothing of them shows, instead of overflowing.
int shifted(int v, std::int64_t d) { return static_cast<int>(std::clamp<std::int64_t>(v + d, INT_MIN, INT_MAX)); }

}  // namespace

int kitDrawTextInput(int x, int y, int input, int /*drawCandidates*/) {
    takeInput();
    InputState& s = inputState();
    const TextInput* field = s.inputs.get(input);
    KitFontRenderer* font = kitDefaultFontRenderer();
    // Pending input has been taken by now, even when nothing can be drawn.
    if (!field || !font || !kitDrawTargetSurface()) return -1;
    const auto& c = s.colors;
    const std::string_view text = field->text;
    const std::string_view before = text.substr(0, field->cursor), after = text.substr(field->cursor);
    const std::string composition = s.active == input && s.useIme ? kitState().input.composition : std::string();
    const int size = font->lineHeight();
    const int beforeWidth = kitTextWidth(*font, before);
    const int composedWidth = kitTextWidth(*font, composition);
    const int composedX = shifted(x, beforeWidth);
    // Widened before adding, since the sum of two int widths could overflow. With x 100, 30 pixels
    // before the cursor and 20 composed, the composition starts at 130, and the cursor and
    // remaining text at 150.
    const int cursorX = shifted(x, std::int64_t{beforeWidth} + composedWidth);
    const int bottom = shifted(y, size);
    kitDrawText(x, y, before, c[kNormalText], c[kNormalTextEdge]);
    kitDrawText(cursorX, y, after, c[kNormalText], c[kNormalTextEdge]);
    if (!composition.empty()) {
        // Drawn before the composed text, which would otherwise be covered.
        kitDrawShapeRect(composedX, y, cursorX, bottom, c[kImeConversionBack], 1);
        kitDrawText(composedX, y, composition, c[kImeText], c[kImeTextEdge]);
        kitDrawShapeRect(composedX, shifted(y, size - 1), cursorX, bottom, c[kImeUnderline], 1);
    }
    if (field->state == 0 && s.active == input) {
        kitDrawShapeRect(cursorX, y, shifted(cursorX, 2), bottom, composition.empty() ? c[kNormalCursor] : c[kImeCursor],
                         1);
        // The IME's candidate list opens below the text being composed.
        if (kitGetDrawTarget() == kKitBackBuffer) kitBackend().setTextInputArea(composedX, y, composedWidth + 2, size);
    }
    return 0;
}

// Affects drawing only: takeInput still withholds the keys during a composition.
int kitUseIme(int use) {
    inputState().useIme = use != 0;
    return 0;
}
