// The sound command: plays, preloads or releases a BGM, BGS or sound effect named by its row,
// by a variable or by a file name, or releases every loaded sound nothing plays. The sound
// manager does the work; this only decodes the line.

#include "base/control_sequence.h"
#include "map/game_map.h"
#include "sound/sound_manager.h"
#include "system/event_interpreter.h"
#include "text/text_codes.h"

namespace {

enum SoundOperation : std::int32_t { kPlay = 0, kPreload = 1, kRelease = 2, kReleaseUnused = 3 };
enum SoundIdSource : std::int32_t { kLiteralId = 0, kIdFromNumber = 1, kIdFromFileName = 2 };

constexpr std::int32_t kHandledByName = -10;
constexpr std::int32_t kNothing = -2;   // an id a script may hand over to mean "no command"

}  // namespace

void EventInterpreter::cmdSound() {
    const EventCommand* line = currentCommand();
    if (!line) return;
    const std::vector<std::int32_t>& args = line->arguments;
    const std::size_t count = args.size();
    // An argument the line lacks counts as 0, and so takes its default.
    auto number = [&](std::size_t n) { return n < count ? readNumber(args[n]) : 0; };
    const std::int32_t flags = count > 1 ? args[1] : 0;
    const std::int32_t operation = flags & 0xF;
    const int kind = (flags >> 4) & 0xF;
    const std::int32_t source = (flags >> 24) & 0xF;
    std::int32_t id = source == kLiteralId ? (flags >> 8) & 0xFFFF : -1;
    const std::int32_t extra = count >= 5 ? number(4) : 0;
    Game_SoundManager& sound = liveSoundManager();

    if (source == kIdFromNumber) {
        id = number(3);
        if (operation == kRelease && id == -1) return;
    } else if (source == kIdFromFileName) {
        // Only the three sound lists have spare rows for a file name: any other kind goes on
        // with no sound.
        if (kind <= kSoundEffect) {
            // Value codes in the name ("\v[1]") are replaced; layout codes are kept as text. Self
            // variables are those of the map loaded now, which differs from the one the event
            // started on once it has moved the player to another map.
            const std::string written = line->strings.empty() ? std::string() : line->strings[0];
            const std::string name =
                controlSequencesToText(expandTextCodes(written, mapEventId, liveMap().mapId, commonEventId, true));
            const std::int32_t volume = number(5) != 0 ? number(5) : 100;
            const std::int32_t tempo = number(6) != 0 ? number(6) : 100;
            const std::int32_t loopStart = kind != kSoundEffect ? number(7) : 0;
            id = sound.playByName(kind, number(2), loopStart, volume, tempo, extra, name);
            if (id == kHandledByName) return;
        }
    }
    switch (operation) {
        case kPlay:
            if (id != kNothing) sound.play(kind, id, number(2), extra, count >= 8 && kind == kSoundEffect ? number(7) : 0);
            break;
        case kPreload:
            if (id != kNothing) sound.loadFromDatabase(kind, id);
            break;
        case kRelease: sound.releaseSound(kind, id); break;
        case kReleaseUnused: sound.releaseUnused(false); break;
        default: break;
    }
}
