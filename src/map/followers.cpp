// The followers walking behind the player: each replays the player's step from a fixed number
// of steps back (or copies each step at once in the in-step mode) and the pixel slides likewise.

#include <algorithm>
#include <cstdint>

#include "map/character_common.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "system/system_state.h"

using namespace character_detail;

namespace {

constexpr std::size_t kGatheredHistory = 100;
// Entries of the pixel history kept per step of spacing.
constexpr std::int64_t kPixelEntriesPerSpacing = 18;

std::uint8_t followerShadow(std::int32_t number, std::int16_t playerShadow) {
    if (number == -1) return static_cast<std::uint8_t>(playerShadow & 0xFF);
    if (number < -1) return 255;
    return static_cast<std::uint8_t>(number & 0xFF);
}

// A follower that walked off a looping map's side at rest comes back by whole map lengths; the
// view stays.
void wrapFollower(Game_Character& f) {
    const Game_Map& map = liveMap();
    const std::int64_t unit = std::int64_t{tileSize()} * 2;
    auto wrapAxis = [&](bool loops, std::int32_t& cell, std::int32_t& real, std::int64_t tiles) {
        const std::int64_t span = tiles * 2;
        if (!loops || span <= 0 || (cell >= 0 && cell < span) || real != cell * unit) return;
        cell = static_cast<std::int32_t>(floorMod(cell, span));
        real = wrapped(cell * unit);
    };
    wrapAxis(map.loopX != 0, f.x, f.realX, map.width);
    wrapAxis(map.loopY != 0, f.y, f.realY, map.height);
}

}  // namespace

void Game_Player::gatherFollowers() {
    for (Game_Character& follower : followers) {
        follower.x = x;
        follower.y = y;
        follower.realX = realX;
        follower.realY = realY;
        follower.shiftX = shiftX;
        follower.shiftY = shiftY;
    }
    moveHistory.assign(kGatheredHistory, 0);
    pixelHistoryX.clear();
    pixelHistoryY.clear();
}

void Game_Player::updateFollowers() {
    const Game_SystemState& system = liveSystemState();
    const bool walk = system.followersVisible != 0;
    const std::int64_t spacing = std::max<std::int64_t>(1, system.followerSpacing);
    const std::int64_t pixelSpacing = std::max<std::int64_t>(1, 3 * std::int64_t{system.followerSpacing});
    for (std::size_t k = 0; k < followers.size(); ++k) {
        Game_Character& f = followers[k];
        if (walk) f.moveSpeed = moveSpeed;
        const std::int32_t shadowNumber = k < system.partyValues.size() ? system.partyValues[k] : -1;
        if (f.hitRange.empty()) f.hitRange.resize(1);
        f.hitRange[0] = followerShadow(shadowNumber, system.partySetting);
        if (walk) {
            if (stepRecorded) {
                std::int32_t d = 0;
                if (followersInStep) {
                    d = pendingStep;
                } else {
                    const auto n = static_cast<std::size_t>((static_cast<std::int64_t>(k) + 1) * spacing);
                    if (n < moveHistory.size()) d = moveHistory[n];
                }
                f.moveInDirection(d, true);
            }
            if (pixelHistoryPushed) {
                std::int32_t ex = 0, ey = 0;
                if (followersInStep) {
                    if (pixelHistoryX.size() > 1) {
                        ex = pixelHistoryX.front();
                        ey = pixelHistoryY.front();
                    }
                } else {
                    const auto n = static_cast<std::size_t>((static_cast<std::int64_t>(k) + 1) * pixelSpacing);
                    if (n < pixelHistoryX.size() && n < pixelHistoryY.size()) {
                        ex = pixelHistoryX[n];
                        ey = pixelHistoryY[n];
                    }
                }
                f.slideByPixels(ex, ey);
                f.turnTowardVector(ex, ey);
            }
        }
        f.updateMotion();
        wrapFollower(f);
    }
    trimHistories(spacing);
}

// One step in, one step out: the history keeps the length gathering gave it. The pixel
// history keeps 18 entries per step of spacing (at least 1), in the in-step mode too: that mode
// reads only the newest entries, and the list must not grow for as long as it lasts.
void Game_Player::trimHistories(std::int64_t spacing) {
    if (stepRecorded && !followersInStep && !moveHistory.empty()) moveHistory.pop_back();
    const auto keep = static_cast<std::size_t>(kPixelEntriesPerSpacing * spacing);
    if (pixelHistoryPushed) {
        if (pixelHistoryX.size() > keep) pixelHistoryX.pop_back();
        if (pixelHistoryY.size() > keep) pixelHistoryY.pop_back();
    }
    stepRecorded = 0;
    pixelHistoryPushed = 0;
}
