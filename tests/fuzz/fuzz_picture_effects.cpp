// Picture and effect commands take every number from events and variables: any flag word, any
// argument list (short ones included), any range, frame count or effect value must leave the
// picture list, the map zoom and the screen mask sound, and the frame update, the draw and
// the property queries must run over whatever they built.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "gamedata/byte_cursor.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/png_writer.h"
#include "kit/surface_pool.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "picture/picture_list.h"
#include "quiet_message_boxes.h"
#include "support/temp_folder.h"
#include "system/event_interpreter.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "system/transitions.h"
#include "text/cell_image_cache.h"

namespace {

// Small literals, extremes and the keep values; numbers in range arguments stay near 0 so
// that a run does not spend itself on 100000 pictures.
constexpr std::int32_t kOperands[] = {0,       1,        2,         -1,        3,          5,     7,
                                      30,      100,      200,       -200,      255,        900,   1000,
                                      -1000000, 0x646464, 0x1000000, 0x2000000, 0x4000000, INT32_MIN, INT32_MAX};
constexpr const char* kNames[] = {"a.png", "cells.png", "<SQUARE>", "A\001\002\003B\nC", "", "../a.png",
                                  "<CUT/X1-3/Y0-2>a.png"};

void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    quietMessageBoxes();
    kitSetScreenMode(64, 48, 32, 60);
    kitInitialize();
    // A folder of this run's own: fuzzers of two checkouts may run at once.
    static support::TempFolder scratch;
    const std::filesystem::path folder = scratch.path;
    writePngFile(KitSurface(8, 8, 0xFF406080u), (folder / "a.png").string());
    writePngFile(KitSurface(32, 8, 0xFF804020u), (folder / "cells.png").string());
    gameFolders().dataFolderPath = folder.string() + "/";
    StartupState& s = startupState();
    s.screenWidth = 64, s.screenHeight = 48, s.screenScale = 1, s.frameStep = 1, s.gameDataVersion = 300;
}

EventCommand readLine(ByteCursor& in) {
    EventCommand line;
    const std::uint8_t head = in.u8();
    const bool effect = head & 1;
    line.arguments = {effect ? 290 : 150};
    const int count = 2 + (head >> 1) % 25;
    for (int a = 1; a < count; ++a) {
        const std::uint8_t pick = in.u8();
        std::int32_t v = pick < 200 ? kOperands[pick % std::size(kOperands)] : static_cast<std::int32_t>(in.u32le());
        // Range numbers: picture numbers (and the effect's range) stay small.
        if ((!effect && (a == 2 || a == 15)) || (effect && (a == 3 || a == 4))) v = static_cast<std::int8_t>(v);
        line.arguments.push_back(v);
    }
    if (line.arguments.size() > 1 && effect) line.arguments[1] &= 0xFFF;
    line.strings.push_back(kNames[in.u8() % std::size(kNames)]);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    setUp();
    ByteCursor in({data, size});
    // Every input meets the records and images a new game starts with: the effects write the
    // system state (captures, tone, the effect value) and the player, and a record or a block
    // kept from input to input would make an input's outcome depend on those before it.
    replaceLiveRunState();   // no scene runs: reports (pattern errors, range warnings) are dropped
    livePictureList().clear(true);
    liveMap() = Game_Map();
    liveScreenMask() = Game_ScreenMask{};
    liveSystemState() = Game_SystemState();
    livePlayer() = Game_Player();
    releaseCellImages();
    kitDropRecycledSurfaces();
    std::vector<EventCommand> lines;
    while (in.ok() && lines.size() < 24) lines.push_back(readLine(in));
    EventInterpreter interpreter;
    interpreter.runOwnCommands(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        interpreter.currentCommandIndex = static_cast<std::int32_t>(i);
        if (lines[i].arguments[0] == 290)
            interpreter.cmdEffect();
        else
            interpreter.cmdPicture();
        updateAllPictures();
        for (int layer : {-2, -1, 0, 1}) drawPictureLayer(layer);
        for (Game_Picture& p : livePictureList().pictures)
            for (std::int32_t kind = -1; kind <= 23; ++kind) p.queryProperty(kind);
    }
    // The list stays sorted by number.
    const auto& pictures = livePictureList().pictures;
    for (std::size_t i = 1; i < pictures.size(); ++i)
        if (pictures[i - 1].number > pictures[i].number) __builtin_trap();
    return 0;
}
