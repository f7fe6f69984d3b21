// Picture effects: what an effect code sets, how the per-frame update steps the effect timers,
// and the copy and move of pictures to other numbers.

#include <algorithm>
#include <cstdlib>

#include "kit/movie/movie.h"
#include "picture/picture_effects.h"
#include "picture/picture_list.h"
#include "picture/picture_math.h"
#include "system/event_interpreter.h"
#include "system/startup_state.h"

using namespace picture_math;

namespace {

// Turns an effect command into values and timers on the pictures of a number range, advances them
// once per update, and works out what they add to a draw. applyPictureEffectInRange sends codes 15
// and 16 to copyPicturesInRange, handles 1001 and 1002 itself, and passes the rest to applyEffect,
// which for a gliding value stores a start, a target and a frame count. stepEffects moves the
// counters on, while the values in force are worked out on demand, so asking for the draw terms
// changes nothing in the picture. The range walks rely on the live list being sorted by number.
constexpr std::int32_t kEndlessShake = 99999;

// A command value -200..200 stored as 0..200 with 100 neutral.
std::int32_t storedComponent(std::int32_t p) { return std::clamp(p / 2 + 100, 0, 200); }
// One byte per component, first parameter highest: 200, 0, -200 are stored as 200, 100, 0 and
// packed to 200 * 65536 + 100 * 256 + 0 = 13132800. The halving truncates, so -1, 0 and 1 all come
// out as the neutral 100.
std::int32_t packedEffectColor(std::int32_t p1, std::int32_t p2, std::int32_t p3) {
    return storedComponent(p1) * 65536 + storedComponent(p2) * 256 + storedComponent(p3);
}

// A timed value in force: the target once the timer has run out.
std::int32_t timedValue(std::int32_t target, std::int32_t start, std::int32_t left, std::int32_t total) {
    // With no time left, start and total are not looked at, so a command with 0 frames takes
    // effect at once and a stale start does no harm.
    if (left < 1) return target;
    return inForceInt(target, start, left, total);
}

// Counts a timer down by one update; on reaching 0 the start takes the target.
void countDown(std::int32_t& left, std::int32_t& start, std::int32_t target) {
    // A timer already at rest leaves the start alone; the copy is made only on the update that
    // brings it to 0.
    if (left < 1) return;
    if (--left == 0) start = target;
}

}  // namespace

// Undoes packedEffectColor. Stored components stay within 0..200, so none spills into its
// neighbour's byte.
std::int32_t effectColorComponent(std::int32_t packed, int channel) {
    switch (channel) {
        case 0: return packed / 65536;
        case 1: return (packed % 65536) / 256;
        default: return packed % 256;
    }
}

// Each channel is unpacked first and interpolated by itself, since interpolating the packed number
// would carry fractions of one channel into the next.
std::int32_t tintInForce(const Game_Picture& p, int channel) {
    return std::clamp(timedValue(effectColorComponent(p.effect1Color, channel),
                                 effectColorComponent(p.effect1ColorAtStart, channel), p.effect1FramesLeft,
                                 p.effect1Frames),
                      0, 200);
}

std::int32_t movieVolumeOf(std::int32_t percent, std::int32_t master) {
    // (100 - v x m / 100)^3 / 100, taken in 64 bits and the result kept to the kit's 0..10000.
    const std::int64_t scaled = std::clamp<std::int64_t>(std::int64_t{percent} * master / 100, -1000, 1000);
    // The bound of ±1000 on scaled keeps this within -900..1100, so its cube fits easily. Percent
    // 50 under master 50 scales to 25, rest is 75, and 10000 - 421875 / 100 gives 5782; a scaled
    // 100 gives 10000 and 0 gives 0. Above 100 the rest turns negative and the clamp holds the
    // result at 10000.
    const std::int64_t rest = 100 - scaled;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(10000 - rest * rest * rest / 100, 0, 10000));
}

void Game_Picture::applyEffect(std::int32_t code, std::int32_t p1, std::int32_t p2, std::int32_t p3,
                               std::int32_t frames) {
    // The division truncates: 60 frames at a step of 2 become 30 updates, and 2 frames at a step
    // of 3 become 0, which applies at once. A count of 1 is not divided, so it stays one update.
    if (frames > 1) frames /= std::max(startupState().frameStep, 1);
    switch (code) {
        case 0:
            effect0Color = packedEffectColor(p1, p2, p3);
            effect0Frames = effect0FramesLeft = frames;
            return;
        case 1: {
            // The tint in force has to be read before the target, start and timer are overwritten
            // below. A new tint given halfway through an old one then goes on from the colour on
            // screen without a jump.
            const std::int32_t r = tintInForce(*this, 0), g = tintInForce(*this, 1), b = tintInForce(*this, 2);
            effect1ColorAtStart = r * 65536 + g * 256 + b;
            effect1Color = packedEffectColor(p1, p2, p3);
            effect1Frames = effect1FramesLeft = frames;
            return;
        }
        case 2:
            // Both starts are taken from the old target and timer, so they must come before the
            // new values are stored. The same order holds for the other gliding effects below.
            effect2ValueAAtStart = timedValue(effect2ValueA, effect2ValueAAtStart, effect2FramesLeft, effect2Frames);
            effect2ValueBAtStart = timedValue(effect2ValueB, effect2ValueBAtStart, effect2FramesLeft, effect2Frames);
            effect2ValueA = p1, effect2ValueB = p2;
            effect2Frames = effect2FramesLeft = frames;
            return;
        case 3:
            effect3ParamA = p1, effect3ParamB = p2, effect3ParamC = p3;
            // At least 1, so that a swing lasts two updates even when the command gives no frames.
            effect3Frames = std::max(frames, 1);
            // One swing is twice the frame count: out during the first half, back during the
            // second.
            effect3Counter = clampToInt32(std::int64_t{effect3Frames} * 2);
            return;
        case 4: {
            const std::int32_t percent = timedValue(effect4ValueC, effect4ValueCAtStart, effect4FramesLeft, effect4Frames);
            // At 100 percent the zoom moves nothing whatever its centre, so the centre can be set
            // straight to the new point. At any other percent a sudden change of centre would make
            // the picture jump, so it glides from the centre in force.
            if (percent == 100) {
                effect4ValueAAtStart = p1, effect4ValueBAtStart = p2;
            } else {
                effect4ValueAAtStart = timedValue(effect4ValueA, effect4ValueAAtStart, effect4FramesLeft, effect4Frames);
                effect4ValueBAtStart = timedValue(effect4ValueB, effect4ValueBAtStart, effect4FramesLeft, effect4Frames);
            }
            effect4ValueCAtStart = percent;
            effect4ValueA = p1, effect4ValueB = p2, effect4ValueC = p3;
            effect4Frames = effect4FramesLeft = frames;
            return;
        }
        case 5:
        case 6:
            effect5Color = packedEffectColor(p1, p2, p3);
            effect5Frames = frames;
            effect5Counter = 0;
            // Code 5 gives mode 0, which fades out and in again; code 6 gives mode 1, which fades
            // out and starts over at full strength. Here frames is the length of a fade and not a
            // time limit: the effect repeats until its frame count is set to 0 or below.
            effect5Mode = code - 5;
            return;
        case 7:
            effect7ParamA = p1, effect7ParamB = p2, effect7ParamC = p3;
            effect7Frames = frames;
            // Starts at twice the frame count, the same value stepEffects puts back at the end of
            // each cycle.
            effect7Counter = clampToInt32(std::int64_t{frames} * 2);
            return;
        case 8:
        case 9:
        case 10:
            effect8FirstPattern = p1, effect8LastPattern = p2;
            // The countdown starts at a full interval, so the first pattern is held as long as the
            // later ones. An interval below 1 keeps stepEffects from stepping at all.
            effect8Interval = effect8Countdown = frames;
            effect8Pattern = p1;
            // Codes 8, 9 and 10 give mode 0 (run once), 1 (start over) and 2 (back and forth).
            effect8Mode = code - 8;
            return;
        case 11:
            effect11ValueAAtStart = timedValue(effect11ValueA, effect11ValueAAtStart, effect11FramesLeft, effect11Frames);
            effect11ValueBAtStart = timedValue(effect11ValueB, effect11ValueBAtStart, effect11FramesLeft, effect11Frames);
            effect11ValueA = p1, effect11ValueB = p2;
            effect11Frames = effect11FramesLeft = frames;
            return;
        case 12:
            effect12ValueAAtStart = timedValue(effect12ValueA, effect12ValueAAtStart, effect12FramesLeft, effect12Frames);
            effect12ValueBAtStart = timedValue(effect12ValueB, effect12ValueBAtStart, effect12FramesLeft, effect12Frames);
            effect12ValueA = p1, effect12ValueB = p2;
            effect12Frames = effect12FramesLeft = frames;
            return;
        case 13:
            effect13ValueAtStart = timedValue(effect13Value, effect13ValueAtStart, effect13FramesLeft, effect13Frames);
            effect13Value = p1;
            effect13Frames = effect13FramesLeft = frames;
            return;
        case 14:
            effect14ValueAtStart = timedValue(effect14Value, effect14ValueAtStart, effect14FramesLeft, effect14Frames);
            effect14Value = p1;
            effect14Frames = effect14FramesLeft = frames;
            return;
        case 17:
            effect17Color = packedEffectColor(p1, p2, p3);
            effect17Frames = effect17FramesLeft = frames;
            return;
        case 18:
            if (p1 > 0) {
                kitSetMoviePlaybackRate(graph, p1 * 0.01);
                kitStartMoviePlayback(graph, 1, 0);
                movieRate = p1;
                // Recorded at once because followMovie compares this flag with the kit's state to
                // notice a movie that has stopped.
                moviePlaying = 1;
            } else {
                kitPauseMoviePlayback(graph);
                movieRate = 0;
                // With the flag already 0, followMovie does not take the pause for the end of a
                // looping movie and start it again.
                moviePlaying = 0;
            }
            return;
        case 19:
            kitSeekMoviePlayback(graph, p1);
            moviePositionMs = p1;
            return;
        case 20:
            kitSetMoviePlaybackVolume(graph, movieVolumeOf(p1, pictureSettings().masterBgmVolume));
            // The percent is kept and not the kit volume, so the stored value does not depend on
            // the master volume of the moment.
            movieVolume = p1;
            return;
        case 21:
        case 22:
        case 23:
        case 24:
        case 26:
            // applyFilter turns away string pictures and figures too, but only after the entry
            // would be in the list; movies are turned away only here.
            if (isStringPicture || figureKind >= 0 || isMovie == 1) return;
            // Codes 21 to 24 become filter kinds 0 to 3 and 26 becomes 5, as filterCallOf expects.
            // The entry is kept so that a copied picture can repeat the filter on its own image.
            filters.push_back({code - 21, p1, p2, p3, frames});
            applyFilter(filters.back());
            return;
        case 25: {
            // Every timed effect back to its default; filters, movie and mask flag stay.
            const Game_PictureFields defaults;
            effect0Color = defaults.effect0Color, effect0Frames = 0, effect0FramesLeft = 0;
            effect17Color = defaults.effect17Color, effect17Frames = 0, effect17FramesLeft = 0;
            effect1Color = effect1ColorAtStart = defaults.effect1Color, effect1Frames = effect1FramesLeft = 0;
            effect2ValueA = effect2ValueAAtStart = effect2ValueB = effect2ValueBAtStart = 0;
            effect2Frames = effect2FramesLeft = 0;
            effect3ParamA = effect3ParamB = effect3ParamC = effect3Frames = effect3Counter = 0;
            effect4ValueA = effect4ValueAAtStart = effect4ValueB = effect4ValueBAtStart = 0;
            // The neutral zoom is 100 percent. Both target and start must be 100, or
            // effectPlacementTermsOf would still report a zoom.
            effect4ValueC = effect4ValueCAtStart = 100, effect4Frames = effect4FramesLeft = 0;
            // A packed 0 is not the neutral colour, but with a frame count of 0 effectColorTermsOf
            // does not read it.
            effect5Color = effect5Frames = effect5Counter = effect5Mode = 0;
            effect7ParamA = effect7ParamB = effect7Counter = effect7Frames = effect7ParamC = 0;
            effect8FirstPattern = effect8LastPattern = effect8Countdown = effect8Interval = effect8Mode = 0;
            effect8Pattern = 0;
            effect11ValueA = effect11ValueAAtStart = effect11ValueB = effect11ValueBAtStart = 0;
            effect11Frames = effect11FramesLeft = 0;
            // These two values rest at 100, not 0; stepEffects tests for 100 to clear
            // effect12Active.
            effect12ValueA = effect12ValueAAtStart = effect12ValueB = effect12ValueBAtStart = 100;
            effect12Frames = effect12FramesLeft = 0;
            effect13Value = effect13ValueAtStart = effect13Frames = effect13FramesLeft = 0;
            effect14Value = effect14ValueAtStart = effect14Frames = effect14FramesLeft = 0;
            // Cleared here so that the flags do not stay set until the next stepEffects.
            effect11Active = effect12Active = effect13Active = 0;
            return;
        }
        case 27:
            removeFilters();
            return;
        default:
            return;
    }
}

// Effect timers fall by one per update (not by the frame step): the command already divided
// its frame counts by the frame step.
void Game_Picture::stepEffects() {
    // The first four timers need no copy of target to start at 0: the flash and the pulse have no
    // start, and timedValue ignores it once the time is up.
    if (effect0FramesLeft > 0) --effect0FramesLeft;
    if (effect17FramesLeft > 0) --effect17FramesLeft;
    if (effect1FramesLeft > 0) --effect1FramesLeft;
    if (effect2FramesLeft > 0) --effect2FramesLeft;

    // effect3ParamC is the number of swings left, and its parity gives their direction: 3 swings
    // go plus, minus, plus. At 0 the shake is over and the counter stands still.
    if (effect3ParamC > 0 && --effect3Counter < 1) {
        // An endless count alternates between two counts of different parity.
        if (effect3ParamC > kEndlessShake && effect3ParamC % 2 == 0) effect3ParamC += 2;
        // A count of 100000 is first raised to 100002 and falls to 100001; the next swing brings
        // it back to 100000, and so on. Counts up to 99999 simply run out.
        --effect3ParamC;
        effect3Counter = clampToInt32(std::int64_t{effect3Frames} * 2);
    }

    // effectPlacementTermsOf tests the start as well as the target, so copying the target lets the
    // zoom switch off once a glide back to 100 has ended.
    if (effect4FramesLeft > 0 && --effect4FramesLeft == 0) effect4ValueCAtStart = effect4ValueC;

    if (effect5Frames > 0) {
        // Mode 0 counts 0 to 2 * frames - 1, one fade out and one fade in; mode 1 counts 0 to
        // frames - 1.
        if (effect5Mode == 0)
            effect5Counter = static_cast<std::int32_t>((std::int64_t{effect5Counter} + 1) % (std::int64_t{effect5Frames} * 2));
        else if (effect5Mode == 1)
            effect5Counter = static_cast<std::int32_t>((std::int64_t{effect5Counter} + 1) % effect5Frames);
    }

    if (effect7Frames > 0) {
        effect7Counter = framesLeftAfterStep(effect7Counter, 1);
        // effect7ParamC lengthens the cycle below zero: with 10 frames and a value of 5 the
        // counter starts at 20 and goes back to 20 once it is at -5 or lower.
        if (effect7Counter <= -std::int64_t{effect7ParamC}) effect7Counter = clampToInt32(std::int64_t{effect7Frames} * 2);
    }

    // The interval is tested first, so the countdown of a stopped animation is left alone.
    if (effect8Interval >= 1 && --effect8Countdown == 0) {
        const std::int64_t d = std::int64_t{effect8LastPattern} - effect8FirstPattern;
        // The step is one pattern towards the last one, so 5 to 2 runs 5, 4, 3, 2. With equal ends
        // it is 0 and the pattern stays.
        const std::int32_t s = d > 0 ? 1 : d < 0 ? -1 : 0;
        auto moveBy = [&](std::int32_t by) { effect8Pattern = clampToInt32(std::int64_t{effect8Pattern} + by); };
        switch (effect8Mode) {
            case 0:
                if (effect8Pattern == effect8LastPattern) {
                    // The last pattern is held for a full interval before the run ends: patterns 1
                    // to 3 at interval 10 change at updates 10 and 20 and stop at update 30.
                    effect8Interval = 0;
                } else {
                    effect8Countdown = effect8Interval;
                    moveBy(s);
                    // Only the single run writes the picture's own pattern, so the picture keeps
                    // the last one after the effect. The repeating modes change effect8Pattern
                    // alone.
                    pattern = effect8Pattern;
                }
                break;
            case 1:
                effect8Countdown = effect8Interval;
                if (effect8Pattern == effect8LastPattern)
                    effect8Pattern = effect8FirstPattern;
                else
                    moveBy(s);
                break;
            case 2:
                effect8Countdown = effect8Interval;
                if (effect8Pattern != effect8LastPattern) {
                    moveBy(s);
                } else {
                    // -2 is the way back of mode 2. The step is taken in the same turn, so an end
                    // pattern is not held twice: 1, 2, 3, 2, 1, 2.
                    effect8Mode = -2;
                    moveBy(-s);
                }
                break;
            case -2:
                effect8Countdown = effect8Interval;
                if (effect8Pattern == effect8FirstPattern) {
                    effect8Mode = 2;
                    moveBy(s);
                } else {
                    moveBy(-s);
                }
                break;
            default:
                break;
        }
    }

    // The flag stays 1 while the timer runs or the target is not neutral. A glide that ends on the
    // neutral value clears it one update later, as the branch that reaches 0 does not test the
    // values.
    effect11Active = 1;
    if (effect11FramesLeft < 1) {
        if (effect11ValueA == 0 && effect11ValueB == 0) effect11Active = 0;
    } else if (--effect11FramesLeft == 0) {
        effect11ValueAAtStart = effect11ValueA, effect11ValueBAtStart = effect11ValueB;
    }
    effect12Active = 1;
    if (effect12FramesLeft < 1) {
        if (effect12ValueA == 100 && effect12ValueB == 100) effect12Active = 0;
    } else if (--effect12FramesLeft == 0) {
        effect12ValueAAtStart = effect12ValueA, effect12ValueBAtStart = effect12ValueB;
    }
    effect13Active = 1;
    countDown(effect13FramesLeft, effect13ValueAtStart, effect13Value);
    countDown(effect14FramesLeft, effect14ValueAtStart, effect14Value);
    // Effects 13 and 14 share one flag, so both must be at rest on 0. The timers were counted just
    // above, so it clears in the very update that ends the last glide.
    if (effect13FramesLeft == 0 && effect14FramesLeft == 0 && effect13Value == 0 && effect14Value == 0) effect13Active = 0;
}

void followMovie(Game_Picture& p) {
    if (!p.isMovie) return;
    // Must be saved before the kit's state overwrites it: only a change from playing to stopped
    // means that the movie ran out.
    const std::int32_t wasPlaying = p.moviePlaying;
    p.moviePositionMs = kitGetMoviePlaybackTime(p.graph);
    p.moviePlaying = kitGetMoviePlaybackState(p.graph);
    // A looping movie that has just stopped starts again from its beginning.
    if (p.movieLooping == 1 && wasPlaying == 1 && p.moviePlaying == 0) {
        kitSeekMoviePlayback(p.graph, 0);
        p.moviePositionMs = 0;
        kitStartMoviePlayback(p.graph, 1, 0);
        // Set by hand so that the next end of the movie is again seen as a change from 1 to 0.
        p.moviePlaying = 1;
    }
}

std::array<std::int32_t, 3> effectColorTermsOf(const Game_Picture& p) {
    std::array<std::int32_t, 3> color{};
    // Colour steps are exact rationals of the stored components (2 x 2.55 = 51 / 10): doubles
    // would fall short of whole results (a full tint would give 509 instead of 510).
    for (int c = 0; c < 3; ++c) {
        std::int64_t sum = 0;
        // The flash is strongest at once and falls in a straight line: a stored 200 over 10 frames
        // adds 510 with 10 left and 255 with 5 left. A stored value below 100 darkens instead.
        if (p.effect0FramesLeft > 0) {
            const std::int64_t k = effectColorComponent(p.effect0Color, c) - 100;
            sum += k * 51 * p.effect0FramesLeft / (std::int64_t{10} * std::max(p.effect0Frames, 1));
        }
        // A pulse of fewer than two updates has no middle to rise to.
        if (p.effect17FramesLeft > 0 && p.effect17Frames / 2 > 0) {
            const std::int64_t h = p.effect17Frames / 2;
            const std::int64_t k = effectColorComponent(p.effect17Color, c) - 100;
            // Rises to the middle and falls again. With 10 frames h is 5: a stored 200 adds 0 with
            // 10 left, 255 with 5 left and 51 with 1 left. The peak is half that of the flash.
            sum += k * 255 * (h - std::llabs(std::int64_t{p.effect17FramesLeft} - h)) / (100 * h);
        }
        // The tint has no timer test because its target stays in force after the glide. A stored
        // 150 adds 255, 100 adds nothing and 0 takes away 510.
        sum += (std::int64_t{tintInForce(p, c)} - 100) * 51 / 10;
        if (p.effect5Frames > 0) {
            const std::int64_t k = effectColorComponent(p.effect5Color, c) - 100;
            const std::int64_t f = p.effect5Frames;
            // Mode 0 is at full strength at counter 0, at nothing at counter f, and climbs back up
            // to 2 * f. Mode 1 only falls, then jumps back to full when the counter wraps.
            if (p.effect5Mode == 0)
                sum += k * 51 * std::llabs(std::int64_t{p.effect5Counter} - f) / (10 * f);
            else if (p.effect5Mode == 1)
                sum += k * 51 * (f - p.effect5Counter) / (10 * f);
        }
        color[static_cast<std::size_t>(c)] = clampToInt32(sum);
    }
    return color;
}

PictureEffectTerms effectPlacementTermsOf(const Game_Picture& p) {
    PictureEffectTerms t;
    std::int64_t dx = timedValue(p.effect2ValueA, p.effect2ValueAAtStart, p.effect2FramesLeft, p.effect2Frames);
    std::int64_t dy = timedValue(p.effect2ValueB, p.effect2ValueBAtStart, p.effect2FramesLeft, p.effect2Frames);
    if (p.effect3ParamC > 0) {
        const std::int64_t sign = p.effect3ParamC % 2 != 0 ? 1 : -1;
        const std::int64_t frames = std::max(p.effect3Frames, 1), counter = p.effect3Counter;
        auto swing = [&](std::int64_t amplitude) {
            // The counter runs down from 2 * frames, so the branch below is the way out and this
            // one the way back. With 10 frames and amplitude 20 the offset is 0 at counter 20, 10
            // at 15, 20 at 10 and 10 at 5.
            if (counter < frames) return counter * amplitude / frames * sign;
            return (amplitude - amplitude * (counter - frames) / frames) * sign;
        };
        // Both axes use the same counter and sign, so the picture swings along a straight line, on
        // top of any shift.
        dx += swing(p.effect3ParamA);
        dy += swing(p.effect3ParamB);
    }
    t.offsetX = clampToInt32(dx), t.offsetY = clampToInt32(dy);

    // The start is tested too because a glide back to 100 already has 100 as its target while the
    // picture is still zoomed.
    if (p.effect4ValueC != 100 || p.effect4ValueCAtStart != 100) {
        t.zoomPoint = true;
        const std::int32_t left = p.effect4FramesLeft, total = p.effect4Frames;
        t.pointX = timedValue(p.effect4ValueA, p.effect4ValueAAtStart, left, total);
        t.pointY = timedValue(p.effect4ValueB, p.effect4ValueBAtStart, left, total);
        t.pointPercent = timedValue(p.effect4ValueC, p.effect4ValueCAtStart, left, total);
    }
    return t;
}

PictureEffectTerms effectTermsOf(const Game_Picture& p) {
    PictureEffectTerms t = effectPlacementTermsOf(p);
    t.color = effectColorTermsOf(p);
    return t;
}

void applyPictureEffectInRange(std::int32_t from, std::int32_t to, std::int32_t code, std::int32_t p1,
                               std::int32_t p2, std::int32_t p3, std::int32_t frames) {
    // For these codes from..to are the numbers to be filled and p1 is the source, so they must not
    // reach the loops over existing pictures.
    if (code == 15 || code == 16) {
        copyPicturesInRange(from, to, p1, code == 16);
        return;
    }
    auto& pictures = livePictureList().pictures;
    // The position of the first picture whose number is not below from; it equals the list size
    // when there is none, and the loops then do nothing.
    const auto start = static_cast<std::size_t>(findPictureIndex(from));
    if (code == 1001 || code == 1002) {
        for (std::size_t i = start; i < pictures.size(); ++i)
            if (pictures[i].number >= from && pictures[i].number <= to) pictures[i].maskMode = code == 1001 ? 1 : 0;
        return;
    }
    for (std::size_t i = start; i < pictures.size(); ++i) {
        // The list is in number order, so nothing further on can be in range. When from is above
        // to, this ends the loop at its first picture.
        if (pictures[i].number > to) break;
        if (pictures[i].number >= from) pictures[i].applyEffect(code, p1, p2, p3, frames);
    }
}

// Spans are worked out in 64 bits (the numbers come from variables), and the list stops
// growing at kMaxPictures with the range warning instead of inserting until memory runs out.
void copyPicturesInRange(std::int32_t from, std::int32_t to, std::int32_t source, bool move) {
    Game_PictureList& list = livePictureList();
    auto& pictures = list.pictures;
    if (pictures.empty()) return;
    const auto at = static_cast<std::size_t>(list.find(source));
    // find gives the place where the number would stand, so the record there may be another
    // picture; without a source nothing is copied or erased.
    if (at >= pictures.size() || pictures[at].number != source) return;
    // Taken by value before the source is erased. Inserting also moves the records, so a reference
    // into the list would not last.
    const Game_Picture copy = pictures[at];
    if (move) pictures[at].erase(0, 0, 0);

    std::int64_t n = std::llabs(std::int64_t{to} - from) + 1;
    std::int64_t k = 0;
    // May start one record early; the loop steps over numbers below from without using up a copy.
    std::size_t i = static_cast<std::size_t>(std::max(list.find(from) - 1, 0));
    list.lastIndex = static_cast<std::int32_t>(i);
    const RunLocation& where = runLocation();
    auto insertCopy = [&](std::int32_t number) {
        Game_Picture fresh = copy;
        fresh.number = number;
        // Sharing the filtered image would let either picture's releaseGraphs delete it under the
        // other.
        if (fresh.filterGraph != -1) {
            // The copy gets its own filtered image: the source's stays the source's.
            fresh.filterGraph = -1;
            // The copy goes back to the unfiltered image, and filterGraph must be -1 by then, or
            // renderOffscreen would return without making a new image.
            fresh.graph = fresh.unfilteredGraph;
            fresh.cellGraphs = fresh.unfilteredCellGraphs;
            fresh.unfilteredGraph = -1;
            fresh.unfilteredCellGraphs.clear();
            // Calls applyFilter and not applyEffect, which would add each entry again to the list
            // being walked.
            for (const auto& entry : fresh.filters) fresh.applyFilter(entry);
        }
        // The copy is marked with the place of the copying command, not with the one that showed
        // the source.
        fresh.shownMapId = pictureMapId();
        fresh.shownMapEventId = where.currentMapEventId;
        fresh.shownCommonEventId = where.currentCommonEventId;
        fresh.shownLine = where.currentLine;
        // The index is not rebuilt here: find notices that the list size differs from indexedCount
        // and searches by its samples until the next rebuildIndex.
        pictures.insert(pictures.begin() + static_cast<std::ptrdiff_t>(i), std::move(fresh));
    };
    while (n > 0 && i <= pictures.size()) {
        const auto t = static_cast<std::int32_t>(from + k);
        if (i < pictures.size() && pictures[i].number < from) {
            ++i;
            continue;
        }
        // Tested before each insertion; the copies already made stay in the list.
        if (pictures.size() >= kMaxPictures) {
            reportPictureRangeWarning(from, to);
            break;
        }
        if (i < pictures.size() && pictures[i].number == t) {
            // The erased record stays in the list behind the copy with the same number, so find
            // meets the copy first. updateAllPictures drops the erased record later.
            pictures[i].erase(0, 0, 0);
            insertCopy(t);
            // Steps over the copy and the erased record behind it, to where the next number
            // belongs.
            i += 2;
        } else {
            insertCopy(t);
            i += 1;
        }
        ++k, --n;
    }
}
