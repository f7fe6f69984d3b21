#pragma once
// A movie's sound track (kit-internal): the sound stream of a movie file, played as a
// streaming voice that the movie starts, pauses, seeks and re-rates with its pictures. Movie
// voices are kept apart from the game's sounds, so deleting every sound leaves them alone.

#include <cstdint>

#include "kit/sound_decode.h"

// The sound stream of a movie file in any accepted container (see media_input.h); nothing when
// the file has none.
std::unique_ptr<KitSoundDecoder> kitOpenMovieTrackDecoder(const KitSoundBytes& bytes);
// The decoder keeps the frames it decoded last, so that a move back among them decodes nothing
// again: a third of a second at 48 kHz.
inline constexpr std::int64_t kKitMovieTrackKeptFrames = 16384;
// A move that would decode more than this many seconds of sound is made on a thread beside the
// mix, which plays silence until the decoder has got there (KitSoundDecoder::seekPending).
inline constexpr int kKitMovieTrackNearSeconds = 2;
// The same through the given table of the movie module (which outlives the decoder).
struct KitMovieCodec;
std::unique_ptr<KitSoundDecoder> kitOpenMovieTrackDecoder(const KitSoundBytes& bytes, const KitMovieCodec& codec);

// A voice for the sound track of the movie file a handle of the kit's file layer reads, which the
// voice takes over and reads as it plays (the file is never held in memory whole); 0 when the
// movie has none, the handle then closed.
int kitCreateMovieVoice(int file);
void kitDeleteMovieVoice(int voice);
// Plays from the position at the rate (1.0 the file's own), looping at the end or not.
void kitPlayMovieVoice(int voice, std::int64_t positionMs, double rate, bool looping);
void kitStopMovieVoice(int voice);
// The movie volume 0..10000: hundredths of a decibel below full (10000 is full, 0 is -100 dB).
void kitSetMovieVoiceVolume(int voice, int volume);
// Whether the voice is sounding (for tests).
bool kitMovieVoicePlaying(int voice);
