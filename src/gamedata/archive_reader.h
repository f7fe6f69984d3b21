#pragma once
// The data archive reader: the kit file layer's stream table while archive use is on, so
// that every file the program opens (data files, images, sounds, fonts) is looked up first in
// archives named after the folders of its path. Data/BasicData/Game.dat is found inside
// Data.zoka as BasicData/Game.dat.
//
// Open archives are kept with a use count (open files, searches and pre-loads that hold them)
// and their decoded header table, and stay open at a count of 0 so that the next file from the
// same archive is fast; they are closed when the table of archives is full, after a release,
// and when the reader is shut down. One lock guards the tables; open, close, search and the
// archive lifetime calls take it, reads and seeks of an open file do not.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/files.h"

inline constexpr int kMaxOpenArchives = 4096;
inline constexpr int kMaxOpenArchiveFiles = 32768;

class DataArchiveReader final : public KitFileStreams {
public:
    DataArchiveReader();
    ~DataArchiveReader() override;
    DataArchiveReader(const DataArchiveReader&) = delete;
    DataArchiveReader& operator=(const DataArchiveReader&) = delete;

    // A stream for the file, from an archive or plain, in the order the priority sets; null
    // when neither has it or too many files are open (written to the kit's log).
    std::unique_ptr<KitFileStream> open(std::string_view path) override;
    std::unique_ptr<KitFileFinder> find(std::string_view pattern) override;

    // Extension of archive files without its dot; empty or 64 characters and more restore
    // the default "DXA".
    void setExtension(std::string_view extension);
    // The archive key string (cut to 63 bytes), or none for the default key string.
    void setKeyString(std::optional<std::string_view> keyString);
    // 0: archives first, then plain files; 1: plain files first.
    void setPriority(int priority);

    // Opens the archive with the whole file in memory, its files un-XORed once, and holds it
    // (use count 1) until released. 0, or -1 when it cannot be opened.
    int preload(std::string_view archivePath);
    // Gives one hold on the archive back, then closes every archive nobody holds. 0.
    int release(std::string_view archivePath);
    // Closes every archive whatever its use count (files still open keep theirs alive).
    void closeAll();

    int openArchiveCount() const;
    int openFileCount() const;
    // Whether the archive at this path is open with its bytes in memory.
    bool isPreloaded(std::string_view archivePath) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Whether a stream the reader gave out reads from inside an archive.
bool isArchiveStream(const KitFileStream& stream);
