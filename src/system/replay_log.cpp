/*
 * Records the button bits of each poll as run-length entries, plays such entries back one poll at
 * a time, and reads them from a save stream. Codes and values grow in step, so one index addresses
 * both halves of an entry. Playback uses up the run counts in the log itself, so a played log
 * cannot simply be rewound.
 */
#include "system/replay_log.h"

#include <algorithm>

#include "base/error_report.h"
#include "base/save_stream.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "system/game_random.h"

namespace {

// Seed checks this close to the start are skipped: the start of a game draws random numbers
// before the first poll.
constexpr std::int32_t kFirstCheckedPosition = 10;

// Only compares and reports; the random state is left as it is and playback goes on.
void checkSeed(std::int32_t expected) {
    const std::int32_t current = gameRandom(kRandomGet);
    if (current == expected) return;
    reportError(formatText(translateText("乱数シードが違います 保存=%d 現在=%d"), expected, current), "", "");
}

}  // namespace

ReplayLog::ReplayLog() {
    // Has to be the first entry, because restartReplay takes the seed from the front of the
    // values.
    append(kReplaySeedRecord, gameRandom(kRandomGet));
}

void ReplayLog::append(std::uint8_t code, std::int32_t value) {
    codes.push_back(code);
    values.push_back(value);
}

void ReplayLog::flushRun() {
    if (runLength != 0) append(static_cast<std::uint8_t>(runLength), currentBits);
    runLength = 0;
    currentBits = 0;
}

void ReplayLog::record(std::uint8_t bits) {
    if (bits == currentBits) {
        // A full run is written out but currentBits stays, so the same buttons start the next run.
        // 500 equal polls give two entries of 240 and an open run of 20.
        if (++runLength == kReplayLongestRun) {
            append(kReplayLongestRun, bits);
            runLength = 0;
        }
        return;
    }
    if (runLength != 0) append(static_cast<std::uint8_t>(runLength), currentBits);
    currentBits = bits;
    runLength = 1;
}

ReplaySession& replaySession() {
    static ReplaySession session;
    return session;
}

ReplayButtons replayStep(ReplaySession& session) {
    ReplayLog& log = session.log;
    const auto count = static_cast<std::int32_t>(std::min(log.codes.size(), log.values.size()));
    for (; log.playPosition >= 0 && log.playPosition < count; ++log.playPosition) {
        const auto at = static_cast<std::size_t>(log.playPosition);
        const std::uint8_t code = log.codes[at];
        if (code == kReplaySeedCheck && log.playPosition >= kFirstCheckedPosition) checkSeed(log.values[at]);
        if (code == 0 || code >= kReplaySeedRecord) continue;
        // The position stays on this entry until its count reaches 0: a code of 3 serves three
        // polls, and the fourth call steps past it.
        --log.codes[at];
        ++log.framesPlayed;
        return ReplayButtons{static_cast<std::uint8_t>(log.values[at])};
    }
    if (!session.ended) {
        session.ended = true;
        reportError(translateText("リプレイデータが終了しました"), "", "");
    }
    ++log.framesPlayed;
    return {};
}

void restartReplay(ReplaySession& session) {
    if (session.playing) {
        // Only the random state is restored here; the play position and the used-up runs stay as
        // they are.
        if (!session.log.values.empty()) gameRandom(kRandomSet, session.log.values.front());
        return;
    }
    session.log = ReplayLog();
}

bool readReplayLog(ReplayLog& log, SaveStream& stream) {
    std::uint8_t flag = 0;
    if (!stream.readU8(flag)) return false;
    if (flag != 1) return true;
    std::int32_t count = 0;
    if (!stream.readI32(count)) return false;
    if (count < 0) {
        stream.overflow = 1;
        return false;
    }
    // This also drops the seed record made by the constructor, so the block must bring its own.
    // The play position and any open run are not reset.
    log.codes.clear();
    log.values.clear();
    // Every entry takes at least two bytes: a damaged count cannot make us reserve more.
    const auto left = static_cast<std::size_t>(std::max(0, stream.size - stream.position));
    // With 100 bytes left and a count of 1000000, room for 50 entries is reserved.
    const std::size_t fits = std::min<std::size_t>(static_cast<std::size_t>(count), left / 2);
    log.codes.reserve(fits);
    log.values.reserve(fits);
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t code = 0;
        if (!stream.readU8(code)) return false;
        std::int32_t value = 0;
        if (code < kReplaySeedRecord) {
            std::uint8_t small = 0;
            if (!stream.readU8(small)) return false;
            value = small;
        } else if (!stream.readI32(value)) {
            return false;
        }
        log.append(code, value);
    }
    return true;
}

void writeReplayBlock(SaveStream& stream) {
    // readReplayLog accepts this flag as success and keeps the log it was given.
    stream.writeU8(0);
}
