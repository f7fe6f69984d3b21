#pragma once
// The services the game takes from the operating system and its C runtime, in one place.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// The C runtime's random sequence as the game's data and save files were scrambled with it:
// state = state x 214013 + 2531011, result = bits 16..30 of the state. One state for the
// whole program.
void crtSrand(std::uint32_t seed);
int crtRand();

// The working folder the program was started in, with a trailing "/", taken before anything
// could change it.
std::string startFolder();
// A path the user gave (on the command line, in the environment) as they meant it: a relative
// one is taken from the start folder, whatever the working folder is now. Empty stays empty.
std::string fromStartFolder(std::string_view path);
// The game's folder, with a trailing "/": Game.ini, Save/, the error log and everything else
// the game keeps beside its data live there. One player serves every game, so this is never
// the executable's folder. Start-up names it; until then it is the start folder.
std::string programFolder();
void setProgramFolder(std::string_view folder);
// Whether the user's locale asks for Japanese (LC_ALL, LC_MESSAGES or LANG starting "ja").
bool localeIsJapanese();

struct MemoryFigures {
    std::uint64_t totalPhysical = 0;
    std::uint64_t availablePhysical = 0;
    std::uint64_t processResident = 0;    // the process's resident set
};
MemoryFigures memoryFigures();

// File operations with the Windows behaviour the game relies on. Names go through the file
// layer's case-insensitive resolution. Each returns true on success.
bool fileExists(std::string_view path);
bool folderExists(std::string_view path);
// Fails when the target already exists.
bool renameFileNoReplace(std::string_view from, std::string_view to);
// With failIfExists, fails when the target exists; otherwise replaces it.
bool copyFile(std::string_view from, std::string_view to, bool failIfExists);
bool removeFile(std::string_view path);
// Creates one folder; fails when it exists or its parent does not.
bool createFolder(std::string_view path);
// Removes an empty folder.
bool removeFolder(std::string_view path);
// Writes the whole file to a temporary file in the same folder, flushes it to the disk, renames
// it into place and flushes the folder, so that a failed write or a crash leaves either the old
// file or the new one, whole. On failure the temporary file is removed and failure (when
// given) receives the errno of the first step that failed (ENOSPC for a full disk). Once the
// rename is done the write has succeeded: the folder's flush is done as far as the folder allows.
// Temporary files that earlier writes into the folder left behind (their process was killed)
// are removed first.
bool writeFileAtomically(std::string_view path, std::span<const std::uint8_t> bytes, int* failure = nullptr);
bool writeFileAtomically(std::string_view path, std::string_view text, int* failure = nullptr);
// Copies the file `from` (its name taken as it is, never through a link) to `to` the way
// writeFileAtomically writes, without holding the whole file in memory. `mayRename`, when given,
// is asked once the copy is whole and flushed, right before the rename; false from it drops the
// copy (failure ECANCELED). A source that cannot be read, a full disk or a write error leaves
// `to` as it was and no temporary file.
bool copyFileAtomically(std::string_view from, std::string_view to, const std::function<bool()>& mayRename = {},
                        int* failure = nullptr);
// Removes from folder what killed writes and copies left there, by the rule a write follows
// (above): temporary files no running write owns (their flock can be taken) and untouched for
// a minute. For the places that put files into a folder other than by writing there (a
// download's rename, the move of downloaded data) and so would leave them for ever.
void removeStaleWriteTemporaries(const std::string& folder);
// The same rule for other files a write makes under its own names: the regular files of folder
// that `isLeftover` accepts and that carry the extended attribute `mark`, which their writer
// gives them while it writes and takes away once they are whole. A file system without extended
// attributes keeps them all. Each folder is looked through at most once a minute for each mark.
void removeStaleMarkedFiles(const std::string& folder, bool (*isLeftover)(std::string_view name), const char* mark);
// Tests only: the folder flush that follows a write's rename, given the folder and answering 0
// or an errno, replaced; an empty function gives the real one back.
void kitSetFolderSyncForTests(std::function<int(const std::string& folder)> sync);
// Line ends as Windows text files have them: every LF not already after a CR gets one.
std::string toCrLf(std::string_view text);
