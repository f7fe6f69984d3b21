#pragma once
// The sample game's save corner: a save point and a load crystal for slot 1, a notice board
// that reads slot 1's play time and coins, a coin to pick up, and a guest book counting visits
// in "Save/Shared.sav".

#include <vector>

#include "gamedata/map_data.h"
#include "support/database_writer.h"

namespace support {

// Map event ids of the save corner.
inline constexpr int kSavePointEvent = 1;
inline constexpr int kLoadCrystalEvent = 2;
inline constexpr int kNoticeBoardEvent = 3;
inline constexpr int kGuestBookEvent = 4;
inline constexpr int kCoinEvent = 5;
// The variables the corner uses: coins, the board's play time and coins, the visit count.
inline constexpr int kCoinsVariable = 2000001;
inline constexpr int kBoardTimeVariable = 2000010;
inline constexpr int kBoardCoinsVariable = 2000011;
inline constexpr int kVisitsVariable = 2000012;

// System database types 14 and 15, which give the game its hundred normal variables. Not
// called yet: the test-play variable viewer's end-to-end script expects a game without them.
void addSaveVariableTypes(std::vector<SampleType>& systemTypes);
// The corner's map events, placed along the path of the sample map.
void addSaveEvents(MapData& map);

}  // namespace support
