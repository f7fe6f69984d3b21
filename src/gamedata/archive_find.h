#pragma once
// Listing a folder inside a data archive with a wildcard pattern.
//
// The pattern's folder part selects the directory (as a path lookup does) and its last
// element, upper-cased, is compared with each entry's search-form name: "?" matches any one
// character, "*" (several in a row count as one) skips to the first later occurrence of the
// pattern's next character without backtracking, so "*.PNG" does not match "A.B.PNG"; a
// trailing "*" matches the rest.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "gamedata/archive_table.h"
#include "kit/files.h"

bool archiveWildcardMatch(std::string_view upperPattern, std::string_view searchName, int codePage);

// The matching entries of the folder the pattern names, in table order, with their written
// names as program text; then "." and, below the root, "..", as folders of size 0, when the
// pattern matches them. Empty when the folder is not in the archive.
std::vector<KitFindData> listArchiveEntries(const ArchiveTable& table, std::string_view pattern);

// A search over a finished list; onClose runs once when the search is closed.
std::unique_ptr<KitFileFinder> makeArchiveFinder(std::vector<KitFindData> entries, std::function<void()> onClose);
