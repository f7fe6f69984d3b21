#pragma once
// FFmpeg's container readers (libavformat), opened the first time a movie needs one instead of
// with the module (inside the movie module). The library and the ones it maps in turn (network,
// disc, subtitle, tracker music and the like) are over a third of the module's load, and a plain
// MP4 movie's pictures and sound are read from its sample tables without them (mp4_samples.h): a
// game that shows such a movie first gets its first frame sooner, and a game of such movies
// never opens them (movie_codec_loader.cpp says when the kit opens them ahead).
//
// The module does not link the library: its functions are found by name when it opens, so every
// call of the module into it goes through this table (the module is linked with no undefined
// symbol left, which keeps a direct call from slipping in).

extern "C" {
#include <libavformat/avformat.h>
}

struct KitFormatLibrary {
    decltype(&avformat_alloc_context) allocContext;
    decltype(&avformat_free_context) freeContext;
    decltype(&avformat_open_input) openInput;
    decltype(&avformat_close_input) closeInput;
    decltype(&avformat_find_stream_info) findStreamInfo;
    decltype(&av_find_best_stream) findBestStream;
    decltype(&av_read_frame) readFrame;
    decltype(&av_seek_frame) seekFrame;
    decltype(&av_probe_input_buffer2) probeInputBuffer;
    decltype(&av_probe_input_format3) probeInputFormat;
    decltype(&avio_alloc_context) allocIo;
    decltype(&avio_context_free) freeIo;
};

// The library, opened once by whichever thread asks first (a later caller waits for that
// opening), with every reader's probe code read in; nothing when it does not open, which is said
// once on stderr, and every movie that needs it then fails to open as a damaged one does.
const KitFormatLibrary* kitFormatLibrary();
