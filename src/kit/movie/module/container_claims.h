#pragma once
// What a movie's container claims, checked against the file's bytes before FFmpeg reads it
// (inside the movie module; no FFmpeg here).
//
// FFmpeg's QuickTime/MP4 reader sizes its tables and builds its sample index for the counts the
// file states, inside the open, before it finds that no such samples exist: a few changed header
// bytes that make a 435 KB file claim ten million samples cost half a gigabyte and seconds.
// The walk follows the boxes as that reader does, reading each table once, and refuses a file
// whose count of entries outruns the bytes of its table, whose index (samples, edits, fragment
// records) would cost more than kMovieIndexBudgetBase plus kMovieIndexBudgetPerByte times the
// file's size, which names more than kMaxMovieStreams tracks, or which holds what the kit never
// reads (a compressed movie header, sample encryption tables).
//
// Each walk reads and works through at most kMovieWalkWorkPerByte times the file's bytes (and a
// little more for the smallest files); a file that would take more is refused.

#include <cstdint>
#include <functional>

// Bytes of the file from an offset into a buffer; the count read, short only at the end.
using KitMovieReadAt = std::function<std::size_t(std::int64_t at, std::uint8_t* into, std::size_t size)>;

// The index a file may make FFmpeg build: the base, and so much per byte of the file. A real
// movie's index costs at most some 64 bytes a sample (the entry and its composition offset, twice
// while an edit list is applied), and each sample takes at least a 4-byte size entry and a few
// bytes of data: two hours of a nearly still 160 x 120 picture at 30 frames a second index in
// 14 MB.
inline constexpr std::int64_t kMovieIndexBudgetBase = 16 << 20;
inline constexpr std::int64_t kMovieIndexBudgetPerByte = 4;

// A movie has a picture and a sound track, a few more at most; every container's reader keeps
// buffers per stream (Ogg 64 KB and more), so a damaged file naming thousands of streams is cut
// off. A file of more streams is refused, whichever of them the player opens.
inline constexpr int kMaxMovieStreams = 16;

inline constexpr std::int64_t kMovieWalkWorkPerByte = 16;

// Whether the QuickTime/MP4 file of fileSize bytes claims no more than its bytes can back.
bool mp4ClaimsFit(const KitMovieReadAt& readAt, std::int64_t fileSize);

// An MPEG transport stream's program tables may name thousands of programs in a few kilobytes,
// and FFmpeg's reader spends time growing with their square (a 64 KB file naming 14 616 took
// four minutes) and a section buffer for each program table it names. A movie has one program;
// broadcast recordings have a few dozen.
inline constexpr std::size_t kMaxTransportPrograms = 256;

// Whether the transport stream names at most kMaxTransportPrograms programs and as many program
// tables, and its first MPEG-1/2 video stream backs the frame it claims (below).
bool transportClaimsFit(const KitMovieReadAt& readAt, std::int64_t fileSize);

// An MPEG-1/2 video stream's sequence header states the frame's size, for which FFmpeg's decoder
// makes its pictures before it reads one: a few changed bytes claiming 4095 x 4095 over a small
// movie cost hundreds of megabytes and seconds of smeared frames. An intra picture codes every
// one of its macroblocks, each in at least 30 bits (its address increment and type, and six
// blocks of at least a DC size and an end of block), a field picture half of the frame's; so
// the stream's first intra picture must hold at least kIntraPictureBytesPerMacroblock bytes per
// macroblock of the frame its sequence header claims, or the claim is one its bytes cannot back.
// A claim of more pixels than the kit shows (kKitMaxImagePixels) is refused as well. Video of
// other codecs, and a stream with no intra picture, is not looked into.
inline constexpr std::int64_t kIntraPictureBytesPerMacroblock = 1;

// Whether the MPEG program stream's first video stream, or the MPEG video stream that is the
// whole file, backs the frame its sequence header claims.
bool programStreamClaimsFit(const KitMovieReadAt& readAt, std::int64_t fileSize);
bool videoStreamClaimsFit(const KitMovieReadAt& readAt, std::int64_t fileSize);

// An Ogg Theora stream's identification header states the frame's size, for which FFmpeg's
// decoder makes its tables when it opens, before it reads a frame: 3.3 bytes a pixel, zeroed,
// so a damaged header claiming 7680 x 4320 over a small movie cost 110 MB twice before its
// first frame failed. A key frame codes a token, or a place in a run of ended blocks, for the DC
// coefficient of every block of the frame, the luma plane's first; so where those tokens of the
// stream's first frame, a key frame, run past its packet's end for the blocks the header
// claims, the claim is one the frame does not back, and FFmpeg's decoder refuses that frame too.
// A stream whose headers the walk cannot read whole is not looked into.
bool oggClaimsFit(const KitMovieReadAt& readAt, std::int64_t fileSize);
