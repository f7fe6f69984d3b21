#pragma once
// The sample game's save corner: a save point and a load crystal for slot 1, a notice board
// that reads slot 1's play time and coins, a coin to pick up, and a guest book counting visits
// in "Save/Shared.sav".

#include <vector>

#include "gamedata/map_data.h"

namespace support {

// Map event ids of the save corner.
inline constexpr int kSavePointEvent = 1;
inline constexpr int kLoadCrystalEvent = 2;
inline constexpr int kNoticeBoardEvent = 3;
inline constexpr int kGuestBookEvent = 4;
inline constexpr int kCoinEvent = 5;
// The variables the corner uses: coins, the board's play time and coins, the visit count.
inline constexpr int kCoinsVariable = 2000013;   // variable 1 is the shaking event's axis
inline constexpr int kBoardTimeVariable = 2000010;
inline constexpr int kBoardCoinsVariable = 2000011;
inline constexpr int kVisitsVariable = 2000012;

// The corner's map events, placed along the path of the sample map.
void addSaveEvents(MapData& map);

}  // namespace support
