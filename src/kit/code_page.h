#pragma once
// Conversions between Windows code pages and UTF-16, as the platform's MultiByteToWideChar and
// WideCharToMultiByte do them with no flags. Code page 65001 is UTF-8; code page 0, the
// system's narrow code page, is UTF-8 here as it is on Linux.
//
// A conversion never fails on its text: bytes a code page does not define become its
// replacement character (U+30FB for 932, U+FFFD for UTF-8, "?" for the others), and
// characters a code page cannot hold, or would read back as another character, become "?"
// (UTF-8 holds every character; a lone surrogate becomes U+FFFD there). Code page 1252
// defines all 256 bytes: the five bytes without a printable character map to the C1 controls
// of the same value, as on Windows.
// A code page this system cannot convert is read as UTF-8.

#include <string>
#include <string_view>

std::u16string kitMultiByteToWide(int codePage, std::string_view bytes);
// The same text in UTF-8, as kitWideToMultiByte(65001, kitMultiByteToWide(codePage, bytes)).
std::string kitMultiByteToUtf8(int codePage, std::string_view bytes);
std::string kitWideToMultiByte(int codePage, std::u16string_view text);
bool kitIsCodePageSupported(int codePage);
