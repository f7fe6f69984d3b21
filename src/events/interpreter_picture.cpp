// The picture command: shows, moves or erases every picture of a number range, or cancels
// their delayed commands.

#include <algorithm>
#include <cstdio>

#include "base/control_sequence.h"
#include "base/debug_log.h"
#include "base/file_utilities.h"
#include "catalogue/translate.h"
#include "map/game_map.h"
#include "picture/picture_list.h"
#include "system/event_interpreter.h"
#include "text/text_codes.h"
#include "variables/picture_watch.h"

namespace {

// Decodes one picture command line and applies it to pictures by number. cmdPicture unpacks the
// flag word in args[1], resolves the shared operands once into a PictureCommand, orders its number
// range, and passes it to logWatchedPictures before acting on it. A show fills a value record for
// the whole range and hands it to one of three range functions, whereas move, erase and delay
// reset walk the live picture list themselves. Which argument holds a value depends on the
// operation, so the decoding branches must stay in step with each operation's layout.
enum PictureOperation : std::int32_t { kShow = 0, kMove = 1, kErase = 2, kDelayReset = 3 };

constexpr std::int32_t kRangeBit = 0x1000000;
constexpr std::int32_t kMapScrollBit = 0x2000000;
constexpr std::int32_t kFourCornerBit = 0x4000000;
constexpr std::int32_t kWindowOptionBit = 0x8000000;
// The same bit value as kMapScrollBit but tested in another word: this one in the colour argument
// args[13], that one in the flag word args[1].
constexpr std::int32_t kColorFromVariables = 0x2000000;

// The command's values, resolved once for the whole range.
struct PictureCommand {
    std::int32_t operation = 0, showKind = 0, blend = 0, anchor = 0, zoomSelector = 0;
    bool relative = false;
    // Inclusive at both ends, and from <= to must hold, since the loops and the log test rely on
    // it.
    std::int32_t from = 0, to = 0;
    std::int32_t frames = 0, delay = 0, color = kNeutralColor;
    std::int32_t zoomX = 100, zoomY = 100;
};

// Indexes the table directly, so the operation must already be checked to lie in 0 to 3. A move
// with a delay of 30 gives "Move(D30)"; a delay of 0 adds nothing.
std::string operationName(const PictureCommand& c) {
    static const char* names[] = {"New", "Move", "Delete", "Delay Reset"};
    std::string name = names[c.operation];
    if (c.operation != kDelayReset && c.delay >= 1) name += "(D" + std::to_string(c.delay) + ")";
    return name;
}

// One debug-log line for every watched number the command touches.
void logWatchedPictures(const PictureCommand& c) {
    if (!pictureSettings().debugWindowOpen || pictureWatchList().empty()) return;
    const RunLocation& at = runLocation();
    for (const auto& [number, unused] : pictureWatchList()) {
        if (number < c.from || number > c.to) continue;
        char buffer[512];
        // The translated format must keep %d before %s to match the arguments. Output beyond the
        // 512 bytes is cut off.
        std::snprintf(buffer, sizeof buffer, translateText("# PictureWatch=> %d <%s>"), number,
                      operationName(c).c_str());
        std::string line = buffer;
        line += "\r\n     -->[";
        // An id of -1 means no such event is running, and its part is left out of the location.
        if (at.currentMapEventId != -1) line += "MapEv" + std::to_string(at.currentMapEventId) + "/";
        if (at.currentCommonEventId != -1) {
            std::snprintf(buffer, sizeof buffer, translateText("ｺﾓﾝ%d/"), at.currentCommonEventId);
            line += buffer;
        }
        std::snprintf(buffer, sizeof buffer, translateText("%d行]"), at.currentLine);
        appendDebugLog(line + buffer + "\r\n");
    }
}

}  // namespace

void EventInterpreter::cmdPicture() {
    const EventCommand* line = currentCommand();
    if (!line) return;
    const std::vector<std::int32_t>& args = line->arguments;
    const auto count = args.size();
    // A line may be shorter than the full layout: a missing argument counts as 0, and number()
    // then passes that 0 through readNumber.
    auto arg = [&](std::size_t n) { return n < count ? args[n] : 0; };
    auto number = [&](std::size_t n) { return readNumber(arg(n)); };
    // Zooms of a line too short to hold them stay at 100.
    auto zoom = [&](std::size_t n) { return n < count ? readNumber(args[n]) : 100; };

    PictureCommand c;
    const std::int32_t flags = arg(1);
    // Each setting takes four bits of the flag word, with single-bit switches from bit 24 up. For
    // example 0x01410010 gives operation 0, showKind 1, relative true, zoomSelector 4 and the
    // range bit.
    c.operation = flags & 15;
    // Values 4 to 15 do nothing. Leaving here also protects the name lookup in operationName.
    if (c.operation > kDelayReset) return;
    c.showKind = (flags >> 4) & 15;
    c.blend = (flags >> 8) & 15;
    c.anchor = (flags >> 12) & 15;
    c.relative = ((flags >> 16) & 15) == 1;
    c.zoomSelector = (flags >> 20) & 15;

    c.from = c.to = number(2);
    if (flags & kRangeBit) {
        // The range end sits at a different index for each operation. A line too short to hold it
        // works on the single picture c.from.
        const std::size_t endArg = c.operation == kErase ? 6 : c.operation == kDelayReset ? 3 : 15;
        if (count > endArg) {
            const std::int32_t end = number(endArg);
            // The end may be below the start. c.to must be set first, while c.from is still the
            // original: 20 with end 10 gives to = 20, then from = 10. The other way round, both
            // would become 10.
            c.to = std::max(c.from, end);
            c.from = std::min(c.from, end);
        }
    }
    if (c.operation == kShow || c.operation == kMove) {
        c.frames = number(3);
        // A shorter line keeps kNeutralColor.
        if (count >= 14) {
            const std::int32_t word = arg(13);
            if (word & kColorFromVariables) {
                // The clamp keeps each channel within one byte, so none spills into its neighbour:
                // 100, 50 and 200 pack to 0x6432C8.
                auto percent = [&](std::size_t n) { return std::clamp(number(n), 0, 200); };
                c.color = percent(16) * 65536 + percent(17) * 256 + percent(18);
            } else {
                c.color = word;
            }
        }
        if (count >= 15) c.delay = number(14);
        switch (c.zoomSelector) {
            case 0: c.zoomX = c.zoomY = zoom(10); break;
            // Selectors 1 and 2 read the same argument for one axis only, and the other stays at
            // 100. Selector 3 takes its second zoom from argument 19, just before the corner
            // coordinates.
            case 1: c.zoomY = zoom(10); break;
            case 2: c.zoomX = zoom(10); break;
            case 3: c.zoomX = zoom(10), c.zoomY = zoom(19); break;
            case 4: c.zoomX = c.zoomY = kKeepValue; break;
            default: break;
        }
    } else if (c.operation == kErase) {
        c.frames = number(3);
        // Erase has a shorter layout: its delay is argument 4, not 14.
        if (count >= 5) c.delay = number(4);
    }
    logWatchedPictures(c);

    Game_PictureList& list = livePictureList();
    switch (c.operation) {
        case kShow: {
            if (c.showKind > 4) return;
            // The window option wins when both bits are set: blend 1 with both gives 0x201, not
            // 0x301.
            const std::int32_t blendFlags =
                c.blend | ((flags & kWindowOptionBit) ? 0x200 : (flags & kMapScrollBit) ? 0x100 : 0);
            if (c.showKind == 2) {
                PictureStringShowValues v;
                v.text = expandTextCodes(line->strings.empty() ? std::string() : line->strings[0], mapEventId, mapId,
                                         commonEventId);
                v.x = number(8), v.y = number(9), v.pattern = number(6), v.opacity = number(7);
                v.blendFlags = c.blend, v.frames = c.frames, v.zoomX = c.zoomX, v.zoomY = c.zoomY;
                v.angle = number(11), v.anchor = c.anchor, v.color = c.color, v.delay = c.delay;
                v.relative = c.relative;
                showStringPicturesInRange(c.from, c.to, v);
                return;
            }
            std::string name;
            if (c.showKind == 1 || c.showKind == 4) {
                // A real line break in the variable's text becomes a backslash and an n, so the
                // name stays on one line.
                name = replaceAll(controlSequencesToText(readString(arg(12))), "\n", "\\n");
            } else {
                name = line->strings.empty() ? std::string() : line->strings[0];
            }
            // Only showKind 0 and 1 have a four-corner form; for the others the bit is ignored.
            if (c.showKind <= 1 && (flags & kFourCornerBit)) {
                PictureCornerShowValues v;
                v.name = std::move(name);
                v.columns = number(4), v.rows = number(5);
                v.x[0] = number(8), v.y[0] = number(9);
                // The first corner uses the ordinary position, arguments 8 and 9; corners 1 to 3
                // follow as pairs at 20/21, 22/23 and 24/25.
                for (std::size_t k = 1; k < 4; ++k) v.x[k] = number(18 + 2 * k), v.y[k] = number(19 + 2 * k);
                v.pattern = number(6), v.opacity = number(7), v.blendFlags = blendFlags, v.frames = c.frames;
                v.zoomX = v.zoomY = v.angle = kKeepValue;
                v.anchor = c.anchor, v.color = c.color, v.delay = c.delay, v.relative = c.relative;
                showFreeTransformPicturesInRange(c.from, c.to, v);
                return;
            }
            PictureShowValues v;
            v.name = std::move(name);
            v.columns = number(4), v.rows = number(5);
            v.x = number(8), v.y = number(9);
            v.pattern = number(6), v.opacity = number(7);
            v.blendFlags = blendFlags;
            v.frames = c.frames, v.zoomX = c.zoomX, v.zoomY = c.zoomY, v.angle = number(11);
            v.anchor = c.anchor, v.color = c.color, v.delay = c.delay, v.relative = c.relative;
            // The last argument is true for showKind 3 and 4, which otherwise take their names as
            // 0 and 1 do.
            showPicturesInRange(c.from, c.to, v, c.showKind >= 3);
            return;
        }
        case kMove: {
            PictureMoveValues m;
            m.x = number(8), m.y = number(9), m.pattern = number(6), m.opacity = number(7);
            m.blendType = c.blend, m.frames = c.frames, m.zoomX = c.zoomX, m.zoomY = c.zoomY;
            m.angle = number(11), m.color = c.color, m.delay = c.delay, m.relative = c.relative;
            const bool corners = (flags & kFourCornerBit) != 0;
            PictureCornerMoveValues e;
            if (corners) {
                // Copied from m instead of read again, because a random operand would give a
                // different number on a second read.
                e.x[0] = m.x, e.y[0] = m.y;
                for (std::size_t k = 1; k < 4; ++k) e.x[k] = number(18 + 2 * k), e.y[k] = number(19 + 2 * k);
                e.pattern = m.pattern, e.opacity = m.opacity, e.blendType = m.blendType, e.frames = m.frames;
                e.color = m.color, e.delay = m.delay, e.relative = m.relative;
            }
            const RunLocation& at = runLocation();
            // Stopping at the first number above c.to relies on the list being in ascending order.
            // Numbers in the range without an entry are skipped, not created.
            for (auto i = static_cast<std::size_t>(findPictureIndex(c.from, &list.lastIndex));
                 i < list.pictures.size() && list.pictures[i].number <= c.to; ++i) {
                Game_Picture& picture = list.pictures[i];
                if (corners)
                    picture.moveExtended(e);
                else
                    picture.move(m);
                // Records which map, event and line moved the picture last.
                picture.movedMapId = liveMap().mapId;
                picture.movedMapEventId = at.currentMapEventId;
                picture.movedCommonEventId = at.currentCommonEventId;
                picture.movedLine = at.currentLine;
            }
            return;
        }
        case kErase:
            for (auto i = static_cast<std::size_t>(findPictureIndex(c.from, &list.lastIndex));
                 i < list.pictures.size() && list.pictures[i].number <= c.to; ++i)
                list.pictures[i].erase(c.frames, c.delay, kKeepColor);
            return;
        // Only the delay reset gets here, as larger operations returned early. It drops the
        // waiting arguments and texts together and changes nothing else in the picture.
        default:
            for (auto i = static_cast<std::size_t>(findPictureIndex(c.from, &list.lastIndex));
                 i < list.pictures.size() && list.pictures[i].number <= c.to; ++i) {
                list.pictures[i].delayedArgs.clear();
                list.pictures[i].delayedTexts.clear();
            }
            return;
    }
}
