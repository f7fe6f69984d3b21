/*
 * Turns the text name of a key into its scan code. The text is folded to lower case, looked up in
 * a fixed table of names, and only if that finds nothing read as a decimal or hexadecimal number.
 * The order matters because the digits are key names as well as numbers.
 */
#include "kit/scan_codes.h"

#include <charconv>
#include <string>

namespace {

struct NamedKey {
    std::string_view name;
    int code;
};

// Names must be lower case here, since only the caller's text is folded before the comparison.
// Several names may share a code, as "esc" and "escape" do, but a repeated name would be found
// only at its first entry. A key without an entry, such as NonUsBackslash, can still be reached by
// number, here "0x56".
constexpr NamedKey kNamedKeys[] = {
    {"esc", kitkey::Escape}, {"escape", kitkey::Escape}, {"1", kitkey::Key1}, {"2", kitkey::Key2},
    {"3", kitkey::Key3}, {"4", kitkey::Key4}, {"5", kitkey::Key5}, {"6", kitkey::Key6},
    {"7", kitkey::Key7}, {"8", kitkey::Key8}, {"9", kitkey::Key9}, {"0", kitkey::Key0},
    {"minus", kitkey::Minus}, {"equals", kitkey::Equals}, {"backspace", kitkey::Backspace},
    {"bs", kitkey::Backspace}, {"tab", kitkey::Tab}, {"q", kitkey::Q}, {"w", kitkey::W},
    {"e", kitkey::E}, {"r", kitkey::R}, {"t", kitkey::T}, {"y", kitkey::Y}, {"u", kitkey::U},
    {"i", kitkey::I}, {"o", kitkey::O}, {"p", kitkey::P}, {"enter", kitkey::Enter},
    {"return", kitkey::Enter}, {"lctrl", kitkey::LeftCtrl}, {"ctrl", kitkey::LeftCtrl},
    {"a", kitkey::A}, {"s", kitkey::S}, {"d", kitkey::D}, {"f", kitkey::F}, {"g", kitkey::G},
    {"h", kitkey::H}, {"j", kitkey::J}, {"k", kitkey::K}, {"l", kitkey::L},
    {"lshift", kitkey::LeftShift}, {"shift", kitkey::LeftShift}, {"z", kitkey::Z},
    {"x", kitkey::X}, {"c", kitkey::C}, {"v", kitkey::V}, {"b", kitkey::B}, {"n", kitkey::N},
    {"m", kitkey::M}, {"rshift", kitkey::RightShift}, {"lalt", kitkey::LeftAlt},
    {"alt", kitkey::LeftAlt}, {"space", kitkey::Space}, {"f1", kitkey::F1}, {"f2", kitkey::F2},
    {"f3", kitkey::F3}, {"f4", kitkey::F4}, {"f5", kitkey::F5}, {"f6", kitkey::F6},
    {"f7", kitkey::F7}, {"f8", kitkey::F8}, {"f9", kitkey::F9}, {"f10", kitkey::F10},
    {"f11", kitkey::F11}, {"f12", kitkey::F12}, {"numpad0", kitkey::Numpad0},
    {"numpad1", kitkey::Numpad1}, {"numpad2", kitkey::Numpad2}, {"numpad3", kitkey::Numpad3},
    {"numpad4", kitkey::Numpad4}, {"numpad5", kitkey::Numpad5}, {"numpad6", kitkey::Numpad6},
    {"numpad7", kitkey::Numpad7}, {"numpad8", kitkey::Numpad8}, {"numpad9", kitkey::Numpad9},
    {"numpadenter", kitkey::NumpadEnter}, {"kana", kitkey::Kana}, {"convert", kitkey::Convert},
    {"noconvert", kitkey::NoConvert}, {"yen", kitkey::Yen}, {"kanji", kitkey::Kanji},
    {"rctrl", kitkey::RightCtrl}, {"ralt", kitkey::RightAlt}, {"sysrq", kitkey::SysRq},
    {"printscreen", kitkey::SysRq}, {"pause", kitkey::Pause}, {"home", kitkey::Home},
    {"up", kitkey::Up}, {"pageup", kitkey::PageUp}, {"left", kitkey::Left},
    {"right", kitkey::Right}, {"end", kitkey::End}, {"down", kitkey::Down},
    {"pagedown", kitkey::PageDown}, {"insert", kitkey::Insert}, {"delete", kitkey::Delete},
    {"del", kitkey::Delete}, {"lwin", kitkey::LeftWin}, {"rwin", kitkey::RightWin},
    {"apps", kitkey::Apps}, {"lbracket", kitkey::LeftBracket}, {"rbracket", kitkey::RightBracket},
    {"semicolon", kitkey::Semicolon}, {"apostrophe", kitkey::Apostrophe}, {"grave", kitkey::Grave},
    {"backslash", kitkey::Backslash}, {"comma", kitkey::Comma}, {"period", kitkey::Period},
    {"slash", kitkey::Slash}, {"capslock", kitkey::CapsLock}, {"numlock", kitkey::NumLock},
    {"scrolllock", kitkey::ScrollLock}, {"numpadmultiply", kitkey::NumpadMultiply},
    {"numpadminus", kitkey::NumpadMinus}, {"numpadplus", kitkey::NumpadPlus},
    {"numpadperiod", kitkey::NumpadPeriod}, {"numpaddivide", kitkey::NumpadDivide},
    {"numpadcomma", kitkey::NumpadComma}, {"numpadequals", kitkey::NumpadEquals},
    {"f13", kitkey::F13}, {"f14", kitkey::F14}, {"f15", kitkey::F15}, {"circumflex", kitkey::Circumflex},
    {"at", kitkey::At}, {"colon", kitkey::Colon}, {"underline", kitkey::Underline}, {"ro", kitkey::Ro},
};

}  // namespace

int kitScanCodeFromName(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A single digit ends here as a key name: "5" gives Key5, which is code 6. To ask for code 5
    // itself, write "0x5" or "05".
    for (const NamedKey& key : kNamedKeys)
        if (key.name == lower) return key.code;
    int value = -1;
    // from_chars does not accept a "0x" prefix in base 16, so it is skipped by hand. As the text
    // is already lower case, "0X2C" works too and gives 44, the code of Z.
    const bool hex = lower.starts_with("0x");
    const char* first = lower.data() + (hex ? 2 : 0);
    const char* last = lower.data() + lower.size();
    auto [end, ec] = std::from_chars(first, last, value, hex ? 16 : 10);
    // The whole text must be a number within the keyboard state's index range. "44x" fails because
    // parsing stops before the end, "0x" because no digits follow, "-5" and "256" by range, and a
    // number too large for an int through ec.
    if (ec != std::errc{} || end != last || first == last || value < 0 || value > 255) return -1;
    return value;
}
