#pragma once
// The longest text the program keeps or builds for a game: a string variable, a database
// cell, the result of a string operation, a text with its codes expanded, a file read into a
// string. An event that appends a variable to itself doubles it at every line; without a
// bound forty lines ask for gigabytes, and the failed allocation would end the program. An
// operation whose result would pass the bound is reported and not carried out.
//
// 32 MiB: a hundred times the longest text a sound game keeps (a whole scenario file read with
// the load command is a few hundred KB), and small enough that the copies an operation makes
// of its old text, its source and its result stay within a few hundred MB. Each text fits the
// save format, which counts a text in an int32 (the bound is a sixty-fourth of that); a text
// a save brings back is taken as it is, so a game saved with a longer text still loads. A file
// the load command reads must give a text within the bound.

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kMaxTextBytes = std::size_t{32} << 20;

// Whether a text of that many bytes may be kept. Callers add the parts of a result in 64 bits
// before they build it, so no sum wraps.
constexpr bool fitsTextBound(std::uint64_t bytes) {
    return bytes <= kMaxTextBytes;
}

// The detail line of a report of a text that would pass the bound: its length and the bound.
std::string textBoundDetail(std::uint64_t bytes);
