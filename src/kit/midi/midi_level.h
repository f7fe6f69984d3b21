#pragma once
// How loud MIDI music sits in the mix.
//
// The rule: General MIDI music at master volume 100 % plays as loud as games master their
// sampled music, so that a game that mixes MIDI and sampled music sounds balanced. Mastered game
// music sits around -14 to -16 dB RMS (-14 to -18 LUFS; the sample game's Ogg BGM is at -14.3);
// the rule puts the median General MIDI song at -15 dB RMS. Songs keep their loudness relative
// to each other, as on the devices they were written for: the rule sets one gain for the
// synthesizer, not one per song.
// Calibration: 31 General MIDI game songs (Debian's openttd-openmsx music set) rendered through
// FluidR3_GM.sf2, the default soundfont, at synthesizer gain 1.0 have a median RMS over their
// first 20 s of -12.7 dB (from -22 to -2.5), so the gain is 10^((-15 + 12.7) / 20) = 0.77.
//
// At that level loud songs peak above full scale, and dense ones (every channel at full
// velocity) far above it; the limiter below brings those peaks to full scale instead of letting
// the mix clip them, and leaves every signal that stays within full scale exactly as it is.

#include <vector>

inline constexpr float kMidiSynthGain = 0.77f;

struct MidiLimiter {
    double gain = 1.0;           // double: the last steps of the recovery are below a float's resolution
    std::vector<float> needed, held;   // scratch: the gain each frame of the block allows
};

// Limits one block of the MIDI signal in place. Within the block it looks 2 ms ahead: the gain
// is already down, reached over at most 2 ms, when a peak arrives, so only a peak at the very
// start of a block meets an instant step. Afterwards the gain recovers with a time constant of
// 150 ms.
void limitMidiBlock(MidiLimiter& limiter, float* left, float* right, int frames, int rate);
