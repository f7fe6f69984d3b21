/*
 * Checks and builds paths, moves folder trees and converts small texts. The folder functions
 * normalise their arguments first, so that an element can be appended directly to a folder ending
 * in a separator, and they work through the kit's file calls. Failure comes back as a return
 * value; only writeTextFile also tells the player. The text helpers keep no state except
 * intToText, whose buffers belong to the calling thread.
 */
#include "base/file_utilities.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/text_format.h"
#include "catalogue/text_encoding.h"
#include "catalogue/translate.h"
#include "kit/files.h"
#include "kit/kit_core.h"
#include "kit/platform.h"

namespace {

constexpr std::size_t kMaxFolderText = 260;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string withTrailingSeparator(std::string_view folder) {
    std::string out(folder);
    // An empty folder stays empty: adding "/" would turn it into the root of the file system.
    if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
    return out;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Compares byte by byte, so bytes of multi-byte UTF-8 characters are not folded as characters.
    // The casts keep bytes above 0x7F from reaching tolower as negative values.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

std::u16string programFolderWide() {
    return utf8ToWideString(programFolder());
}

std::string programFolderUtf8() {
    return programFolder();
}

bool isSafeFilePath(std::string_view text, int strict) {
    // On this system a leading "/" is an absolute path and "\" becomes "/", so a single leading
    // separator (not only two of them) leaves the game folder; so does the name "..".
    if (!text.empty() && (text[0] == '/' || text[0] == '\\')) return false;
    if (text == "..") return false;
    // The search starts at the second byte: "..a" passes here while "a..b" is refused.
    if (text.size() > 1 && text.find("..", 1) != std::string_view::npos) return false;
    for (std::string_view refused : {":", "%", ".\\", "./"})
        if (contains(text, refused)) return false;
    if (strict >= 1 && (contains(text, "../") || contains(text, "..\\"))) return false;
    return true;
}

std::string createFolderPath(std::string_view path, std::string_view baseFolder) {
    // Backslashes are turned first, so the loop needs to look for "/" alone. Removing ".." can
    // leave an empty element: "a/../b" becomes "a//b", which the loop skips. "Save\a\x.sav"
    // creates Save and Save/a below the base and returns "x.sav".
    std::string relative = replaceAll(replaceAll(path, "\\", "/"), "..", "");
    std::string folder = withTrailingSeparator(replaceAll(baseFolder, "//", "/"));
    if (path.size() <= 1) return relative;
    std::size_t elementStart = 0;
    for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', elementStart)) {
        const std::string_view element(relative.data() + elementStart, slash - elementStart);
        // Moved on before the empty-element test, as the next search starts here; otherwise a
        // doubled slash would be found forever.
        elementStart = slash + 1;
        if (element.empty()) continue;
        folder += element;
        createFolder(folder);  // an existing folder is fine
        folder += '/';
    }
    return relative.substr(elementStart);
}

// Works depth first, one call for each folder level, and stops at the first failure. A subfolder
// is removed by the call that listed it, so the outermost source folder itself remains.
int moveFolderTree(std::string_view source, std::string_view target) {
    if (source.empty() || target.empty() || source.size() > kMaxFolderText || target.size() > kMaxFolderText) return 0;
    const std::string from = withTrailingSeparator(source);
    const std::string to = withTrailingSeparator(target);
    // Moving a folder onto itself would copy each file over itself and then delete it. The
    // comparison ignores case, so a target differing only in case is refused too.
    if (!folderExists(from) || equalIgnoringCase(from, to)) return 0;
    createFolder(std::string_view(to).substr(0, to.size() - 1));  // an existing folder is fine
    const auto resolved = kitResolvePath(from);
    if (!resolved) return 0;
    std::error_code error;
    std::filesystem::directory_iterator entries(*resolved, error);
    if (error) return 0;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        if (entry.is_directory(error)) {
            if (!moveFolderTree(from + name, to + name)) return 0;
            removeFolder(from + name);
        } else {
            // The source file is removed only after its copy succeeded, so a failed copy does not
            // lose it.
            if (!copyFile(from + name, to + name, /*failIfExists=*/false)) return 0;
            removeFile(from + name);
        }
    }
    kitForgetFolderListings();
    return 1;
}

int writeTextFile(std::string_view text, std::string_view path) {
    if (writeFileAtomically(path, toCrLf(text))) return 1;
    const std::string message =
        formatText(translateText("%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"), std::string(path).c_str());
    kitShowMessageBox(translateText("書き込みエラー"), message, KitMessageBox::Ok);
    return 0;
}

bool copyTextToClipboard(std::string_view text) {
    if (text.empty()) return false;
    return kitSetClipboardText(text) == 0;
}

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        // Absent bytes of the last group count as zero, and "=" replaces the characters that would
        // hold nothing else. The single byte 0x4D gives the group 0x4D0000, whose first two sixes
        // of bits are 19 and 16: "TQ==".
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                    (left > 2 ? std::uint32_t{bytes[i + 2]} : 0);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        out += left > 2 ? kAlphabet[group & 63] : '=';
    }
    return out;
}

std::string urlEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // isalnum follows the C locale and may accept bytes above 0x7F; the second test sends
        // those to the "%" branch. "é" in UTF-8 thus becomes "%C3%A9", and a literal "+" becomes
        // "%2B", distinct from a space.
        if (std::isalnum(b) && b < 0x80) {
            out += c;
        } else if (c == '&' || c == '*' || c == '-' || c == '.' || c == '=' || c == '_') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

const char* intToText(std::int32_t value) {
    thread_local std::array<std::array<char, 256>, 10> ring;
    thread_local int index = 0;
    // The index moves before the write, so the slot just returned is the last to be reused: the
    // tenth later call on this thread overwrites it.
    index = (index + 1) % 10;
    auto& slot = ring[static_cast<std::size_t>(index)];
    std::snprintf(slot.data(), slot.size(), "%d", static_cast<int>(value));
    return slot.data();
}

std::string replaceAll(std::string_view text, std::string_view search, std::string_view replacement) {
    // An empty search text would match at every position without advancing, and the loop would not
    // end.
    if (search.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(search); at != std::string_view::npos; at = text.find(search, from)) {
        out.append(text.substr(from, at - from));
        out.append(replacement);
        // Continues behind the match in the source text, so matches do not overlap: "aaa" with
        // "aa" replaced by "b" gives "ba".
        from = at + search.size();
    }
    out.append(text.substr(from));
    return out;
}

bool isMovieFile(std::string_view name) {
    // The length test comes first because size() - 4 would wrap for a shorter name.
    if (name.size() <= 3 || name[name.size() - 4] != '.') return false;
    const std::string_view extension = name.substr(name.size() - 3);
    for (std::string_view movie : {"avi", "mp4", "mpg", "ogv"})
        if (equalIgnoringCase(extension, movie)) return true;
    return false;
}
