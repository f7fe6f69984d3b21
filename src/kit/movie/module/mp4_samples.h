#pragma once
// The tracks and samples of a plain QuickTime/MP4 file, read without FFmpeg (inside the movie
// module), as FFmpeg's QuickTime/MP4 reader (libavformat 59, Debian's 5.1) hands out their
// packets: the same bytes, the same decoding and presentation times, the same key flags, in the
// same order, the codec configuration it puts in the stream's extradata, and the parameters of a
// picture stream it gives a decoder made from the stream (Mp4Track below).
//
// Only files of a plain shape are served: a file that is fragmented, has a compressed movie
// header, encrypted entries, data in other files or chapter tracks, or whose tables break off,
// contradict each other or are laid out other than as writers lay them (a table outside its
// box, twice in a track) is refused whole. A track is refused alone when it is no H.264, HEVC or
// MPEG-4 part 2 picture or MPEG-4 audio (AAC, MPEG audio) sound track, is a picture track of a
// palette's depth (FFmpeg sends the palette with the first packet), holds more than one sample
// description, has samples that run past the file's end, or has an edit list that FFmpeg applies
// by dropping samples or marking them to be discarded. The one edit list FFmpeg leaves a picture
// track's packets alone for is a single edit (after any empty ones) that shows every sample: its
// media time at or before the first sample's composition time, its duration reaching past the
// last; FFmpeg then moves the track's times so that its first composition time is 0, and so does
// this reader. A sound track's single edit may also start inside its first second, as encoders
// write it to hide their priming: the samples wholly before it are marked to be discarded, the
// one it starts in and they have the samples before it skipped (FFmpeg's skip side data on the
// first packet), and those after the one reaching its end are left out; the times run from the
// empty edits' length at the edit's start. Sound whose priming the file's metadata states instead
// (FFmpeg reads an 'iTunSMPB' text from any custom '----' box for the last track begun) is refused.
//
// A sample is a key frame where the sync sample table says so (every sample without one). For
// H.264 FFmpeg's reader runs libavcodec's H.264 parser over the packets it hands out and takes
// their key flag from the parser's reading of the content (an IDR slice, a recovery point)
// instead: in encoders' files the two agree, and a user of these samples that must match FFmpeg
// where they do not runs that parser over the packets as well.
//
// Counts are checked against the bytes of their tables before anything is allocated, the walk's
// work is bound as the claims walk's is (kMovieWalkWorkPerByte), and the samples kept, at
// sizeof(Mp4Sample) each, fit in the index budget container_claims.h gives FFmpeg.

#include <cstdint>
#include <vector>

#include "kit/movie/module/container_claims.h"

enum class Mp4TrackKind { other, video, sound };

enum class Mp4Refusal {
    none,
    // The file as a whole.
    noMovie,            // no movie header where FFmpeg would find one
    damaged,            // a box or table that breaks off, contradicts another or lies where it should not
    fragmented,         // movie fragments, or a fragment index
    compressedHeader,
    encrypted,
    externalData,       // a data reference to another file
    chapters,           // a track FFmpeg reads as chapters and hides
    tooLarge,           // more samples than the index budget allows for the file's size
    // One track; the others may still be served.
    codec,              // a handler, sample entry or codec configuration not served
    severalDescriptions,
    editList,           // FFmpeg drops or marks samples for this track's edit list
    samplesOutsideFile,
    statedPriming,      // sound, in a file whose metadata may state its priming
};

const char* mp4RefusalName(Mp4Refusal refusal);

struct Mp4Sample {
    std::int64_t offset = 0;
    std::uint32_t size = 0;
    bool key = false;       // by the sync sample table (see above for H.264)
    bool discard = false;   // decoded but not shown (FFmpeg's AV_PKT_FLAG_DISCARD): before the edit
    std::int64_t dts = 0;   // in the track's time scale
    std::int64_t pts = 0;
};

struct Mp4Track {
    std::uint32_t id = 0;               // the track header's
    Mp4TrackKind kind = Mp4TrackKind::other;
    std::uint32_t format = 0;           // the sample entry's four-character code ('avc1', 'mp4a', ...)
    std::uint8_t objectType = 0;        // the esds objectTypeIndication of 'mp4v' and 'mp4a' (0x40: AAC)
    std::vector<std::uint8_t> config;   // the payload of 'avcC' / 'hvcC', or esds DecoderSpecificInfo
    int width = 0, height = 0;          // as a visual entry states them (made even as FFmpeg does, see codecTag)
    // As FFmpeg states them: the sound entry's, but AAC's from its configuration (the extension's
    // rate of one with spectral band replication).
    int channels = 0, sampleRate = 0;
    std::int64_t skipSamples = 0;       // sound samples FFmpeg's first packet says to skip (the edit's)
    std::uint32_t timescale = 0;        // the media header's
    // A picture track's parameters as FFmpeg's reader puts them in its stream (its enum values),
    // for a decoder made without that reader; each stays at FFmpeg's default where it sets none.
    // codec_tag: the entry's code, read big-endian as format is (FFmpeg's holds the four bytes
    // the other way round); 'I420' for the compressor name "Planar Y'CbCr 8-bit 4:2:0", whose
    // size FFmpeg also makes even. MPEG-4 part 2's decoder works around encoders by the tag.
    std::uint32_t codecTag = 0;
    int depth = 0;                      // bits_per_coded_sample: the entry's depth (a sound's sample size) field
    int rateNum = 0, rateDen = 0;       // avg_frame_rate, reduced; 0/0 where FFmpeg leaves it unset
    // AVCOL_RANGE_: unspecified, 1 limited (MPEG), 2 full (JPEG): H.264's decoder makes pictures
    // of a full range its parameter sets do not contradict YUVJ420P.
    int colorRange = 0;
    int colorPrimaries = 2, colorTrc = 2, colorSpace = 2;   // AVCOL_PRI_, AVCOL_TRC_, AVCOL_SPC_; 2: unspecified
    int fieldOrder = 0;                 // AVFieldOrder: unknown, 1 progressive, 2 TT, 3 BB, 4 TB, 5 BT
    int videoDelay = 0;                 // video_delay (the decoder's has_b_frames): H.264's reordering depth
    // In decoding order. Empty when the track is refused; the fields above are filled as far
    // as its sample entry was read.
    std::vector<Mp4Sample> samples;
    Mp4Refusal refusal = Mp4Refusal::none;
};

struct Mp4Movie {
    Mp4Refusal refusal = Mp4Refusal::none;   // when not none, no track is served
    std::vector<Mp4Track> tracks;            // in FFmpeg's stream order
};

Mp4Movie readMp4Samples(const KitMovieReadAt& readAt, std::int64_t fileSize);
