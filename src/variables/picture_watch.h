#pragma once
// The picture numbers the test-play debug text watches ("PictureWatch:" with "ON=" and
// "OFF="); the picture code only asks whether a number is a key.

#include <cstdint>
#include <map>

std::map<std::int32_t, std::int32_t>& pictureWatchList();
