/*
 * Decides, before the kit starts, how the game's data is to be read and shown. decideDataArchive
 * probes the single archive beside the data folder and, when there is none but the folder exists,
 * turns to the archives inside it; the kind it settles on selects the key string. The outcome is a
 * decision that is either ok or carries a finished message, so nothing here opens a message box
 * itself. Screen size, frame step and window title are worked out from the settings passed in,
 * without shared state.
 */
#include "app/startup_choices.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/game_folders.h"
#include "catalogue/translate.h"
#include "gamedata/archive_probe.h"
#include "gamedata/archive_settings.h"
#include "gamedata/game_settings.h"
#include "kit/files.h"
#include "kit/platform.h"

namespace {

// The probe returns these outcomes and the real archive kinds in one int. Real kinds start at 10
// and the other outcomes stay below it, which is what lets isAgreeableKind tell them apart by
// range.
constexpr int kPlainFolder = 0;
constexpr int kNoGameData = -1;
constexpr int kNotAnArchive = -2;
constexpr int kUnknownKeyGeneration = -3;
constexpr int kOtherFormatVersion = 9;
constexpr int kArchiveKind10 = 10;
constexpr int kArchiveKind11 = 11;
constexpr std::uint16_t kKeyGeneration11 = 300;

struct StandardSize {
    int width, height;
};
// The order matters: chooseScreenSize keeps the earlier entry on a tie and starts from the first
// one.
constexpr std::array<StandardSize, 11> kStandardSizes = {{
    {320, 240}, {640, 480}, {800, 600}, {848, 480}, {854, 480}, {960, 720},
    {960, 540}, {1024, 768}, {1024, 576}, {1280, 960}, {1280, 720},
}};

// Measures first, then writes. The extra byte is for the terminator snprintf adds, and the last
// resize drops it again. A pattern with a single %s is fine, since printf ignores surplus
// arguments; an empty or failed result gives back the pattern itself.
std::string format(const char* pattern, const std::string& first, const std::string& second = {}) {
    const int size = std::snprintf(nullptr, 0, pattern, first.c_str(), second.c_str());
    if (size <= 0) return pattern;
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), pattern, first.c_str(), second.c_str());
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// Leaves ok at its default of false, so filling in the text is enough to mark the failure.
DataArchiveDecision fail(std::string text) {
    DataArchiveDecision decision;
    decision.failureText = std::move(text);
    return decision;
}

// Archive files inside the data folder, by name ignoring letter case (the listing order of a
// Windows folder), so the messages name them in the order the editor's users know.
std::vector<std::string> archivesInFolder(const std::string& folderPath, const std::string& extension) {
    // An unresolvable folder gives an empty list, and an error while listing ends the loop with
    // the names found so far.
    std::vector<std::string> names;
    const auto resolved = kitResolvePath(folderPath);
    if (!resolved) return names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(*resolved, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (kitWildcardMatch("*" + extension, name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string foldedA = kitFoldCase(a), foldedB = kitFoldCase(b);
        // Names that differ only in letter case fall back to the exact comparison, so the order
        // does not depend on how the directory was listed.
        return foldedA != foldedB ? foldedA < foldedB : a < b;
    });
    return names;
}

bool isAgreeableKind(int kind) { return kind >= 10 && kind <= 1999; }

// Every archive of the folder must be of one kind. A stray file that is no archive is passed
// over, so it never decides the outcome.
DataArchiveDecision decideFolderArchives(const GameFolders& folders) {
    // Starts as a value that is not agreeable, so the first real archive sets the kind without
    // being compared. With a first archive of kind 10 and a second of kind 11, the second stops
    // the start and both names are shown.
    int agreedKind = kPlainFolder;
    std::string agreedName;
    for (const std::string& name : archivesInFolder(folders.dataFolderPath, folders.archiveExtension)) {
        const int kind = probeDataArchive(folders.dataFolderPath + name);
        if (isAgreeableKind(kind)) {
            if (isAgreeableKind(agreedKind) && agreedKind != kind)
                return fail(format(translateText("以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータを読み込むことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s"),
                                   agreedName, name));
            agreedKind = kind;
            agreedName = name;
        } else if (kind == kOtherFormatVersion) {
            return fail(format(translateText("以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n起動を中断します。\r\n\r\n %s"), name));
        } else if (kind == kUnknownKeyGeneration) {
            return fail(format(translateText("以下の暗号化データは、現在の Game.exe では\r\n動作させられない未知のバージョンのため読み込めません。\r\n起動を中断します。\r\n\r\n %s"), name));
        }
    }
    // A folder without a usable archive arrives here with kind 0, which means plain files. The key
    // is left empty because decideDataArchive derives it from the kind.
    DataArchiveDecision decision;
    decision.ok = true;
    decision.kind = agreedKind;
    return decision;
}

}  // namespace

int probeDataArchive(std::string_view path) {
    const ArchiveHeaderProbe probe = probeArchiveHeader(path);
    if (!probe.opened) {
        // Nothing could be opened, so the path without its extension is tried as a folder:
        // "x/Data.abc" asks for "x/Data".
        const std::size_t dot = path.rfind('.');
        const std::string_view folder = dot == std::string_view::npos ? path : path.substr(0, dot);
        return folderExists(folder) ? kPlainFolder : kNoGameData;
    }
    // A file shorter than the header is not an archive.
    if (!probe.header || probe.header->magic != kArchiveMagic) return kNotAnArchive;
    // The checks go from magic to version to key generation, as a later field is judged only once
    // the earlier ones match.
    if (probe.header->version != kArchiveVersion) return kOtherFormatVersion;
    const std::uint16_t generation = probe.header->archiveKeyGeneration();
    if (generation == 0) return kArchiveKind10;
    if (generation == kKeyGeneration11) return kArchiveKind11;
    return kUnknownKeyGeneration;
}

// The two kinds differ in length and step. Any other kind leaves the length at 0, so the loop does
// not run and the key is empty.
std::string archiveKeyString(int kind) {
    // Made from a rule at run time rather than kept as one string in the executable.
    int length = 0, step = 0;
    if (kind == kArchiveKind10) {
        length = 30;
        step = 7;
    } else if (kind == kArchiveKind11) {
        length = 40;
        step = 11;
    }
    std::string key;
    for (int i = 0; i < length; ++i) key += static_cast<char>((i % 2 ? 'a' : 'A') + (i * step + 5) % 26);
    return key;
}

DataArchiveDecision decideDataArchive(const GameFolders& folders) {
    // The extension is stored with its leading dot and must not be empty, or substr throws.
    const std::string extensionNoDot = folders.archiveExtension.substr(1);
    const std::string archivePath =
        singleDataArchivePath(folders.programFolder, folders.dataFolder, extensionNoDot);
    int result = probeDataArchive(archivePath);
    if (result == kNoGameData)
        return fail(format(translateText("以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s"),
                           folders.dataFolderPath));
    if (result == kUnknownKeyGeneration)
        return fail(format(translateText("以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s"), archivePath));
    // Must come before the kind is used: 0 here means that the folder exists, and the archives in
    // it may still raise the result to 10 or 11.
    if (result == kPlainFolder) {
        DataArchiveDecision folder = decideFolderArchives(folders);
        if (!folder.ok) return folder;
        result = folder.kind;
    }
    // Applies to the single archive, since the folder check yields 0 or an agreeable kind. A file
    // that is no archive stops the start here, while inside the folder it is passed over.
    if (result == kNotAnArchive || result == kOtherFormatVersion)
        return fail(format(translateText("以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止します。\r\n\r\n %s"),
                           archivePath));
    DataArchiveDecision decision;
    decision.ok = true;
    decision.kind = result;
    decision.keyString = archiveKeyString(result);
    return decision;
}

ScreenChoice chooseScreenSize(const GameSettingsData& settings) {
    ScreenChoice choice;
    const int tile = settings.tileSizeSetting();
    // Any other tile size keeps the default of 32.
    if (tile == 48 || tile == 40 || tile == 32 || tile == 16) choice.tileSize = tile;
    int width = settings.gameScreenWidth(), height = settings.gameScreenHeight();
    if (settings.signedByte(kSnapScreenSize) >= 1) {
        int best = 99999;
        StandardSize chosen = kStandardSizes[0];
        for (const StandardSize& size : kStandardSizes) {
            // Distance is the width difference plus the height difference. 1000 x 700 is 60 away
            // from 960 x 720 and 92 from 1024 x 768, so it becomes 960 x 720. 851 x 480 is 3 away
            // from both 848 and 854 wide, and the strict comparison keeps 848.
            const int distance = std::abs(size.width - width) + std::abs(size.height - height);
            if (distance < best) {
                best = distance;
                chosen = size;
            }
        }
        width = chosen.width;
        height = chosen.height;
    }
    // Tested after snapping, so a size snapped to 320 x 240 is doubled too. The width and height
    // returned already include the scale, here 640 x 480 with scale 2.
    choice.scale = width == 320 && height == 240 ? 2 : 1;
    choice.width = width * choice.scale;
    choice.height = height * choice.scale;
    return choice;
}

int frameStepFor(const GameSettingsData& settings) {
    // The division drops the remainder: a rate of 30 gives 2 and 60 gives 1. A rate of 0 is raised
    // to 1, which avoids dividing by zero and gives 60.
    const int rate = settings.signedByte(kFrameRateSetting);
    return 60 / std::max(1, rate);
}

namespace {

// The search resumes behind the inserted text, so a replacement that contains the tag itself
// cannot loop forever. The tag must not be empty.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string startupTitle(int step, const GameSettingsData& settings, bool softMode) {
    // The gauge and softMode play no part in this form, and the <SOFT> tag is simply removed.
    if (step < 0) {
        std::string title = translateText("<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更");
        replaceAll(title, "<TITLE_PLUS>", settings.titleSuffix());
        replaceAll(title, "<TITLE>", settings.gameTitle());
        replaceAll(title, "<SOFT>", "");
        return title;
    }
    std::string gauge;
    // Cells below the step are filled: step 1 gives one filled and three empty, step 4 fills them
    // all.
    for (int i = 0; i < 4; ++i) gauge += translateText(i < step ? "■ " : "□ ");
    std::string title = translateText("起動中です、初期化処理を行っています <GUAGE>  <SOFT>");
    replaceAll(title, "<GUAGE>", gauge);
    replaceAll(title, "<SOFT>", softMode ? translateText("【ソフトウェアモード】") : "");
    return title;
}
