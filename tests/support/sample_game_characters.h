#pragma once
// The sample game's player: a character sheet of the Standard kind for eight directions and
// three patterns (6 x 4 cells, each a figure with a mark on the side it faces), a ground shadow
// named by the system database (type 9, record 0), the Game.dat settings that use them, and a
// shed up the path right of the start: a roof (Above) over a front wall with a doorway, so the
// player walks right, then up through the doorway under the roof.

#include <cstdint>
#include <vector>

#include "gamedata/map_data.h"
#include "support/archive_writer.h"
#include "support/database_writer.h"
#include "support/game_settings_writer.h"

namespace support {

inline constexpr const char* kSamplePlayerSheet = "CharaChip/hero.png";
inline constexpr const char* kSampleShadowSheet = "CharaChip/shadow.png";
inline constexpr int kSampleCellWidth = 32, kSampleCellHeight = 48;
// The shed: roof on tile rows 3 and 4 and the front wall on row 5, columns 10 to 13, with the
// doorway at columns 11 and 12.
inline constexpr int kSampleShedLeft = 10, kSampleShedRight = 13;
inline constexpr int kSampleDoorwayLeft = 11, kSampleDoorwayRight = 12;

// Text 7 names the sheet; eight-direction input (byte 2), three patterns (byte 7), shadows on
// (byte 5).
void applySampleCharacterSettings(GameSettingsFile& settings);
// Type 9 of the system database: record 0 names the shadow.
SampleType sampleShadowType();
void addSampleCharacterFiles(std::vector<ArchiveInputFile>& files);
void addSampleShed(MapData& map);

}  // namespace support
