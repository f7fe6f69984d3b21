/*
 * Holds the one program-wide picture watch list, created on first use.
 */
#include "variables/picture_watch.h"

std::map<std::int32_t, std::int32_t>& pictureWatchList() {
    static std::map<std::int32_t, std::int32_t> list;
    return list;
}
