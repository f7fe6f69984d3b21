#pragma once
// Where the running interpreter stands: written by the interpreter before each step and for
// every line run, read by the error report and the watch log.

#include <cstdint>

struct RunLocation {
    std::int32_t currentMapEventId = -1;
    std::int32_t currentCommonEventId = -1;
    std::int32_t currentLine = 0;
};
RunLocation& runLocation();
