#include "kit/font_face_map.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <utility>

#include "kit/files.h"

namespace {

// Both members point to string literals, so a view of family handed out by kitStandInFamily stays
// valid for the whole run.
struct StandIn {
    const char* face;
    const char* family;
};

// Japanese names are listed as Windows spells them; matching ignores letter case and spaces.
constexpr StandIn kStandIns[] = {
    {"MS Gothic", "IPAGothic"},           {"ＭＳ ゴシック", "IPAGothic"},
    {"MS PGothic", "IPAPGothic"},         {"ＭＳ Ｐゴシック", "IPAPGothic"},
    {"MS UI Gothic", "IPAPGothic"},       {"Osaka", "IPAPGothic"},
    {"MS Mincho", "IPAMincho"},           {"ＭＳ 明朝", "IPAMincho"},
    {"MS PMincho", "IPAPMincho"},         {"ＭＳ Ｐ明朝", "IPAPMincho"},
    {"Meiryo", "Noto Sans CJK JP"},       {"メイリオ", "Noto Sans CJK JP"},
    {"Meiryo UI", "Noto Sans CJK JP"},    {"Yu Gothic", "Noto Sans CJK JP"},
    {"游ゴシック", "Noto Sans CJK JP"},   {"Yu Gothic UI", "Noto Sans CJK JP"},
    {"Yu Mincho", "Noto Serif CJK JP"},   {"游明朝", "Noto Serif CJK JP"},
    {"Malgun Gothic", "Noto Sans CJK KR"}, {"맑은 고딕", "Noto Sans CJK KR"},
    {"Gulim", "Noto Sans CJK KR"},        {"굴림", "Noto Sans CJK KR"},
    {"Dotum", "Noto Sans CJK KR"},        {"돋움", "Noto Sans CJK KR"},
    {"Batang", "Noto Serif CJK KR"},      {"바탕", "Noto Serif CJK KR"},
    {"Gungsuh", "Noto Serif CJK KR"},     {"궁서", "Noto Serif CJK KR"},
    {"Microsoft JhengHei", "Noto Sans CJK TC"}, {"微軟正黑體", "Noto Sans CJK TC"},
    {"PMingLiU", "Noto Serif CJK TC"},    {"新細明體", "Noto Serif CJK TC"},
    {"MingLiU", "Noto Serif CJK TC"},     {"細明體", "Noto Serif CJK TC"},
    {"Microsoft YaHei", "Noto Sans CJK SC"}, {"微软雅黑", "Noto Sans CJK SC"},
    {"SimHei", "Noto Sans CJK SC"},       {"黑体", "Noto Sans CJK SC"},
    {"SimSun", "Noto Serif CJK SC"},      {"宋体", "Noto Serif CJK SC"},
    {"NSimSun", "Noto Serif CJK SC"},     {"新宋体", "Noto Serif CJK SC"},
    {"SimSun-ExtB", "Noto Serif CJK SC"}, {"中易宋体", "Noto Serif CJK SC"},
    {"KaiTi", "Noto Serif CJK SC"},       {"楷体", "Noto Serif CJK SC"},
    {"FangSong", "Noto Serif CJK SC"},    {"仿宋", "Noto Serif CJK SC"},
    {"Arial", "Liberation Sans"},         {"Arial Unicode MS", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},     {"Times New Roman", "Liberation Serif"},
    {"Times", "Liberation Serif"},        {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
    {"Segoe UI", "DejaVu Sans"},          {"Tahoma", "DejaVu Sans"},
    {"Verdana", "DejaVu Sans"},           {"Calibri", "DejaVu Sans"},
    {"Trebuchet MS", "DejaVu Sans"},      {"MS Sans Serif", "DejaVu Sans"},
    {"Microsoft Sans Serif", "DejaVu Sans"}, {"System", "DejaVu Sans"},
    {"MS Serif", "DejaVu Serif"},         {"Georgia", "DejaVu Serif"},
    {"Cambria", "DejaVu Serif"},          {"Consolas", "DejaVu Sans Mono"},
    {"Lucida Console", "DejaVu Sans Mono"}, {"Terminal", "DejaVu Sans Mono"},
};

constexpr const char* kLastResortFamily = "DejaVu Sans";
// Order matters: the glyph code tries these in turn for a missing character, and the first one
// installed is also the final answer of kitFindFontFile.
constexpr const char* kFallbackFamilies[] = {"IPAPGothic", "Noto Sans CJK JP", "DejaVu Sans"};

// Face names compare without letter case and without spaces ("ＭＳ Ｐゴシック" and
// "MS PGothic" are typed with and without them).
std::string faceKey(std::string_view face) {
    std::string folded = kitFoldCase(face);
    std::string out;
    for (std::size_t i = 0; i < folded.size(); ++i) {
        if (folded[i] == ' ') continue;
        // Near the end of the string compare sees fewer than three bytes and simply does not
        // match. 0xE3 cannot be a UTF-8 continuation byte, so a match cannot start inside another
        // character.
        if (folded.compare(i, 3, "\xE3\x80\x80") == 0) {  // U+3000 ideographic space
            // Two here and one from the loop step over the three bytes of the space.
            i += 2;
            continue;
        }
        out += folded[i];
    }
    return out;
}

// ready is true between a successful FcInit and the FcFini that ends it. privateFiles holds
// resolved paths, so two spellings that resolve to one file count as the same font.
struct FontConfigState {
    bool ready = false;
    std::vector<std::string> privateFiles;
    // Lookups are slow (a match walks every font); their answers stay valid until the set of
    // private fonts changes.
    std::map<std::pair<std::string, bool>, std::optional<KitFontFile>> exactFamilyCache;
    std::vector<KitFontFile> fallbacks;
    // Kept apart from the list so that finding no fallback at all is remembered too.
    bool fallbacksFound = false;
};

// Gives the state without starting fontconfig, which is enough for cached answers and for the
// private font list.
FontConfigState& fc() {
    static FontConfigState state;
    return state;
}

// fontconfig is started on the first lookup that needs it, so that a kit shut down and started
// again (each test does) loads it again only when a new face is asked for.
FontConfigState& readyFc() {
    FontConfigState& state = fc();
    // A failed start leaves ready false, so the next caller tries again.
    if (!state.ready) state.ready = FcInit() == FcTrue;
    return state;
}

// Must follow every change to the private fonts, because a cached miss could now be a hit and a
// cached path could belong to a dropped font. It also empties the list that kitFallbackFontFiles
// returns by reference.
void forgetLookups() {
    fc().exactFamilyCache.clear();
    fc().fallbacks.clear();
    fc().fallbacksFound = false;
}

// A font can carry several family names, such as an English and a Japanese one, so n walks them
// all until fontconfig reports no more. wantedKey must already have gone through faceKey.
bool familyListHas(FcPattern* font, const std::string& wantedKey) {
    FcChar8* family = nullptr;
    for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &family) == FcResultMatch; ++n)
        if (faceKey(reinterpret_cast<const char*>(family)) == wantedKey) return true;
    return false;
}

// The font fontconfig has under exactly this family name; fontconfig itself always answers
// with its nearest font, so the answer's family names are checked.
std::optional<KitFontFile> matchExactFamily(const std::string& family, bool bold) {
    FontConfigState& state = fc();
    // "MS Gothic" and "msgothic" share an entry, while bold and regular are kept separately
    // because they may be different files.
    const auto key = std::make_pair(faceKey(family), bold);
    if (auto it = state.exactFamilyCache.find(key); it != state.exactFamilyCache.end()) return it->second;
    std::optional<KitFontFile> found;
    if (!family.empty() && readyFc().ready) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
        // FcFontMatch expects a pattern that has been through both the configuration's rules and
        // the default values, in this order.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* font = FcFontMatch(nullptr, pattern, &result);
        FcChar8* file = nullptr;
        // The file string belongs to the matched pattern, so it is copied into f.path before the
        // pattern is destroyed below.
        if (font && familyListHas(font, key.first) && FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch) {
            KitFontFile f;
            f.path = reinterpret_cast<const char*>(file);
            // When the pattern has no index the call leaves f.index at 0, the first face of the
            // file.
            FcPatternGetInteger(font, FC_INDEX, 0, &f.index);
            found = f;
        }
        if (font) FcPatternDestroy(font);
        FcPatternDestroy(pattern);
    }
    // Misses are stored as well as hits, so a face that is not installed does not cost a slow
    // match each time it is asked for.
    state.exactFamilyCache[key] = found;
    return found;
}

}  // namespace

// Folds every table name on the way, so the order of the table matters only for names with equal
// keys. An empty face matches no entry and gives an empty view.
std::string_view kitStandInFamily(std::string_view face) {
    const std::string key = faceKey(face);
    for (const StandIn& s : kStandIns)
        if (faceKey(s.face) == key) return s.family;
    return {};
}

bool kitFaceIsAvailable(std::string_view face) {
    // A name made of spaces alone has an empty key too and counts as no face.
    if (faceKey(face).empty()) return false;
    if (matchExactFamily(std::string(face), false)) return true;
    const std::string_view standIn = kitStandInFamily(face);
    return !standIn.empty() && matchExactFamily(std::string(standIn), false).has_value();
}

// The bold wish is carried through each family tried. With Meiryo absent, a bold "Meiryo" misses
// under its own name and is then looked up as bold "Noto Sans CJK JP".
std::optional<KitFontFile> kitFindFontFile(std::string_view face, bool bold) {
    if (auto own = matchExactFamily(std::string(face), bold)) return own;
    const std::string_view standIn = kitStandInFamily(face);
    if (!standIn.empty())
        if (auto mapped = matchExactFamily(std::string(standIn), bold)) return mapped;
    if (auto last = matchExactFamily(kLastResortFamily, bold)) return last;
    // These were looked up at regular weight, so a bold style that ends here relies on the
    // renderer to thicken the outlines.
    const auto& fallbacks = kitFallbackFontFiles();
    if (!fallbacks.empty()) return fallbacks.front();
    return std::nullopt;
}

// Families that are not installed are left out, so the list may be shorter than the table or
// empty. The reference is to shared state, so do not hold on to elements across a change of
// private fonts.
const std::vector<KitFontFile>& kitFallbackFontFiles() {
    FontConfigState& state = fc();
    if (!state.fallbacksFound) {
        for (const char* family : kFallbackFamilies)
            if (auto f = matchExactFamily(family, false)) state.fallbacks.push_back(*f);
        state.fallbacksFound = true;
    }
    return state.fallbacks;
}

int kitRegisterPrivateFont(std::string_view path) {
    const auto resolved = kitResolvePath(path);
    FontConfigState& state = readyFc();
    if (!resolved || !state.ready) return -1;
    // Registering a file again succeeds without a second entry, so one unregister is enough to
    // remove it.
    if (std::find(state.privateFiles.begin(), state.privateFiles.end(), *resolved) != state.privateFiles.end())
        return 0;
    if (FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(resolved->c_str())) != FcTrue) return -1;
    state.privateFiles.push_back(*resolved);
    forgetLookups();
    return 0;
}

// fontconfig can only drop all application fonts at once, so the others are added back.
int kitUnregisterPrivateFont(std::string_view path) {
    const auto resolved = kitResolvePath(path);
    // No start is needed: a path enters privateFiles only once fontconfig is running, and
    // kitReleaseFontConfig empties the list before stopping it.
    FontConfigState& state = fc();
    if (!resolved) return -1;
    auto it = std::find(state.privateFiles.begin(), state.privateFiles.end(), *resolved);
    if (it == state.privateFiles.end()) return -1;
    // Erased before the clear, so that the loop below adds back just the remaining files.
    state.privateFiles.erase(it);
    FcConfigAppFontClear(nullptr);
    for (const std::string& file : state.privateFiles)
        FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str()));
    forgetLookups();
    return 0;
}

void kitUnregisterAllPrivateFonts() {
    FontConfigState& state = fc();
    // With no private fonts the cached answers are still right, so they are kept.
    if (state.privateFiles.empty()) return;
    state.privateFiles.clear();
    FcConfigAppFontClear(nullptr);
    forgetLookups();
}

// The answers found so far stay: they name system fonts, which do not change while the program
// runs, and the private fonts they could depend on were dropped with forgetLookups.
void kitReleaseFontConfig() {
    FontConfigState& state = fc();
    // Has to come before FcFini, since dropping application fonts works on the running
    // configuration.
    kitUnregisterAllPrivateFonts();
    if (!state.ready) return;
    FcFini();
    // Makes the next readyFc call FcInit again.
    state.ready = false;
}
