#pragma once
// printf-style formatting into a std::string, for the catalogue's format texts.

#include <string>

#if defined(__GNUC__)
#define ZOKA_PRINTF_LIKE(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#else
#define ZOKA_PRINTF_LIKE(formatIndex, firstArg)
#endif

std::string formatText(const char* format, ...) ZOKA_PRINTF_LIKE(1, 2);
