#pragma once
// Decoders of the sound formats the kit plays, over a file held in memory. The format is told
// by the bytes, never by the file name: WAV, AIFF and FLAC (libsndfile), Ogg Vorbis
// (libvorbisfile), Ogg Opus (libopusfile), Ogg FLAC (libFLAC) and MP3 (libmpg123). Kit-internal.

#include <cstdint>
#include <memory>
#include <vector>

using KitSoundBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

class KitSoundDecoder {
public:
    virtual ~KitSoundDecoder() = default;
    // Reads up to `frames` frames of interleaved floats (channels() per frame). 0 at the end of
    // the sound, -1 when the data is damaged from here on.
    virtual long read(float* out, long frames) = 0;
    // Moves to a frame, so that what follows equals a decode from the start; false when the
    // stream cannot get there, or has not got there yet (seekPending).
    virtual bool seek(std::int64_t frame) = 0;
    // After a seek that said false: the stream is getting there beside the mix, which plays
    // silence meanwhile and asks again, for where it stands then, at its next block.
    virtual bool seekPending() const { return false; }
    // False for codings the library cannot seek in at all (GSM 6.10 WAV): such a sound plays
    // only straight through from the start.
    bool seekable() const { return seekable_; }

    int channels() const { return channels_; }
    int rate() const { return rate_; }
    // Frames in the whole sound; -1 when the stream cannot tell.
    std::int64_t lengthFrames() const { return lengthFrames_; }
    // The LOOPSTART and LOOPLENGTH comments of an Ogg file, in frames; 0 when absent.
    std::int64_t loopStartTag() const { return loopStartTag_; }
    std::int64_t loopLengthTag() const { return loopLengthTag_; }

protected:
    int channels_ = 0;
    int rate_ = 0;
    std::int64_t lengthFrames_ = -1;
    std::int64_t loopStartTag_ = 0;
    std::int64_t loopLengthTag_ = 0;
    bool seekable_ = true;
};

enum class KitSoundFormat { Unknown, Sndfile, Vorbis, Opus, OggFlac, Mp3 };

KitSoundFormat kitSniffSoundFormat(const std::uint8_t* data, std::size_t size);

// A decoder over the bytes (which it keeps alive), or nothing when the format is unknown or
// the header is damaged.
std::unique_ptr<KitSoundDecoder> kitOpenSoundDecoder(const KitSoundBytes& bytes);

// A decimal comment value: digits only, stopping at INT32_MAX rather than overflowing;
// 0 when the text does not start with a digit.
std::int64_t kitParseLoopTagValue(const char* text, std::size_t size);
