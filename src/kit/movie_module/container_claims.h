#pragma once
// What a movie's container claims, checked against the file's bytes before FFmpeg reads it
// (inside the movie module; no FFmpeg here).
//
// FFmpeg's QuickTime/MP4 reader sizes its tables and builds its sample index for the counts the
// file states, inside the open, before it finds that no such samples exist: a few changed header
// bytes that make a 435 KB file claim ten million samples cost half a gigabyte and seconds.
// The walk goes through the boxes as that reader does and refuses a file whose count of entries
// outruns the bytes of its table, whose index (samples per edit, fragment records) would cost
// more than kMovieIndexBudgetBase plus half the file's size, or which holds what the kit never
// reads (a compressed movie header, sample encryption tables).

#include <cstdint>
#include <functional>

// Bytes of the file from an offset into a buffer; the count read, short only at the end.
using KitMovieReadAt = std::function<std::size_t(std::int64_t at, std::uint8_t* into, std::size_t size)>;

// The index a file may make FFmpeg build beyond half its own size.
inline constexpr std::int64_t kMovieIndexBudgetBase = 2 << 20;

// Whether the QuickTime/MP4 file of fileSize bytes claims no more than its bytes can back.
bool mp4ClaimsFit(const KitMovieReadAt& readAt, std::int64_t fileSize);

// An MPEG transport stream's program tables may name thousands of programs in a few kilobytes,
// and FFmpeg's reader spends time growing with their square (a 64 KB file naming 14 616 took
// four minutes) and a section buffer for each program table it names. A movie has one program;
// broadcast recordings have a few dozen.
inline constexpr std::size_t kMaxTransportPrograms = 256;

// Whether the transport stream names at most kMaxTransportPrograms programs and as many program
// tables.
bool transportClaimsFit(const KitMovieReadAt& readAt, std::int64_t fileSize);
