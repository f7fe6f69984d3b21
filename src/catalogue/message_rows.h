#pragma once
// The message catalogue's rows: each Japanese message key with its English text, UTF-8.

#include <cstddef>
#include <span>

struct MessageRow {
    const char* key;
    const char* english;
};

inline constexpr std::size_t kMessageRowCount = 722;

// A row stored a second time right after row afterRow (rows count from 1). englishToo is false
// for the one repeat made only in the Japanese fill; englishOverride, when set, is the English
// text stored by the repeat instead of the row's own.
struct RepeatedInsertion {
    int afterRow;
    int row;
    bool englishToo;
    const char* englishOverride;
};

std::span<const MessageRow> messageRows();
std::span<const RepeatedInsertion> repeatedInsertions();
