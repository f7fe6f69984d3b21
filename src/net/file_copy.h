#pragma once
// File helpers of the download code.

#include <cstddef>
#include <cstdint>
#include <string>

// Writes every byte, retrying short writes; false on an error.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count);

// Copies a file to a new temporary file in the destination's folder and flushes it, so that
// a rename can then put it in place whole. The temporary's path, or "" on failure (nothing
// is left behind then).
std::string copyBeside(const std::string& from, const std::string& destination);
