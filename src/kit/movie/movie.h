#pragma once
// Movies shown as images. kitLoadImage opens ".ogv", ".mpg", ".mp4" and ".avi" files (Ogg,
// MPEG, MP4 or AVI containers with any video codec FFmpeg decodes) as movie images: an
// ordinary image handle whose pixels are the movie's current frame. The frame is decoded when
// the image is drawn (or read back), timed by the kit clock from the moment playback started,
// so in headless runs, where the clock is virtual, the same time always shows the same frame.
//
// Every operation takes the image handle; on an image that is no movie, or a stale handle, it
// does nothing and returns -1.

#include <cstdint>
#include <string>
#include <string_view>

// Starts (or resumes) playback. playType and flag are accepted for the game's calls: a movie
// plays until its end, then stays on its last frame unless it loops.
int kitStartMoviePlayback(int image, int playType = 1, int flag = 0);
int kitPauseMoviePlayback(int image);
// Moves to the frame showing at the time given in milliseconds (clamped to the movie).
int kitSeekMoviePlayback(int image, int milliseconds);
// Play speed as a factor (1.0 normal); at or below 0 refused.
int kitSetMoviePlaybackRate(int image, double rate);
// Volume 0..10000 (clamped): hundredths of a decibel below full, for the movie's sound track
// (the file's sound stream, if it has one), which plays with the pictures at the movie's rate.
int kitSetMoviePlaybackVolume(int image, int volume);
int kitGetMoviePlaybackVolume(int image);
// Position in milliseconds, and to the microsecond.
int kitGetMoviePlaybackTime(int image);
std::int64_t kitGetMoviePlaybackTimeUs(int image);
// 1 playing, 0 paused or ended.
int kitGetMoviePlaybackState(int image);
// Makes a movie restart from 0 when it reaches its end.
int kitSetMovieLooping(int image, int loop);
// Puts the playback of movie from on movie to (the same file loaded again, say): position and
// clock to the microsecond, rate, looping, volume and playing state, so that from now on both
// show the same frame at every moment. A seek to the position read back in milliseconds would
// lose the part below a millisecond and the clock's time between the reading and the seek.
int kitCopyMoviePlayback(int from, int to);
int kitGetMovieFrameCount(int image);
// Length of one frame in microseconds.
int kitGetMovieFrameDuration(int image);
// Loading rule: the movie module (movie_codec.h) is opened on a loader thread of the kit when
// dataFolder (looked through with its subfolders, up to a bound) holds a file with one of the
// movie names above; otherwise nothing is started and the module is opened when the first movie
// is (a game without movies never maps it). The folder is looked through at once; the load
// begins once kitInitialize has opened the window (movie_codec.h says why). The first movie
// opened waits for the loader thread's load instead of loading again. Called once the game's
// data folder is known.
void kitPrepareMoviesFor(const std::string& dataFolder);
// The same rule for the names in the game's data archives, which the folder search cannot see
// into: the archive reader asks kitLooksForMovies once it has read an archive's file table, and
// when that holds a movie name calls kitPrepareMovieModule, which opens the module on a loader
// thread (once the kit has started). Before kitPrepareMoviesFor (programs that play no game) and once the module
// is loaded or on its way, the names no longer matter and kitLooksForMovies says false.
bool kitLooksForMovies();
void kitPrepareMovieModule();
// ".ogv", ".mp4", ".mpg" and ".avi" in any letter case: the names movies are opened by.
bool kitIsMoviePath(std::string_view path);
// Brings the movie image's pixels to the frame due now (the draw calls do this themselves).
int kitUpdateMovieFrame(int image);
// Frames the movie's decoders have decoded since it was loaded, each as often as it was decoded
// (for tests): a frame reached again without decoding it again adds nothing.
std::int64_t kitMovieFramesDecoded(int image);
