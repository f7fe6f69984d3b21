#pragma once
// The kit's file layer. Every file the game reads (data files, images, sounds, fonts) goes
// through here, so a data archive can stand in for a folder without its callers knowing:
// the archive reader installs itself as the layer's streams.
//
// Names come from game data written on Windows: "\" or "/" separate components and letter
// case does not matter. Each component is matched case-insensitively against the folder's
// real entries (folder listings are cached and re-read when the folder changes).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct KitFindData {
    std::string name;   // the entry's own name, no folder
    bool isFolder = false;
    std::int64_t size = 0;
};

class KitFileStream {
public:
    virtual ~KitFileStream() = default;
    virtual std::int64_t size() const = 0;
    virtual std::int64_t tell() const = 0;
    virtual bool seek(std::int64_t position) = 0;   // 0..size
    virtual std::size_t read(std::span<std::uint8_t> into) = 0;
    // At the end of the file. Plain files count as ended once the position reaches the size;
    // a stream may keep its own flag instead (files inside archives set it when a read finds
    // no byte left, and a seek clears it).
    virtual bool endOfFile() const { return tell() >= size(); }
    // Another stream over the bytes this one reads, with a position of its own, whatever has
    // become of the file's name since (replaced, removed); nothing when the stream cannot give one.
    virtual std::unique_ptr<KitFileStream> reopen() const { return nullptr; }
};

class KitFileFinder {
public:
    virtual ~KitFileFinder() = default;
    // The next match, or nothing at the end.
    virtual std::optional<KitFindData> next() = 0;
};

// The stream table: what the file layer opens and searches through.
class KitFileStreams {
public:
    virtual ~KitFileStreams() = default;
    virtual std::unique_ptr<KitFileStream> open(std::string_view path) = 0;
    virtual std::unique_ptr<KitFileFinder> find(std::string_view pattern) = 0;
};

// Plain files on disk, with the case-insensitive name resolution above.
KitFileStreams& kitPlainFileStreams();
// Installs a stream table (nullptr restores the plain one). The table must outlive its use.
void kitSetFileStreams(KitFileStreams* streams);

// Returns a handle, or 0 when the file cannot be opened.
int kitOpenFile(std::string_view path);
int kitCloseFile(int file);
// Another handle on the bytes an open file reads (KitFileStream::reopen), its position at the
// start; 0 when the file's stream cannot give one or the handle is unknown.
int kitReopenFile(int file);
// Size of the named file, or -1 when it cannot be opened.
std::int64_t kitGetFileSize(std::string_view path);
// Size of an open file, or -1 for an unknown handle.
std::int64_t kitGetOpenFileSize(int file);
// Reads up to size bytes; returns the count read, or -1 for an unknown handle.
std::int64_t kitReadFile(void* buffer, std::int64_t size, int file);
// origin: 0 from the start, 1 from the current position, 2 from the end. 0 or -1.
int kitSeekFile(int file, std::int64_t offset, int origin);
std::int64_t kitTellFile(int file);
// 1 at the end of the file, 0 before it, -1 for an unknown handle.
int kitEndOfFile(int file);
int kitCountOpenFiles();

// Windows wildcards in the last component, matched as Windows matches them: "*" any run,
// "?" one character or nothing before a dot or the end ("icon???.png" finds "icon1.png"),
// "*.*" every name, "*." the names without an extension. Entries come in NTFS order; "." and
// ".." are not listed. Returns a search handle and fills the first match, or -1 when nothing
// matches.
int kitFindFirstFile(std::string_view pattern, KitFindData* out);
// 0 and the next match, or -1 at the end.
int kitFindNextFile(int search, KitFindData* out);
int kitFindClose(int search);

// Reads a whole file through the layer; nothing when it cannot be opened or read whole.
std::optional<std::vector<std::uint8_t>> kitReadWholeFile(std::string_view path);

// Path resolution for the plain file system, also used by the platform's file operations.
// Turns "\" into "/" and finds each existing component whatever its case. With mustExist
// false, a missing last component is kept as written (for files about to be created); a
// missing folder on the way still fails. Relative names stay relative to the working folder.
std::optional<std::string> kitResolvePath(std::string_view path, bool mustExist = true);
// Forgets cached folder listings (after the program changes folders behind the layer's back).
void kitForgetFolderListings();

// Windows wildcard match of one name, ignoring letter case (the rules of kitFindFirstFile).
bool kitWildcardMatch(std::string_view pattern, std::string_view name);
// Whether a file whose name (without its folder) passes wanted lies in folder or below it. The
// search goes at most 8 levels down and looks at most at 20000 entries: enough for any game's
// folders, bounded so that a player started in a huge folder does not walk it all.
bool kitFolderHoldsFile(const std::string& folder, bool (*wanted)(std::string_view name));
// The same walk, handing found the path of each file whose name passes wanted, until found
// returns false.
void kitVisitFolderFiles(const std::string& folder, bool (*wanted)(std::string_view name),
                         const std::function<bool(const std::string& path)>& found);
// Letter-case folding used for matching names: ASCII plus the Latin-1, Greek, Cyrillic and
// full-width letters.
std::string kitFoldCase(std::string_view name);
