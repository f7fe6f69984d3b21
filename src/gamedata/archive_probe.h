#pragma once
// The start-up probe's look at a data archive: the file is opened as raw bytes, its first 64
// bytes are read and it is closed again. A file shorter than the header is not an archive.

#include <optional>
#include <string_view>

#include "gamedata/archive_format.h"

struct ArchiveHeaderProbe {
    bool opened = false;                  // the file exists and could be opened
    std::optional<ArchiveHeader> header;  // all 64 header bytes were read
};

// The path names a file on disk (any letter case, "\" or "/"), never one inside an archive.
ArchiveHeaderProbe probeArchiveHeader(std::string_view path);
