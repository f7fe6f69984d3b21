#pragma once
// Conversions between Windows code pages and UTF-16, as the platform's MultiByteToWideChar and
// WideCharToMultiByte do them. Code page 65001 is UTF-8.

#include <string>
#include <string_view>

// Bytes that the code page does not define become U+FFFD (U+30FB for code page 932, as there).
std::u16string kitMultiByteToWide(int codePage, std::string_view bytes);
// Characters the code page cannot hold become "?".
std::string kitWideToMultiByte(int codePage, std::u16string_view text);
bool kitIsCodePageSupported(int codePage);
