#pragma once
// printf-style formatting into a std::string, for the catalogue's format texts, and folding
// of repeated sequences.

#include <string>
#include <string_view>

#if defined(__GNUC__)
#define ZOKA_PRINTF_LIKE(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#else
#define ZOKA_PRINTF_LIKE(formatIndex, firstArg)
#endif

std::string formatText(const char* format, ...) ZOKA_PRINTF_LIKE(1, 2);

// Replaces `from` by the shorter `to` until none is left: a replacement that forms a new `from`
// with the bytes around it is replaced too ("///" with "//" -> "/" becomes "/"). A `to` that
// is not shorter than `from` could replace forever, so it changes nothing.
void foldEverywhere(std::string& text, std::string_view from, std::string_view to);
