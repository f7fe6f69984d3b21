// Movie images: placeholder table until the decoder is in place.
#include "kit/movie.h"

int kitStartMoviePlayback(int, int, int) { return -1; }
int kitPauseMoviePlayback(int) { return -1; }
int kitSeekMoviePlayback(int, int) { return -1; }
int kitSetMoviePlaybackRate(int, double) { return -1; }
int kitSetMoviePlaybackVolume(int, int) { return -1; }
int kitGetMoviePlaybackVolume(int) { return -1; }
int kitGetMoviePlaybackTime(int) { return -1; }
int kitGetMoviePlaybackState(int) { return -1; }
int kitSetMovieLooping(int, int) { return -1; }
int kitGetMovieFrameCount(int) { return -1; }
int kitGetMovieFrameDuration(int) { return -1; }
int kitUpdateMovieFrame(int) { return -1; }
