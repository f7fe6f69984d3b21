/*
 * Turns the bytes of a sound file held in memory into interleaved float frames.
 * kitOpenSoundDecoder picks a format from the leading bytes and builds the matching decoder, whose
 * open() must succeed before read() or seek() is used, since it sets up the library handle,
 * channel count, rate, length and loop tags. The libraries fetch their input through callbacks
 * onto a SoundMemoryReader, except opusfile, which reads the memory directly. A read returns the
 * frames it wrote, 0 at the end, or -1 for an error before any frame. Decoders share the bytes but
 * keep their own positions, so several can play one sound at once.
 */
#include "kit/sound_decode.h"

#include <FLAC/stream_decoder.h>
#include <mpg123.h>
#include <opusfile.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>

namespace {

// A read cursor over the shared bytes, for the libraries that want file-like callbacks. The
// sound's own bytes may begin after junk: offsets count from `begin`.
struct SoundMemoryReader {
    // Shared ownership keeps the bytes alive for as long as a decoder reads them.
    KitSoundBytes bytes;
    // Counted from begin, and kept within 0..size() by read and seek.
    std::int64_t pos = 0;
    std::int64_t begin = 0;

    std::int64_t size() const { return static_cast<std::int64_t>(bytes->size()) - begin; }
    // Gives fewer bytes than asked near the end and 0 at the end, which the callbacks pass on as
    // end of file.
    std::size_t read(void* out, std::size_t n) {
        const std::int64_t left = std::max<std::int64_t>(0, size() - pos);
        const std::size_t take = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(n)));
        if (take > 0) std::memcpy(out, bytes->data() + begin + pos, take);
        pos += static_cast<std::int64_t>(take);
        return take;
    }
    std::int64_t seek(std::int64_t offset, int whence) {
        // A whence that is neither SEEK_SET nor SEEK_CUR counts from the end.
        std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? pos : size();
        const std::int64_t target = base + offset;
        // The end itself is a valid target, as libraries seek there to learn the size. A refused
        // seek leaves pos where it was.
        if (target < 0 || target > size()) return -1;
        pos = target;
        return pos;
    }
};

// ---- WAV, AIFF, FLAC -------------------------------------------------------------------------

sf_count_t sfLength(void* user) { return static_cast<SoundMemoryReader*>(user)->size(); }
sf_count_t sfSeek(sf_count_t offset, int whence, void* user) { return static_cast<SoundMemoryReader*>(user)->seek(offset, whence); }
sf_count_t sfRead(void* out, sf_count_t n, void* user) {
    return static_cast<sf_count_t>(static_cast<SoundMemoryReader*>(user)->read(out, static_cast<std::size_t>(n)));
}
// The sounds are opened for reading only; this fills the write slot of libsndfile's callback table
// and reports nothing written.
sf_count_t sfWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t sfTell(void* user) { return static_cast<SoundMemoryReader*>(user)->pos; }

// The top byte is widened before its shift, because a value of 128 or more moved up by 24 would
// not fit in a signed int. The bytes 10 27 00 00 (hex) give 10,000.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }

// The sample count that a WAV file's "fact" chunk states; -1 when it has none.
std::int64_t wavFactFrames(const std::vector<std::uint8_t>& b) {
    if (b.size() < 12 || (std::memcmp(b.data(), "RIFF", 4) != 0 && std::memcmp(b.data(), "RF64", 4) != 0) ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return -1;
    // The chunks start after the 12 bytes of "RIFF", the size and "WAVE". Since at never passes
    // the end of the data, the subtraction in the loop condition cannot wrap.
    std::size_t at = 12;
    while (b.size() - at >= 8) {
        const std::uint32_t size = le32(b.data() + at + 4);
        // The count is read only if the chunk claims four bytes and the file really holds them.
        if (std::memcmp(b.data() + at, "fact", 4) == 0) return size >= 4 && b.size() - at >= 12 ? le32(b.data() + at + 8) : -1;
        // Chunks are padded to an even size: one of 17 bytes at offset 12 puts the next at 12 + 8
        // + 17 + 1 = 38. The sum is made in 64 bits so that a huge stated size cannot wrap round.
        const std::uint64_t next = at + 8 + std::uint64_t{size} + (size & 1);
        if (next > b.size()) break;
        at = static_cast<std::size_t>(next);
    }
    return -1;
}

// Codings whose length libsndfile knows to the frame; the others come in blocks, and their last
// block is padded past the end of the sound.
bool exactLengthCoding(int format) {
    // The mask drops the container bits, so a coding is judged alike in WAV and AIFF.
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_16: case SF_FORMAT_PCM_24: case SF_FORMAT_PCM_32:
        case SF_FORMAT_PCM_U8: case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW:
            return true;
        default:
            return false;
    }
}

class SndfileDecoder : public KitSoundDecoder {
public:
    explicit SndfileDecoder(const KitSoundBytes& bytes) : reader_{bytes} {}
    ~SndfileDecoder() override {
        if (file_) sf_close(file_);
    }
    bool open() {
        // One table serves all the files, because the state of each travels in the user pointer,
        // &reader_.
        static SF_VIRTUAL_IO io{sfLength, sfSeek, sfRead, sfWrite, sfTell};
        SF_INFO info{};
        file_ = sf_open_virtual(&io, SFM_READ, &info, &reader_);
        // A handle that opened with unusable values is closed by the destructor.
        if (!file_ || info.channels <= 0 || info.samplerate <= 0) return false;
        channels_ = info.channels;
        rate_ = info.samplerate;
        lengthFrames_ = info.frames;
        // decodeSource looks at this flag: a sound that cannot seek is decoded whole rather than
        // streamed, within the size limit.
        seekable_ = info.seekable != 0;
        // A block-coded WAV (GSM 6.10, ADPCM) decodes its padded last block in full: the length
        // the file states ends the sound, not the noise after it.
        if (!exactLengthCoding(info.format)) {
            // The stated count may only shorten the sound: 8,100 against 8,320 decoded frames ends
            // it at 8,100. Files other than WAV give -1 here and keep their length.
            const std::int64_t stated = wavFactFrames(*reader_.bytes);
            if (stated > 0 && stated < lengthFrames_) lengthFrames_ = stated;
        }
        return true;
    }
    long read(float* out, long frames) override {
        // Stops the read at the possibly shortened length: at frame 8,000 of 8,100, a request for
        // 4,096 becomes 100. A negative length sets no limit.
        if (lengthFrames_ >= 0) frames = static_cast<long>(std::clamp<std::int64_t>(lengthFrames_ - position_, 0, frames));
        if (frames == 0) return 0;
        const sf_count_t got = sf_readf_float(file_, out, frames);
        if (got > 0) {
            position_ += got;
            return static_cast<long>(got);
        }
        // Nothing was read, so libsndfile's error state tells a plain end (0) from a failure (-1).
        return sf_error(file_) != SF_ERR_NO_ERROR ? -1 : 0;
    }
    bool seek(std::int64_t frame) override {
        if (!seekable_ || sf_seek(file_, frame, SEEK_SET) != frame) return false;
        // Updated only after a successful seek, as read measures the remaining frames from here.
        position_ = frame;
        return true;
    }

private:
    // libsndfile holds the address of this member while the file is open, so the decoder must stay
    // where it was built.
    SoundMemoryReader reader_;
    SNDFILE* file_ = nullptr;
    std::int64_t position_ = 0;
};

// ---- Ogg Vorbis ------------------------------------------------------------------------------

std::int64_t commentValue(const char* value) {
    // A missing tag gives 0, the same as a value without digits, and addVoice treats 0 as no tag.
    return value ? kitParseLoopTagValue(value, std::strlen(value)) : 0;
}

// Follows fread: the result counts items, not bytes. The test for 0 keeps the division valid.
std::size_t ovRead(void* out, std::size_t size, std::size_t count, void* user) {
    if (size == 0) return 0;
    return static_cast<SoundMemoryReader*>(user)->read(out, size * count) / size;
}
// Follows fseek, which returns 0 or -1 instead of the new position.
int ovSeek(void* user, ogg_int64_t offset, int whence) {
    return static_cast<SoundMemoryReader*>(user)->seek(offset, whence) < 0 ? -1 : 0;
}
long ovTell(void* user) { return static_cast<long>(static_cast<SoundMemoryReader*>(user)->pos); }

class VorbisDecoder : public KitSoundDecoder {
public:
    explicit VorbisDecoder(const KitSoundBytes& bytes) : reader_{bytes} {}
    ~VorbisDecoder() override {
        if (opened_) ov_clear(&file_);
    }
    bool open() {
        // No close callback is given, since the reader owns the bytes and there is nothing to
        // close.
        const ov_callbacks callbacks{ovRead, ovSeek, nullptr, ovTell};
        if (ov_open_callbacks(&reader_, &file_, nullptr, 0, callbacks) != 0) return false;
        // Set only once the open has worked, because the destructor may call ov_clear only on a
        // file that opened.
        opened_ = true;
        const vorbis_info* info = ov_info(&file_, -1);
        if (!info || info->channels <= 0 || info->rate <= 0) return false;
        channels_ = info->channels;
        rate_ = static_cast<int>(info->rate);
        lengthFrames_ = ov_pcm_total(&file_, -1);
        // vorbisfile reports failure with various negative codes; they all become -1, the mark for
        // an unknown length.
        if (lengthFrames_ < 0) lengthFrames_ = -1;
        vorbis_comment* comments = ov_comment(&file_, -1);
        if (comments) {
            loopStartTag_ = commentValue(vorbis_comment_query(comments, "LOOPSTART", 0));
            loopLengthTag_ = commentValue(vorbis_comment_query(comments, "LOOPLENGTH", 0));
        }
        return true;
    }
    long read(float* out, long frames) override {
        long done = 0;
        // ov_read_float may return far fewer frames than asked, so the loop goes on until the
        // request is filled or the data ends.
        while (done < frames) {
            float** pcm = nullptr;
            int section = 0;
            const long got = ov_read_float(&file_, &pcm, static_cast<int>(std::min<long>(frames - done, 4096)), &section);
            if (got == OV_HOLE) continue;  // a gap in the page sequence: go on with what follows
            // Frames decoded before the error are delivered first; -1 is returned only when there
            // are none.
            if (got < 0) return done > 0 ? done : -1;
            if (got == 0) break;
            // Chained streams may change their channel count; take what fits ours.
            const vorbis_info* info = ov_info(&file_, -1);
            const int have = info ? info->channels : channels_;
            float* to = out + done * channels_;
            // The usual stereo case, without a channel lookup for each sample. Channels beyond the
            // second are dropped.
            if (have >= 2 && channels_ == 2) {
                const float* left = pcm[0];
                const float* right = pcm[1];
                for (long i = 0; i < got; ++i) {
                    to[i * 2] = left[i];
                    to[i * 2 + 1] = right[i];
                }
            } else {
                // Channels that this section lacks repeat its last one, so a mono section in a
                // stereo sound plays on both sides. A mono sound takes the first channel of a
                // wider section.
                for (long i = 0; i < got; ++i)
                    for (int c = 0; c < channels_; ++c) to[i * channels_ + c] = pcm[std::min(c, have - 1)][i];
            }
            done += got;
        }
        return done;
    }
    bool seek(std::int64_t frame) override { return ov_pcm_seek(&file_, frame) == 0; }

private:
    // vorbisfile keeps a pointer to this member, so the object must not move after open().
    SoundMemoryReader reader_;
    OggVorbis_File file_{};
    bool opened_ = false;
};

// ---- Ogg Opus --------------------------------------------------------------------------------

class OggOpusStreamDecoder : public KitSoundDecoder {
public:
    explicit OggOpusStreamDecoder(const KitSoundBytes& bytes) : bytes_(bytes) {}
    ~OggOpusStreamDecoder() override {
        if (file_) op_free(file_);
    }
    bool open() {
        int error = 0;
        // opusfile reads from this memory without copying it, so bytes_ has to outlive file_; the
        // destructor body frees the file before the members go.
        file_ = op_open_memory(bytes_->data(), bytes_->size(), &error);
        if (!file_) return false;
        // Opus always decodes at 48 kHz; the stereo reader folds every layout into two channels.
        channels_ = 2;
        rate_ = 48000;
        lengthFrames_ = op_pcm_total(file_, -1);
        if (lengthFrames_ < 0) lengthFrames_ = -1;
        if (const OpusTags* tags = op_tags(file_, -1)) {
            loopStartTag_ = commentValue(opus_tags_query(tags, "LOOPSTART", 0));
            loopLengthTag_ = commentValue(opus_tags_query(tags, "LOOPLENGTH", 0));
        }
        return true;
    }
    long read(float* out, long frames) override {
        long done = 0;
        while (done < frames) {
            // The size argument counts floats, hence the doubling, while the result counts frames.
            // 5,760 frames are 120 ms at 48 kHz, the longest Opus packet.
            const int got = op_read_float_stereo(file_, out + done * 2, static_cast<int>(std::min<long>(frames - done, 5760) * 2));
            if (got == OP_HOLE) continue;
            if (got < 0) return done > 0 ? done : -1;
            if (got == 0) break;
            done += got;
        }
        return done;
    }
    // opusfile's seek decodes 80 ms ahead of the frame, after which the decoder still differs
    // from a decode from the start by up to a twentieth of full scale for about 170 ms more: a
    // loop would click. A longer pre-roll, decoded and dropped here, lets the decoder's state
    // settle (measured: below 1e-7 after 0.4 s, bit-identical after 0.5 s).
    bool seek(std::int64_t frame) override {
        // Half a second at 48 kHz.
        constexpr std::int64_t kPrerollFrames = 24000;
        // A seek to frame 100,000 starts at 76,000 and drops 24,000 frames; a seek to 10,000
        // starts at 0 and drops 10,000.
        const std::int64_t from = std::max<std::int64_t>(0, frame - kPrerollFrames);
        if (frame < 0 || op_pcm_seek(file_, from) != 0) return false;
        skipped_.resize(5760 * 2);
        for (std::int64_t left = frame - from; left > 0;) {
            // Asking for no more than what is left makes the last read end exactly on the wanted
            // frame.
            const int got = op_read_float_stereo(file_, skipped_.data(), static_cast<int>(std::min<std::int64_t>(left, 5760) * 2));
            if (got == OP_HOLE) continue;
            // Data that ends before the wanted frame counts as a failed seek, so 0 is refused here
            // along with errors.
            if (got <= 0) return false;
            left -= got;
        }
        return true;
    }

private:
    KitSoundBytes bytes_;
    OggOpusFile* file_ = nullptr;
    // Kept between seeks, so that a looping stream does not allocate this buffer at each turn.
    std::vector<float> skipped_;
};

// ---- Ogg FLAC --------------------------------------------------------------------------------

FLAC__StreamDecoderReadStatus flacRead(const FLAC__StreamDecoder*, FLAC__byte out[], std::size_t* n, void* user);
// Declared ahead because open() passes these functions to libFLAC, while their bodies need the
// complete OggFlacDecoder.
FLAC__StreamDecoderSeekStatus flacSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* user);
FLAC__StreamDecoderTellStatus flacTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* user);
FLAC__StreamDecoderLengthStatus flacLength(const FLAC__StreamDecoder*, FLAC__uint64* length, void* user);
FLAC__bool flacEof(const FLAC__StreamDecoder*, void* user);
FLAC__StreamDecoderWriteStatus flacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                                         void* user);
void flacMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* user);
// libFLAC insists on an error callback. Doing nothing here lets it look for the next good frame by
// itself.
void flacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// libsndfile recognises FLAC in Ogg but cannot decode it; libFLAC's own Ogg reader does.
class OggFlacDecoder : public KitSoundDecoder {
public:
    explicit OggFlacDecoder(const KitSoundBytes& bytes) : reader_{bytes} {}
    ~OggFlacDecoder() override {
        if (decoder_) FLAC__stream_decoder_delete(decoder_);
    }
    bool open() {
        decoder_ = FLAC__stream_decoder_new();
        if (!decoder_) return false;
        // libFLAC delivers STREAMINFO by default, but comments only on request; without this the
        // loop tags would never reach info().
        FLAC__stream_decoder_set_metadata_respond(decoder_, FLAC__METADATA_TYPE_VORBIS_COMMENT);
        if (FLAC__stream_decoder_init_ogg_stream(decoder_, flacRead, flacSeek, flacTell, flacLength, flacEof, flacWrite, flacMetadata,
                                                 flacError, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        // Runs the metadata callbacks, which fill in the channels and rate through info(). Both
        // stay unset in a stream without STREAMINFO, which is then refused.
        return FLAC__stream_decoder_process_until_end_of_metadata(decoder_) && channels_ > 0 && rate_ > 0;
    }
    // libFLAC pushes whole blocks through take(), while callers ask for any number of frames, so
    // pending_ stands between them. After a read of 1,000 frames from a block of 4,096, pendingAt_
    // is 1,000 and 3,096 frames wait for the next call.
    long read(float* out, long frames) override {
        long done = 0;
        while (done < frames) {
            // Counted in frames; open() has made sure that channels_ is not 0.
            const std::int64_t have = static_cast<std::int64_t>(pending_.size()) / channels_ - pendingAt_;
            if (have > 0) {
                const long take = static_cast<long>(std::min<std::int64_t>(have, frames - done));
                std::memcpy(out + done * channels_, pending_.data() + pendingAt_ * channels_,
                            static_cast<std::size_t>(take) * static_cast<std::size_t>(channels_) * sizeof(float));
                pendingAt_ += take;
                done += take;
                continue;
            }
            pending_.clear();
            pendingAt_ = 0;
            // Checked only once pending_ is used up, so the last block is still handed out in
            // full.
            if (FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_END_OF_STREAM) break;
            // One step may handle something that yields no samples; the loop then simply takes
            // another step.
            if (!FLAC__stream_decoder_process_single(decoder_)) return done > 0 ? done : -1;
        }
        return done;
    }
    bool seek(std::int64_t frame) override {
        // Emptied before the seek, not after it: libFLAC passes the block with the target frame to
        // take() during the seek itself, and clearing later would lose it.
        pending_.clear();
        pendingAt_ = 0;
        if (frame >= 0 && FLAC__stream_decoder_seek_absolute(decoder_, static_cast<FLAC__uint64>(frame))) return true;
        // A failed seek leaves the decoder unable to read until it is flushed.
        pending_.clear();
        // Blocks delivered during the failed search have just been thrown away as well, so the
        // next read does not begin with stray samples.
        FLAC__stream_decoder_flush(decoder_);
        return false;
    }

    // Lets the free callback functions reach the private cursor.
    SoundMemoryReader& reader() { return reader_; }

    // One decoded block, as floats after what is left of the last one.
    void take(const FLAC__Frame& frame, const FLAC__int32* const buffer[]) {
        const unsigned have = frame.header.channels;
        // A frame header that gives no sample size falls back on the one from STREAMINFO.
        const unsigned bits = frame.header.bits_per_sample ? frame.header.bits_per_sample : bitsPerSample_;
        // A block outside this range is left out; the limits also keep the shift below valid.
        if (have == 0 || bits < 4 || bits > 32) return;
        // For 16 bits the scale is 1/32768, so -32768 becomes -1.0 and 16384 becomes 0.5.
        const double scale = 1.0 / static_cast<double>(std::uint64_t{1} << (bits - 1));
        const std::size_t start = pending_.size();
        // Sized by the channel count of the sound, not of the block. A block with fewer channels
        // repeats its last one, and extra channels are dropped.
        pending_.resize(start + std::size_t{frame.header.blocksize} * static_cast<std::size_t>(channels_));
        float* to = pending_.data() + start;
        for (unsigned i = 0; i < frame.header.blocksize; ++i)
            for (int c = 0; c < channels_; ++c) *to++ = static_cast<float>(buffer[std::min<unsigned>(c, have - 1)][i] * scale);
    }
    void info(const FLAC__StreamMetadata& metadata) {
        if (metadata.type == FLAC__METADATA_TYPE_STREAMINFO) {
            const auto& stream = metadata.data.stream_info;
            channels_ = static_cast<int>(stream.channels);
            rate_ = static_cast<int>(stream.sample_rate);
            bitsPerSample_ = stream.bits_per_sample;
            // A total of 0 means that the encoder did not know the length, which becomes -1.
            lengthFrames_ = stream.total_samples > 0 && stream.total_samples < INT64_MAX ? static_cast<std::int64_t>(stream.total_samples) : -1;
        } else if (metadata.type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
            const auto& comments = metadata.data.vorbis_comment;
            for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
                const char* text = reinterpret_cast<const char*>(comments.comments[i].entry);
                // The entry is handled by its length and not by a terminator. "LOOPSTART=44100"
                // has 15 bytes, of which the 5 after the equals sign are parsed.
                const std::size_t length = comments.comments[i].length;
                if (length > 10 && strncasecmp(text, "LOOPSTART=", 10) == 0) loopStartTag_ = kitParseLoopTagValue(text + 10, length - 10);
                if (length > 11 && strncasecmp(text, "LOOPLENGTH=", 11) == 0)
                    loopLengthTag_ = kitParseLoopTagValue(text + 11, length - 11);
            }
        }
    }

private:
    SoundMemoryReader reader_;
    FLAC__StreamDecoder* decoder_ = nullptr;
    unsigned bitsPerSample_ = 16;
    std::vector<float> pending_;
    // An offset in frames, not floats; it is multiplied by channels_ wherever it indexes pending_.
    std::int64_t pendingAt_ = 0;
};

// The user pointer is the decoder itself, as given to libFLAC in open().
SoundMemoryReader& flacReader(void* user) { return static_cast<OggFlacDecoder*>(user)->reader(); }

FLAC__StreamDecoderReadStatus flacRead(const FLAC__StreamDecoder*, FLAC__byte out[], std::size_t* n, void* user) {
    *n = flacReader(user).read(out, *n);
    // No bytes at all means the end of the data; a short read still counts as success.
    return *n > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}
FLAC__StreamDecoderSeekStatus flacSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* user) {
    // The range is checked before the cast, since a larger offset would turn negative.
    return offset <= INT64_MAX && flacReader(user).seek(static_cast<std::int64_t>(offset), SEEK_SET) >= 0
               ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
               : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}
FLAC__StreamDecoderTellStatus flacTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* user) {
    *offset = static_cast<FLAC__uint64>(flacReader(user).pos);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}
FLAC__StreamDecoderLengthStatus flacLength(const FLAC__StreamDecoder*, FLAC__uint64* length, void* user) {
    *length = static_cast<FLAC__uint64>(flacReader(user).size());
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}
FLAC__bool flacEof(const FLAC__StreamDecoder*, void* user) { return flacReader(user).pos >= flacReader(user).size(); }
FLAC__StreamDecoderWriteStatus flacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                                         void* user) {
    static_cast<OggFlacDecoder*>(user)->take(*frame, buffer);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void flacMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* user) {
    static_cast<OggFlacDecoder*>(user)->info(*metadata);
}

// ---- MP3 -------------------------------------------------------------------------------------

mpg123_ssize_t mpgRead(void* user, void* out, std::size_t n) {
    return static_cast<mpg123_ssize_t>(static_cast<SoundMemoryReader*>(user)->read(out, n));
}
// Follows lseek: the new position, or -1 when the target lies outside the data.
off_t mpgSeek(void* user, off_t offset, int whence) {
    return static_cast<off_t>(static_cast<SoundMemoryReader*>(user)->seek(offset, whence));
}

class Mp3Decoder : public KitSoundDecoder {
public:
    // The cursor begins after any junk, so libmpg123 sees a stream whose position 0 is the start
    // that was found.
    Mp3Decoder(const KitSoundBytes& bytes, std::size_t begin) : reader_{bytes, 0, static_cast<std::int64_t>(begin)} {}
    ~Mp3Decoder() override {
        if (handle_) {
            mpg123_close(handle_);
            mpg123_delete(handle_);
        }
    }
    bool open() {
        // The library is set up once per process. call_once is needed because sounds are decoded
        // outside the audio mutex, so two threads may get here together.
        static std::once_flag once;
        std::call_once(once, [] { mpg123_init(); });
        handle_ = mpg123_new(nullptr, nullptr);
        if (!handle_) return false;
        // Gapless trims the encoder's padding; the full scan below gives exact lengths and seeks.
        mpg123_param(handle_, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_SKIP_ID3V2, 0.0);
        // All output formats are cleared, then float alone is allowed at each rate, because read()
        // hands libmpg123 a float buffer and counts its bytes on that basis.
        mpg123_format_none(handle_);
        const long* rates = nullptr;
        std::size_t rateCount = 0;
        mpg123_rates(&rates, &rateCount);
        for (std::size_t i = 0; i < rateCount; ++i)
            mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (mpg123_replace_reader_handle(handle_, mpgRead, mpgSeek, nullptr) != MPG123_OK) return false;
        if (mpg123_open_handle(handle_, &reader_) != MPG123_OK) return false;
        long rate = 0;
        int channels = 0, encoding = 0;
        // Reads as far as the first frame, so data that libmpg123 cannot follow fails here.
        if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0)
            return false;
        mpg123_scan(handle_);
        channels_ = channels;
        rate_ = static_cast<int>(rate);
        const off_t length = mpg123_length(handle_);
        lengthFrames_ = length >= 0 ? length : -1;
        return true;
    }
    long read(float* out, long frames) override {
        std::size_t done = 0;
        // libmpg123 counts in bytes: a stereo frame takes 8, so 4,096 frames are 32,768 bytes.
        const std::size_t want = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_) * sizeof(float);
        const int result = mpg123_read(handle_, out, want, &done);
        const long got = static_cast<long>(done / (sizeof(float) * static_cast<std::size_t>(channels_)));
        // Decoded frames are returned before the status is looked at, so the data that comes with
        // an end or an error is not lost.
        if (got > 0) return got;
        // A change of format that brings no frames ends the sound, since channels_ and rate_ are
        // fixed at open().
        return result == MPG123_DONE || result == MPG123_OK || result == MPG123_NEW_FORMAT ? 0 : -1;
    }
    bool seek(std::int64_t frame) override { return mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET) >= 0; }

private:
    SoundMemoryReader reader_;
    mpg123_handle* handle_ = nullptr;
};

// The size is checked first, so a signature that would run past the end is a mismatch and not a
// read beyond the data.
bool startsWith(const std::uint8_t* data, std::size_t size, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    return size >= at + n && std::memcmp(data + at, text, n) == 0;
}

// An MPEG audio frame header: sync bits, a layer, a bitrate index that is not "bad" and a
// sample rate index that is not reserved.
bool isMpegFrameHeader(const std::uint8_t* p) {
    // Reads three bytes, which the caller must have checked. FF FB 90 passes: the sync bits are
    // set, the layer bits are 01, the bitrate index is 9 and the rate index 0.
    return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && (p[1] & 0x06) != 0 && (p[2] & 0xF0) != 0xF0 && (p[2] & 0x0C) != 0x0C;
}

// The bytes of the MPEG audio frame whose header is at p; 0 when it is no header or has a free
// bitrate (its length is then not in the header).
std::size_t mpegFrameBytes(const std::uint8_t* p) {
    // Index 15 is already refused as a header and 0 is refused here, so the lookup below stays
    // within the 15 columns.
    if (!isMpegFrameHeader(p) || (p[2] >> 4) == 0) return 0;
    static constexpr int kBitrates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},   // MPEG-1 layer I
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},      // layer II
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},      // layer III
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},      // MPEG-2 and 2.5
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static constexpr int kRates[3] = {44100, 48000, 32000};
    const int version = (p[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    // The header counts layers downwards (3 is layer I), so the value is turned round. The
    // reserved value 0 was refused above, which keeps the result within 0..2.
    const int layer = 3 - ((p[1] >> 1) & 3);  // 0 layer I, 1 layer II, 2 layer III
    const bool mpeg1 = version == 3;
    // MPEG-2 halves the MPEG-1 rates and MPEG-2.5 quarters them: index 0 means 44,100, 22,050 or
    // 11,025 Hz.
    const int rate = kRates[(p[2] >> 2) & 3] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int bitrate = kBitrates[mpeg1 ? 0 : 1][layer][p[2] >> 4] * 1000;
    const int padding = (p[2] >> 1) & 1;
    if (layer == 0) return static_cast<std::size_t>((12 * bitrate / rate + padding) * 4);
    // Layer III at 128 kbit/s and 44,100 Hz gives 144 * 128000 / 44100 = 417 bytes, or 418 with
    // padding. The lower versions of layer III hold half as many samples per frame, hence 72.
    return static_cast<std::size_t>((layer == 2 && !mpeg1 ? 72 : 144) * bitrate / rate + padding);
}

// Two headers of one version, layer and sample rate.
bool sameMpegStream(const std::uint8_t* a, const std::uint8_t* b) {
    // The masks keep the version, layer and rate bits. Bitrate and padding are left out because
    // they may change from frame to frame within one stream.
    return ((a[1] ^ b[1]) & 0x1E) == 0 && ((a[2] ^ b[2]) & 0x0C) == 0;
}

// Junk before an MP3's first frame (a damaged tag, a stray header) is looked through this far.
constexpr std::size_t kMaxMpegJunk = 1 << 20;

// Where an MPEG audio stream starts: at 0 for a file that begins with an ID3 tag or a frame
// header (libmpg123 reads the tag and finds the frames after it); else at the first header
// that starts a run of three frames of one version, layer and rate, or of two that reach the
// end of the file (single headers turn up in any binary data). npos when there is none.
std::size_t mpegStreamStart(const std::uint8_t* data, std::size_t size) {
    if (startsWith(data, size, 0, "ID3") || (size >= 4 && isMpegFrameHeader(data))) return 0;
    const std::size_t limit = std::min(size, kMaxMpegJunk);
    for (std::size_t at = 0; at + 4 <= limit; ++at) {
        // Jumps to the next possible sync byte. The search stops three bytes before the limit so
        // that a whole four-byte header fits behind it.
        const void* sync = std::memchr(data + at, 0xFF, limit - 3 - at);
        if (!sync) break;
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(sync) - data);
        int frames = 0;
        std::size_t next = at;
        // Each length leads to the place where the next header must be, and each header is
        // compared with the first. The run may go on past the search limit, as only its start has
        // to lie within it. Since next can pass the end of a cut-off file, it is compared with
        // size before the subtraction below.
        while (frames < 3 && next + 4 <= size && mpegFrameBytes(data + next) && sameMpegStream(data + at, data + next)) {
            next += mpegFrameBytes(data + next);
            ++frames;
        }
        // An ID3v1 tag of 128 bytes may follow the last frame.
        if (frames == 3 || (frames == 2 && next <= size && size - next <= 128)) return at;
    }
    return std::string::npos;
}

// More channels than any layout the player meets is taken for damage, so buffers stay small.
constexpr int kMaxChannels = 8;

}  // namespace

// Reads leading digits only: "44100 x" gives 44100, while "-5" and an empty text give 0. The value
// is capped at each step, so a long row of digits stays at 2147483647 instead of overflowing.
std::int64_t kitParseLoopTagValue(const char* text, std::size_t size) {
    std::int64_t value = 0;
    for (std::size_t i = 0; i < size && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<std::int64_t>(INT32_MAX, value * 10 + (text[i] - '0'));
    return value;
}

// The fixed signatures come first and MP3 last, because its test is the loosest and may search
// through a megabyte.
KitSoundFormat kitSniffSoundFormat(const std::uint8_t* data, std::size_t size) {
    if (startsWith(data, size, 0, "RIFF") || startsWith(data, size, 0, "RF64") || startsWith(data, size, 0, "FORM") ||
        startsWith(data, size, 0, "fLaC"))
        return KitSoundFormat::Sndfile;
    if (startsWith(data, size, 0, "OggS")) {
        // The first page holds the codec's identification header right after the segment table.
        if (size > 27) {
            // Byte 26 of an Ogg page holds the number of segments, each with one byte in the table
            // that follows: with a single segment the body starts at 28.
            const std::size_t body = 27 + data[26];
            if (startsWith(data, size, body, "\x01vorbis")) return KitSoundFormat::Vorbis;
            if (startsWith(data, size, body, "OpusHead")) return KitSoundFormat::Opus;
            // The literal is split because the F of FLAC is itself a hex digit and would be read
            // as part of the escape.
            if (startsWith(data, size, body, "\x7F" "FLAC")) return KitSoundFormat::OggFlac;
        }
        // Ogg with some other codec stops here and is not searched for MPEG frames.
        return KitSoundFormat::Unknown;
    }
    if (mpegStreamStart(data, size) != std::string::npos) return KitSoundFormat::Mp3;
    return KitSoundFormat::Unknown;
}

// Each call builds an independent decoder over the same shared bytes. Empty input, an unknown
// format and a failed open all give null.
std::unique_ptr<KitSoundDecoder> kitOpenSoundDecoder(const KitSoundBytes& bytes) {
    if (!bytes || bytes->empty()) return nullptr;
    switch (kitSniffSoundFormat(bytes->data(), bytes->size())) {
        case KitSoundFormat::Sndfile: {
            auto d = std::make_unique<SndfileDecoder>(bytes);
            // The channel count is known only after open(). A decoder that fails either test is
            // destroyed on leaving the case.
            if (d->open() && d->channels() <= kMaxChannels) return d;
            break;
        }
        case KitSoundFormat::Vorbis: {
            auto d = std::make_unique<VorbisDecoder>(bytes);
            if (d->open() && d->channels() <= kMaxChannels) return d;
            break;
        }
        case KitSoundFormat::Opus: {
            auto d = std::make_unique<OggOpusStreamDecoder>(bytes);
            if (d->open() && d->channels() <= kMaxChannels) return d;
            break;
        }
        case KitSoundFormat::OggFlac: {
            auto d = std::make_unique<OggFlacDecoder>(bytes);
            if (d->open() && d->channels() <= kMaxChannels) return d;
            break;
        }
        case KitSoundFormat::Mp3: {
            // The search is repeated to get the offset; the sniffing has just found a start in
            // these same bytes, so the result is not npos.
            auto d = std::make_unique<Mp3Decoder>(bytes, mpegStreamStart(bytes->data(), bytes->size()));
            if (d->open() && d->channels() <= kMaxChannels) return d;
            break;
        }
        case KitSoundFormat::Unknown: break;
    }
    return nullptr;
}
