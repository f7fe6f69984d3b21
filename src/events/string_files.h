#pragma once
// The file side of the string-operation command: reading a text file or answering a query
// keyword, writing a text file, listing a folder and reading a file as Base64. Names are
// relative to the game folder and never leave it; refusals and failures are reported here.
// A result of nothing ends the command without storing anything.

#include <cstdint>
#include <optional>
#include <string>

// The running event, for the text codes a query expands.
struct TextCodeOwner {
    std::int32_t mapEventId = -1;
    std::int32_t mapId = 0;
    std::int32_t commonEventId = -1;
};

// The answer of a query keyword ("<<GET_FILE_EXIST>>" ...) or the file's text; "<NoFile>"
// when it cannot be read. A file whose text would pass the text bound is reported and gives
// nothing. encodingOption: 0 automatic, 1 UTF-8, 2 the legacy code page.
std::optional<std::string> loadTextFileOrQuery(const std::string& source, std::int32_t encodingOption,
                                               const TextCodeOwner& owner);
// Writes content into the file named by name (as the command's source holds it), with the
// UTF-8 signature in front when asked. False when refused or failed (reported).
bool saveTextFile(const std::string& name, const std::string& content, bool signature);
// The names in the folder, in name order, one a line; "<<ERROR>>" for a path that is no
// folder.
std::optional<std::string> listFolderNames(const std::string& source);
// The file's bytes as one line of Base64; "<NoFile>" when it cannot be read; nothing (reported)
// when the Base64 text would pass the text bound.
std::optional<std::string> loadFileAsBase64(const std::string& source);

// Reports a string operation refused because its result of that many bytes would pass the
// text bound.
void reportStringTooLong(std::uint64_t bytes);

// The query keywords on their own (the text after "<<" and the keyword is the argument);
// nothing when the text starts with no keyword.
std::optional<std::string> answerQueryKeyword(const std::string& text, const TextCodeOwner& owner);
