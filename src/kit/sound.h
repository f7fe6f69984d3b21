#pragma once
// Sounds: load, play, loop, fade and resample. Every sound handle is also its own voice; a
// duplicate shares the decoded data and plays on its own. The mix is 44,100 Hz stereo float.
//
// Without an audio device (headless runs, or a device that will not open) the mix is
// rendered by the clock of presented frames: each kitPresentFrame renders 735 frames (1/60 s),
// so a call made in frame n sounds from block n. Every sound and MIDI call is logged with its
// frame, arguments and result.
//   ZOKA_HEADLESS_SOUND_LOG   file that receives the call log at kitShutdown
//   ZOKA_HEADLESS_SOUND_WAV   file that receives the rendered mix at kitShutdown

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kKitMixRate = 44100;
inline constexpr int kKitFramesPerVideoFrame = kKitMixRate / 60;
inline constexpr int kKitMaxVoices = 256;

enum KitPlayType : int { kKitPlayOnce = 1, kKitPlayLoop = 3 };

// Options for the loads that follow. Mode 0 decodes into memory (a sound longer than 32 M
// frames streams instead); mode 2 keeps the compressed bytes and decodes while playing (a
// coding that cannot seek, such as GSM 6.10, is decoded into memory all the same, up to 32 M
// frames, so that it loops).
int kitSetSoundLoadMode(int mode);
// 1: the LOOPSTART/LOOPLENGTH comments of Ogg files are not applied as loop points.
int kitSetIgnoreLoopTags(int ignore);
// The volume law's full scale: 100 under the old curve, 250 under the new one.
int kitUseOldVolumeCurve(int old);

// A new sound from a file's bytes (the kit keeps its own copy); -1 when undecodable.
// bufferCount and unused are accepted for the callers' shape.
int kitLoadSoundFromMemory(const void* data, std::int64_t size, int bufferCount, int unused);
// A streaming sound from a file through the kit's file layer; -1 when missing or undecodable.
int kitLoadMusic(std::string_view path);
// A new handle sharing the sound's decoded data; -1 for an unknown handle or a full voice table.
int kitDuplicateSound(int handle, int bufferCount);
int kitDeleteSound(int handle);
int kitDeleteAllSounds(int unused);

// Play type 1 once, 3 looping; fromStart 1 starts at 0, 0 goes on where stop left it.
// Refused (-1, and the sound reads as not playing) while kKitMaxVoices voices sound.
int kitPlaySound(int handle, int playType, int fromStart);
// Stops and keeps the position.
int kitStopSound(int handle);
// 1 playing, 0 stopped, -1 unknown handle.
int kitIsSoundPlaying(int handle);
// 0..255 (clamped); see kitVolumeGain.
int kitSetSoundVolume(int volume, int handle);
// The rates a voice plays at. Games ask for any percent of a file's rate (tempo and frequency
// percents have no upper limit); the sound buffers of the editor's platform accept 100 Hz to
// 200,000 Hz, and within that range a voice costs the mix a small part of its block, while at
// tens of times the mix rate one voice's resampling and decoding outlast the block itself.
inline constexpr int kKitLowestSoundRate = 100;
inline constexpr int kKitHighestSoundRate = 200000;

// Hz; -1, 0 or any other negative value means the file's own rate. Clamped to
// kKitLowestSoundRate..kKitHighestSoundRate; a file whose own rate lies outside plays at the
// nearest limit.
int kitSetSoundFrequency(int frequency, int handle);
// The file's own rate in Hz; -1 for an unknown handle.
int kitGetSoundFrequency(int handle);
int kitSetSoundPosition(int milliseconds, int handle);
int kitGetSoundPosition(int handle);
int kitGetSoundLength(int handle);
// Loop start in frames of the file's rate, or in ms; loop end in frames. A point past the end
// is ignored (the loop starts at 0, or ends at the end); a loop end at or before the loop start
// means the end of the sound. Any loop plays, down to one frame; a stream whose data ends
// before its stated length ends where its data does.
int kitSetSoundLoopPoint(std::int64_t frames, int handle);
int kitSetSoundLoopPointMs(int milliseconds, int handle);
int kitSetSoundLoopEnd(std::int64_t frames, int handle);

// Number of live sound handles.
int kitSoundCount();

// The volume law: gain = (volume / full)^2, full being 250 (new curve) or 100 (old curve),
// never above 1. So 100 % sounds at unity under both curves (the callers scale percents by 2.5
// or 1.0), and a fade falls off the way the ear expects rather than linearly.
float kitVolumeGain(int volume, bool oldCurve);
// The same law on a percent (100 = unity), for the MIDI master level.
float kitPercentGain(double percent);

// Renders frames of the mix (interleaved stereo) without a device; what tests listen to.
std::vector<float> kitRenderAudio(int frames);
// Whether a real audio device pulls the mix (false headless).
bool kitHasAudioDevice();

// The call log, one line per call: "<frame> <operation>(<arguments>) = <result>".
std::vector<std::string> kitSoundLog();
void kitClearSoundLog();
// Adds a line to the log; the caller holds the kit's audio lock (kit-internal).
void kitLogSoundCall(const std::string& call, long long result);

// Kit life cycle (called by kit_core).
void kitOpenAudio();
void kitAudioFramePresented();
void kitCloseAudio();
