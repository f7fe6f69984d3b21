#pragma once
// File helpers of the download code.

#include <cstddef>
#include <cstdint>

// Writes every byte, retrying short writes; false on an error.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count);
