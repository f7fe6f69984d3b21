/*
 * Looks up files and directories by path in an archive's decoded table, lists its files and builds
 * the text their keys come from. A table starts in make, and the const methods then decode records
 * from bytes_ on each call without caching them. A file entry leads to its name and, for a
 * directory, to a directory entry, whose firstEntry and entryCount lead back to file entries. Path
 * lookup repeats that cycle downwards, while fileKeyString follows parent and ownEntry upwards
 * from the directory that findFile or forEachFile recorded.
 */
#include "gamedata/archive_table.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

// A cursor over `length` bytes of the table at `offset`, or a failed one when they do not fit.
ByteCursor cursorAt(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint64_t length) {
    // Testing offset first keeps the subtraction from wrapping, and subtracting avoids offset +
    // length, which could wrap to a small number and pass.
    if (offset > bytes.size() || length > bytes.size() - offset) {
        ByteCursor failed;
        failed.fail();
        return failed;
    }
    return ByteCursor(bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
}

// Returns at least one element, so callers may use back(): "a/b" gives "a", "b"; "a/" gives "a",
// ""; both "" and "/" give one empty element. The views point into path and must not outlive it.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> elements;
    std::size_t start = 0;
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) start = 1;  // from the root
    while (true) {
        const std::size_t end = path.find_first_of("\\/", start);
        elements.push_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return elements;
}

// The sizes are compared before memcmp, which would otherwise read past the shorter form.
bool sameName(const ArchiveName& entry, const ArchiveSearchName& wanted) {
    return entry.units == wanted.units && entry.parity == wanted.parity &&
           entry.searchForm.size() == wanted.form.size() &&
           std::memcmp(entry.searchForm.data(), wanted.form.data(), wanted.form.size()) == 0;
}

}  // namespace

// Without a zero byte, find returns npos and substr keeps the whole form. The view borrows the
// bytes behind name.searchForm.
std::string_view archiveSearchFormText(const ArchiveName& name) {
    std::string_view form(reinterpret_cast<const char*>(name.searchForm.data()), name.searchForm.size());
    return form.substr(0, form.find('\0'));
}

std::optional<ArchiveTable> ArchiveTable::make(std::vector<std::uint8_t> bytes, const ArchiveHeader& header,
                                               LoadError& err) {
    ArchiveTable table;
    table.fileTable_ = header.fileTableOffset;
    table.directoryTable_ = header.directoryTableOffset;
    table.codePage_ = archiveCodePage(header.charCodeFormat);
    if (header.fileTableOffset > bytes.size()) return err.fail(0, "file table offset");
    if (header.directoryTableOffset > bytes.size()) return err.fail(0, "directory table offset");
    table.bytes_ = std::move(bytes);
    // directory reads bytes_, so this check has to follow the move.
    if (!table.directory(0)) return err.fail(static_cast<std::size_t>(header.directoryTableOffset), "root directory");
    return table;
}

std::optional<ArchiveFileEntry> ArchiveTable::fileEntry(std::uint64_t offset) const {
    // Keeps the sum from wrapping: with fileTable_ at 100, an offset of 2^64 - 50 would become 50
    // and pass the bounds check at the wrong place.
    if (offset > ~std::uint64_t{0} - fileTable_) return std::nullopt;
    ByteCursor in = cursorAt(bytes_, fileTable_ + offset, kArchiveFileEntrySize);
    ArchiveFileEntry e;
    e.entryOffset = offset;
    e.nameOffset = in.u64le();
    e.attributes = in.u64le();
    e.creationTime = in.u64le();
    e.lastAccessTime = in.u64le();
    e.lastWriteTime = in.u64le();
    e.dataOffset = in.u64le();
    e.size = in.u64le();
    e.lzSize = in.u64le();
    e.huffmanSize = in.u64le();
    // One check covers all nine reads, since a cursor that did not fit returns zeros and stays
    // failed.
    if (!in.ok()) return std::nullopt;
    return e;
}

std::optional<ArchiveDirectoryEntry> ArchiveTable::directory(std::uint64_t offset) const {
    if (offset > ~std::uint64_t{0} - directoryTable_) return std::nullopt;
    ByteCursor in = cursorAt(bytes_, directoryTable_ + offset, kArchiveDirectoryEntrySize);
    ArchiveDirectoryEntry d;
    d.offset = offset;
    d.ownEntry = in.u64le();
    d.parent = in.u64le();
    d.entryCount = in.u64le();
    d.firstEntry = in.u64le();
    if (!in.ok()) return std::nullopt;
    return d;
}

// nameOffset counts from the start of bytes_, unlike the offsets fileEntry and directory take.
// With units = 3 the record is 4 bytes of head, 12 of search form and 12 of written form. Both
// spans point into bytes_, so they must not outlive the table.
std::optional<ArchiveName> ArchiveTable::name(std::uint64_t nameOffset) const {
    ByteCursor head = cursorAt(bytes_, nameOffset, 4);
    ArchiveName n;
    n.units = head.u16le();
    n.parity = head.u16le();
    if (!head.ok()) return std::nullopt;
    const std::uint64_t formBytes = std::uint64_t{n.units} * 4;
    // nameOffset + 4 cannot wrap here, because the head was read and so ends inside bytes_.
    ByteCursor forms = cursorAt(bytes_, nameOffset + 4, formBytes * 2);
    n.searchForm = forms.take(static_cast<std::size_t>(formBytes));
    n.written = forms.take(static_cast<std::size_t>(formBytes));
    if (!forms.ok()) return std::nullopt;
    return n;
}

std::optional<ArchiveFileEntry> ArchiveTable::entryOf(const ArchiveDirectoryEntry& dir, std::uint64_t i) const {
    // The division tests whether firstEntry + i * 72 fits in 64 bits without computing a product
    // that could itself wrap.
    if (i >= dir.entryCount || i > (~std::uint64_t{0} - dir.firstEntry) / kArchiveFileEntrySize) return std::nullopt;
    return fileEntry(dir.firstEntry + i * kArchiveFileEntrySize);
}

std::optional<ArchiveDirectoryEntry> ArchiveTable::directoryOf(const ArchiveFileEntry& entry) const {
    // Only a directory's dataOffset is an offset into the directory table.
    if (!entry.isDirectory()) return std::nullopt;
    return directory(entry.dataOffset);
}

std::optional<ArchiveFileEntry> ArchiveTable::findIn(const ArchiveDirectoryEntry& dir, const ArchiveSearchName& wanted,
                                                     bool wantDirectory) const {
    // A count larger than the file table can hold is a lie; stop where the table ends.
    const std::uint64_t limit = std::min<std::uint64_t>(dir.entryCount, bytes_.size() / kArchiveFileEntrySize + 1);
    for (std::uint64_t i = 0; i < limit; ++i) {
        const auto entry = entryOf(dir, i);
        // Later entries lie at higher offsets, so once one cannot be read none after it can.
        if (!entry) return std::nullopt;
        if (entry->isDirectory() != wantDirectory) continue;
        const auto entryName = name(entry->nameOffset);
        // An entry with an unreadable name is passed over and the search goes on; among equal
        // names the first listed wins.
        if (entryName && sameName(*entryName, wanted)) return entry;
    }
    return std::nullopt;
}

std::optional<ArchiveDirectoryEntry> ArchiveTable::walkDirectories(std::span<const std::string_view> elements) const {
    auto current = directory(0);
    int depth = 0;
    for (std::string_view element : elements) {
        if (!current) return std::nullopt;
        if (element == ".") continue;
        if (element == "..") {
            // ".." at the root fails the lookup instead of staying there.
            if (current->isRoot()) return std::nullopt;
            current = directory(current->parent);
            depth = std::max(0, depth - 1);
            continue;
        }
        // As deep as the pre-load walk and the file keys reach, and no deeper: a file they
        // cannot reach would read with the wrong key.
        if (element.empty() || ++depth >= kMaxArchiveDepth) return std::nullopt;
        const auto sub = findIn(*current, makeArchiveSearchName(encodeArchiveName(element, codePage_), codePage_), true);
        if (!sub) return std::nullopt;
        current = directoryOf(*sub);
    }
    return current;
}

std::optional<ArchiveLocated> ArchiveTable::findFile(std::string_view path) const {
    const auto elements = splitPath(path);
    const std::string_view last = elements.back();
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    // For "a/b.txt" this walks "a"; for "b.txt" there is nothing to walk and the result is the
    // root.
    const auto dir = walkDirectories(std::span(elements).first(elements.size() - 1));
    if (!dir) return std::nullopt;
    const auto entry = findIn(*dir, makeArchiveSearchName(encodeArchiveName(last, codePage_), codePage_), false);
    if (!entry) return std::nullopt;
    return ArchiveLocated{*entry, dir->offset};
}

std::optional<ArchiveDirectoryEntry> ArchiveTable::findDirectory(std::string_view path) const {
    auto elements = splitPath(path);
    // For "" or "/" this leaves no elements, which yields the root.
    if (elements.back().empty()) elements.pop_back();  // "Folder/" names the folder
    return walkDirectories(elements);
}

// The order is part of the key: for D/S/F the names are added as F, S, D, innermost directory
// first. A name that cannot be read is left out and the climb continues.
std::string ArchiveTable::fileKeyString(std::string_view archiveKeyString, const ArchiveLocated& file) const {
    std::string key(archiveKeyString);
    if (const auto own = name(file.entry.nameOffset)) key += archiveSearchFormText(*own);
    auto dir = directory(file.directoryOffset);
    std::unordered_set<std::uint64_t> seen;
    for (int depth = 0; dir && !dir->isRoot() && depth < kMaxArchiveDepth; ++depth) {
        // Stops on a parent loop, or once the key is full, since anything added then would be cut
        // off below.
        if (!seen.insert(dir->offset).second || key.size() >= kMaxFileKeyStringBytes) break;
        const auto own = fileEntry(dir->ownEntry);
        const auto dirName = own ? name(own->nameOffset) : std::nullopt;
        if (dirName) key += archiveSearchFormText(*dirName);
        dir = directory(dir->parent);
    }
    if (key.size() > kMaxFileKeyStringBytes) key.resize(kMaxFileKeyStringBytes);
    return key;
}

void ArchiveTable::forEachFile(const std::function<void(const ArchiveLocated&)>& visit) const {
    struct Pending {
        std::uint64_t directory;
        int depth;
    };
    std::vector<Pending> pending{{0, 0}};
    // Holds the root from the start, so an entry pointing back to it is not queued again.
    std::unordered_set<std::uint64_t> seen{0};
    std::unordered_set<std::uint64_t> seenFiles;
    // In a sound table every entry is listed by one directory, so there is no more work than
    // the file table has entries; directories that share entries stop there.
    std::uint64_t budget = bytes_.size() / kArchiveFileEntrySize + 1;
    while (!pending.empty()) {
        const Pending at = pending.back();
        pending.pop_back();
        const auto dir = directory(at.directory);
        if (!dir) continue;
        const std::uint64_t limit = std::min<std::uint64_t>(dir->entryCount, bytes_.size() / kArchiveFileEntrySize + 1);
        for (std::uint64_t i = 0; i < limit; ++i) {
            // The budget is shared by all directories, and running out ends the whole walk: a
            // 720-byte table allows 11 entries.
            if (budget-- == 0) return;
            const auto entry = entryOf(*dir, i);
            if (!entry) break;
            if (!entry->isDirectory()) {
                // A file listed by two directories is reported with the one reached first, and
                // that directory decides the names in its key string.
                if (seenFiles.insert(entry->entryOffset).second) visit({*entry, dir->offset});
            } else if (at.depth + 1 < kMaxArchiveDepth && seen.insert(entry->dataOffset).second) {
                // Directories are marked seen when queued, so none is queued twice. The depth test
                // comes before the insert, so one refused as too deep can still be reached by a
                // shorter route.
                pending.push_back({entry->dataOffset, at.depth + 1});
            }
        }
    }
}
