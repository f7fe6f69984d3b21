/*
 * Lists one archive folder against a wildcard pattern and hands the result out one entry at a
 * time. listArchiveEntries splits the pattern, finds the folder in the table, brings the last
 * element into the archive's encoding and upper case once, and passes the names' search forms to
 * archiveWildcardMatch; names that match are decoded to program text. The finder owns its finished
 * list and does not refer to the table, so a resource the search must hold is tied to onClose
 * instead.
 */
#include "gamedata/archive_find.h"

#include <optional>
#include <string>

namespace {

class ArchiveFinder final : public KitFileFinder {
public:
    ArchiveFinder(std::vector<KitFindData> entries, std::function<void()> onClose)
        : entries_(std::move(entries)), onClose_(std::move(onClose)) {}
    // Closing is destruction: the callback runs even when next() was not read to the end.
    ~ArchiveFinder() override {
        if (onClose_) onClose_();
    }
    std::optional<KitFindData> next() override {
        if (index_ >= entries_.size()) return std::nullopt;
        return entries_[index_++];
    }

private:
    std::vector<KitFindData> entries_;
    std::function<void()> onClose_;
    std::size_t index_ = 0;
};

}  // namespace

bool archiveWildcardMatch(std::string_view pattern, std::string_view name, int codePage) {
    std::size_t p = 0, n = 0;
    while (p < pattern.size()) {
        if (pattern[p] == '*') {
            while (p < pattern.size() && pattern[p] == '*') ++p;
            if (p == pattern.size()) return true;
            // A "?" right after "*" is not searched for, so the star takes nothing: "*?" matches
            // "A", but with "AB" it ends at n = 1 and fails.
            if (pattern[p] != '?') {
                const std::size_t at = name.find(pattern[p], n);
                if (at == std::string_view::npos) return false;
                // n stops on the found byte, not after it; the next round compares and consumes
                // it.
                n = at;
            }
            continue;
        }
        if (n >= name.size()) return false;
        if (pattern[p] == '?') {
            ++p;
            n += archiveCharLength(name, n, codePage);
            continue;
        }
        if (pattern[p] != name[n]) return false;
        ++p;
        ++n;
    }
    return n == name.size();
}

std::vector<KitFindData> listArchiveEntries(const ArchiveTable& table, std::string_view pattern) {
    const std::size_t slash = pattern.find_last_of("\\/");
    const std::string_view folder = slash == std::string_view::npos ? std::string_view{} : pattern.substr(0, slash);
    const std::string_view last = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
    std::vector<KitFindData> found;
    const auto dir = table.findDirectory(folder);
    if (!dir || last.empty()) return found;
    const int codePage = table.codePage();
    const std::string wanted = archiveUpperCase(encodeArchiveName(last, codePage), codePage);
    for (std::uint64_t i = 0; i < dir->entryCount; ++i) {
        const auto entry = table.entryOf(*dir, i);
        // An unreadable entry ends the listing with what was found so far, while an unreadable
        // name below skips just its own entry.
        if (!entry) break;
        const auto name = table.name(entry->nameOffset);
        if (!name || !archiveWildcardMatch(wanted, archiveSearchFormText(*name), codePage)) continue;
        const std::string_view written(reinterpret_cast<const char*>(name->written.data()), name->written.size());
        found.push_back({decodeArchiveName(written, codePage), entry->isDirectory(),
                         entry->isDirectory() ? 0 : static_cast<std::int64_t>(entry->size)});
    }
    for (const char* dotName : {".", ".."}) {
        if (std::string_view(dotName) == ".." && dir->isRoot()) continue;
        if (archiveWildcardMatch(wanted, dotName, codePage)) found.push_back({dotName, true, 0});
    }
    return found;
}

std::unique_ptr<KitFileFinder> makeArchiveFinder(std::vector<KitFindData> entries, std::function<void()> onClose) {
    return std::make_unique<ArchiveFinder>(std::move(entries), std::move(onClose));
}
