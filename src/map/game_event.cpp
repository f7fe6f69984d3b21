#include "map/game_event.h"

#include "events/number_compare.h"
#include "events/variable_id.h"
#include "gamedata/game_settings.h"
#include "shell/startup_state.h"

namespace {

constexpr int kConditionCount = 4;
constexpr int kStepSizeSetting = 8;

namespace page_flag {
constexpr std::uint8_t DirectionFix = 0x04;
constexpr std::uint8_t TallCollision = 0x20;
constexpr std::uint8_t HalfTileUp = 0x40;
constexpr std::uint8_t HalfTileLeft = 0x80;
}  // namespace page_flag

// Self variables (and the running event's fields) of a page condition name this event. The
// left operand's range starts at 1000000, the right one's at 1100000.
VariableId pageOperand(VariableId id, std::int32_t eventId, VariableId selfFirst) {
    const std::int64_t owner = std::int64_t{eventId} * 10;
    if (id >= selfFirst && id <= 1199999) id = static_cast<VariableId>(kVarMapSelf + owner + id % 10);
    if (id >= kVarThisEventInfo && id <= 9199999) id = static_cast<VariableId>(kVarMapEventInfo + owner + id % 10);
    return id;
}

std::int32_t readCondition(VariableId id) {
    if (id < kVarLiteralLimit) return id;
    const auto& get = interpreterServices().getNumber;
    return get ? get(id, -1) : 0;
}

}  // namespace

bool testPageConditions(const EventPageData& page, std::int32_t eventId) {
    for (int k = 0; k < kConditionCount; ++k) {
        const std::uint8_t op = page.conditionOps[static_cast<std::size_t>(k)];
        if (!(op & 1)) return true;
        const std::int32_t storedRight = page.rightOperands[static_cast<std::size_t>(k)];
        const std::int32_t left = readCondition(pageOperand(page.leftOperands[static_cast<std::size_t>(k)], eventId, kVarMapSelf));
        const std::int32_t right = readCondition(pageOperand(storedRight, eventId, kVarThisMapSelf));
        const std::int32_t comparison = op >> 4;
        // The bit test compares with the operand as stored, not with the value read.
        const bool holds = comparison == 6 ? (left & right) == storedRight : compareNumbers(comparison, left, right);
        if (!holds) return false;
    }
    return true;
}

Game_Event::Game_Event(std::int32_t map, const MapEventData& record) : mapId(map), data(record) {
    id = record.id;
    pageCommands.reserve(data.pages.size());
    for (const EventPageData& page : data.pages) pageCommands.push_back(std::make_shared<const CommandList>(page.commands));
    moveTo(record.x, record.y, false);
    if (!data.pages.empty()) {
        const std::int32_t first = selectPage();
        const std::uint8_t flags = data.pages[static_cast<std::size_t>(first < 0 ? 0 : first)].route.pageFlags;
        const std::int32_t halfTile = startupState().tileSize * 2;
        if (flags & page_flag::HalfTileUp) {
            y = 2 * record.y - 1;
            realY = y * halfTile;
        }
        if (flags & page_flag::HalfTileLeft) {
            x = 2 * record.x - 1;
            realX = x * halfTile;
        }
    }
    refresh();
}

std::int32_t Game_Event::selectPage() const {
    if (erased) return -1;
    for (auto index = static_cast<std::int32_t>(data.pages.size()) - 1; index >= 0; --index)
        if (testPageConditions(data.pages[static_cast<std::size_t>(index)], id)) return index;
    return -1;
}

void Game_Event::refresh() {
    const std::int32_t newPage = selectPage();
    if (newPage == pageIndex) return;
    if (newPage >= 0) {
        applyPage(newPage);
        return;
    }
    pageIndex = -1;
    startRequested = 0;
    setGraphic("");
    trigger = EventTrigger::ActionKey;
    commands.reset();
    interpreters.clear();
}

void Game_Event::applyPage(std::int32_t index) {
    const EventPageData& page = data.pages[static_cast<std::size_t>(index)];
    pageIndex = index;
    startRequested = 0;
    setGraphic(page.graphicName);
    opacity = page.opacity;
    if (page.direction != pageDirection) {
        direction = pageDirection = page.direction;
        prelockDirection = 0;
    }
    if (page.pattern != originalPattern) pattern = originalPattern = page.pattern;
    eraseFrames = eraseFramesLeft = -1;
    const std::uint8_t flags = page.route.pageFlags;
    tallCollision = (flags & page_flag::TallCollision) ? 1 : 0;
    directionFix = (flags & page_flag::DirectionFix) ? 1 : 0;
    trigger = static_cast<EventTrigger>(page.trigger);
    commands = static_cast<std::size_t>(index) < pageCommands.size() ? pageCommands[static_cast<std::size_t>(index)] : nullptr;
    hitRange = page.hitRange;
    stepSize = gameSettings().byte(kStepSizeSetting) == 1 ? 2 : 1;
    interpreters.clear();
    if (trigger == EventTrigger::Parallel) {
        EventInterpreter& own = interpreters.emplace_back();
        own.clear();
        own.isParallel = 1;
    }
    checkStartConditions();
}

// The Auto request is made every frame while the page lasts; the main interpreter starts the
// event again each time its list has ended.
void Game_Event::checkStartConditions() {
    if (trigger == EventTrigger::Auto && hasCommands() && eraseFrames == -1) startRequested = 1;
}

void Game_Event::update() {
    checkStartConditions();
    if (interpreters.empty() || eraseFrames != -1) return;
    EventInterpreter& own = interpreters.front();
    if (own.idle()) own.start(commands, id, -1);
    own.update();
}
