#include "text/text_codes.h"

std::string expandTextCodes(std::string text, std::int32_t, std::int32_t, std::int32_t, bool,
                            const TextExpandOptions&) {
    return text;
}
