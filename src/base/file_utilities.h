#pragma once
// Small file, folder and text helpers shared by the shell, the event commands, the save code,
// the download job and the picture code. Texts are UTF-8 unless said otherwise.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The running program's folder, ending in the folder separator.
std::u16string programFolderWide();
std::string programFolderUtf8();

// Whether a file or folder name from game data may be used inside the game folder. Refused:
// a name starting with "/" or "\" (absolute on this system, or a network path), the name "..",
// ".." anywhere after the first byte, ":", "%", ".\" and "./"; with strict >= 1 also "../" and
// "..\". A name starting with two dots and a letter ("..a") stays accepted, as does the empty
// name.
bool isSafeFilePath(std::string_view text, int strict);

// Creates the folders of a relative path below baseFolder ("\" or "/" separate; ".." is
// removed) and returns the path's last element, the file name. Failed creations are ignored:
// the caller's following write fails instead.
std::string createFolderPath(std::string_view path, std::string_view baseFolder);

// Moves a folder's whole tree over the target folder: files are copied over existing ones and
// removed, emptied folders removed; entries whose name starts with "." stay. 1 on success, 0
// on failure (what was moved stays moved). Folder texts longer than 260 bytes are refused.
int moveFolderTree(std::string_view source, std::string_view target);

// Writes the text with Windows line ends (written to a temporary file, then renamed into
// place). On failure tells the player in a message box and returns 0; 1 when written.
int writeTextFile(std::string_view text, std::string_view path);

// False for an empty text or when the clipboard cannot be set.
bool copyTextToClipboard(std::string_view text);

// Standard Base64 (RFC 4648 alphabet, "=" padding) on one line.
std::string base64Encode(std::span<const std::uint8_t> bytes);
// Letters, digits and "&*-.=_" stay, a space becomes "+", every other byte "%XX".
std::string urlEncode(std::string_view text);
// The decimal text of value in a ring of ten buffers (per thread): valid while intToText is
// called up to nine more times.
const char* intToText(std::int32_t value);
// Every occurrence of search replaced, left to right; inserted text is never searched again.
// An empty search text returns the text unchanged.
std::string replaceAll(std::string_view text, std::string_view search, std::string_view replacement);
// A name of more than three bytes ending in ".avi", ".mp4", ".mpg" or ".ogv", any case.
bool isMovieFile(std::string_view name);
