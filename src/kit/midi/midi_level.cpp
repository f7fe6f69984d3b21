#include "kit/midi/midi_level.h"

#include <algorithm>
#include <cmath>

void limitMidiBlock(MidiLimiter& limiter, float* left, float* right, int frames, int rate) {
    if (frames <= 0) return;
    auto& needed = limiter.needed;
    needed.resize(static_cast<std::size_t>(frames));
    bool overshoot = false;
    for (int i = 0; i < frames; ++i) {
        const float peak = std::max(std::fabs(left[i]), std::fabs(right[i]));
        needed[static_cast<std::size_t>(i)] = peak > 1.0f ? 1.0f / peak : 1.0f;
        overshoot = overshoot || peak > 1.0f;
    }
    if (!overshoot && limiter.gain == 1.0) return;

    // Ahead: each frame takes the lowest gain of the attack time after it, so the gain is
    // already down when a peak comes and the frames rising to it stay below full scale.
    const int attack = std::max(1, static_cast<int>(0.002 * rate));
    auto& held = limiter.held;
    held.resize(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        float lowest = 1.0f;
        for (int j = i; j < std::min(frames, i + attack); ++j) lowest = std::min(lowest, needed[static_cast<std::size_t>(j)]);
        held[static_cast<std::size_t>(i)] = lowest;
    }
    // Backwards: the gain falls at most 1/attack a frame into what a later frame holds.
    const float attackStep = 1.0f / static_cast<float>(attack);
    for (int i = frames - 2; i >= 0; --i)
        held[static_cast<std::size_t>(i)] = std::min(held[static_cast<std::size_t>(i)], held[static_cast<std::size_t>(i) + 1] + attackStep);
    // Forwards: recover toward 1, never above what the frame allows.
    const double release = 1.0 - std::exp(-1.0 / (0.150 * rate));
    double gain = limiter.gain;
    for (int i = 0; i < frames; ++i) {
        gain = std::min<double>(held[static_cast<std::size_t>(i)], gain + (1.0 - gain) * release);
        // Within 0.001 dB of 1: snap, so that music is again passed exactly as it is.
        if (gain > 0.9999) gain = 1.0;
        // 1 / peak times peak can round to a hair above 1.
        left[i] = std::clamp(static_cast<float>(left[i] * gain), -1.0f, 1.0f);
        right[i] = std::clamp(static_cast<float>(right[i] * gain), -1.0f, 1.0f);
    }
    limiter.gain = gain;
}
