#pragma once
// Text codes: the escape codes authors write into texts ("\v[1]", "\c[2]", "<C>" ...). The
// expansion replaces value codes by the values they name and layout codes by stored control
// sequences.

#include <cstdint>
#include <string>

// What the message command adds: the "@" first line that sets system variable 0, and a
// prefix and suffix around the text.
struct TextExpandOptions {
    bool affixes = false;
    std::string prefix;
    std::string suffix;
    bool atLine = false;
};

// The expanded text, for the running event's ids. For now every text comes back as written:
// the code language arrives with the message windows.
std::string expandTextCodes(std::string text, std::int32_t mapEventId, std::int32_t mapId,
                            std::int32_t commonEventId, bool valueOnly = false,
                            const TextExpandOptions& options = {});
