#pragma once
// Stored control sequences: layout codes of expanded texts kept inside the text as a block
// 0x01, count N (the bytes after the 0x01, N included), kind, N - 2 parameter bytes.

#include <string>

// Saves written before version 125 stored the blocks without their count byte (0x01, kind,
// parameters). Rewrites every such old head into the current form; a text without any 0x01
// comes back unchanged. The parameters of an upgraded block are stepped over whole, so a
// parameter byte that happens to be 0x01 is never taken for another head.
std::string upgradeControlSequences(std::string text);
