#include "kit/sound_decode.h"

#include <mpg123.h>
#include <opusfile.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// A read cursor over the shared bytes, for the libraries that want file-like callbacks.
struct MemoryReader {
    KitSoundBytes bytes;
    std::int64_t pos = 0;

    std::int64_t size() const { return static_cast<std::int64_t>(bytes->size()); }
    std::size_t read(void* out, std::size_t n) {
        const std::int64_t left = std::max<std::int64_t>(0, size() - pos);
        const std::size_t take = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(n)));
        if (take > 0) std::memcpy(out, bytes->data() + pos, take);
        pos += static_cast<std::int64_t>(take);
        return take;
    }
    std::int64_t seek(std::int64_t offset, int whence) {
        std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? pos : size();
        const std::int64_t target = base + offset;
        if (target < 0 || target > size()) return -1;
        pos = target;
        return pos;
    }
};

// ---- WAV, AIFF, FLAC -------------------------------------------------------------------------

sf_count_t sfLength(void* user) { return static_cast<MemoryReader*>(user)->size(); }
sf_count_t sfSeek(sf_count_t offset, int whence, void* user) { return static_cast<MemoryReader*>(user)->seek(offset, whence); }
sf_count_t sfRead(void* out, sf_count_t n, void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryReader*>(user)->read(out, static_cast<std::size_t>(n)));
}
sf_count_t sfWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t sfTell(void* user) { return static_cast<MemoryReader*>(user)->pos; }

class SndfileDecoder : public KitSoundDecoder {
public:
    explicit SndfileDecoder(const KitSoundBytes& bytes) : reader_{bytes} {}
    ~SndfileDecoder() override {
        if (file_) sf_close(file_);
    }
    bool open() {
        static SF_VIRTUAL_IO io{sfLength, sfSeek, sfRead, sfWrite, sfTell};
        SF_INFO info{};
        file_ = sf_open_virtual(&io, SFM_READ, &info, &reader_);
        if (!file_ || info.channels <= 0 || info.samplerate <= 0) return false;
        channels_ = info.channels;
        rate_ = info.samplerate;
        lengthFrames_ = info.frames;
        return true;
    }
    long read(float* out, long frames) override {
        const sf_count_t got = sf_readf_float(file_, out, frames);
        if (got > 0) return static_cast<long>(got);
        return sf_error(file_) != SF_ERR_NO_ERROR ? -1 : 0;
    }
    bool seek(std::int64_t frame) override { return sf_seek(file_, frame, SEEK_SET) == frame; }

private:
    MemoryReader reader_;
    SNDFILE* file_ = nullptr;
};

// ---- Ogg Vorbis ------------------------------------------------------------------------------

std::int64_t commentValue(const char* value) {
    return value ? kitParseLoopTagValue(value, std::strlen(value)) : 0;
}

std::size_t ovRead(void* out, std::size_t size, std::size_t count, void* user) {
    if (size == 0) return 0;
    return static_cast<MemoryReader*>(user)->read(out, size * count) / size;
}
int ovSeek(void* user, ogg_int64_t offset, int whence) {
    return static_cast<MemoryReader*>(user)->seek(offset, whence) < 0 ? -1 : 0;
}
long ovTell(void* user) { return static_cast<long>(static_cast<MemoryReader*>(user)->pos); }

class VorbisDecoder : public KitSoundDecoder {
public:
    explicit VorbisDecoder(const KitSoundBytes& bytes) : reader_{bytes} {}
    ~VorbisDecoder() override {
        if (opened_) ov_clear(&file_);
    }
    bool open() {
        const ov_callbacks callbacks{ovRead, ovSeek, nullptr, ovTell};
        if (ov_open_callbacks(&reader_, &file_, nullptr, 0, callbacks) != 0) return false;
        opened_ = true;
        const vorbis_info* info = ov_info(&file_, -1);
        if (!info || info->channels <= 0 || info->rate <= 0) return false;
        channels_ = info->channels;
        rate_ = static_cast<int>(info->rate);
        lengthFrames_ = ov_pcm_total(&file_, -1);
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
        while (done < frames) {
            float** pcm = nullptr;
            int section = 0;
            const long got = ov_read_float(&file_, &pcm, static_cast<int>(std::min<long>(frames - done, 4096)), &section);
            if (got == OV_HOLE) continue;  // a gap in the page sequence: go on with what follows
            if (got < 0) return done > 0 ? done : -1;
            if (got == 0) break;
            // Chained streams may change their channel count; take what fits ours.
            const vorbis_info* info = ov_info(&file_, -1);
            const int have = info ? info->channels : channels_;
            float* to = out + done * channels_;
            if (have >= 2 && channels_ == 2) {
                const float* left = pcm[0];
                const float* right = pcm[1];
                for (long i = 0; i < got; ++i) {
                    to[i * 2] = left[i];
                    to[i * 2 + 1] = right[i];
                }
            } else {
                for (long i = 0; i < got; ++i)
                    for (int c = 0; c < channels_; ++c) to[i * channels_ + c] = pcm[std::min(c, have - 1)][i];
            }
            done += got;
        }
        return done;
    }
    bool seek(std::int64_t frame) override { return ov_pcm_seek(&file_, frame) == 0; }

private:
    MemoryReader reader_;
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
            const int got = op_read_float_stereo(file_, out + done * 2, static_cast<int>(std::min<long>(frames - done, 5760) * 2));
            if (got == OP_HOLE) continue;
            if (got < 0) return done > 0 ? done : -1;
            if (got == 0) break;
            done += got;
        }
        return done;
    }
    bool seek(std::int64_t frame) override { return op_pcm_seek(file_, frame) == 0; }

private:
    KitSoundBytes bytes_;
    OggOpusFile* file_ = nullptr;
};

// ---- MP3 -------------------------------------------------------------------------------------

mpg123_ssize_t mpgRead(void* user, void* out, std::size_t n) {
    return static_cast<mpg123_ssize_t>(static_cast<MemoryReader*>(user)->read(out, n));
}
off_t mpgSeek(void* user, off_t offset, int whence) {
    return static_cast<off_t>(static_cast<MemoryReader*>(user)->seek(offset, whence));
}

class Mp3Decoder : public KitSoundDecoder {
public:
    explicit Mp3Decoder(const KitSoundBytes& bytes) : reader_{bytes} {}
    ~Mp3Decoder() override {
        if (handle_) {
            mpg123_close(handle_);
            mpg123_delete(handle_);
        }
    }
    bool open() {
        static std::once_flag once;
        std::call_once(once, [] { mpg123_init(); });
        handle_ = mpg123_new(nullptr, nullptr);
        if (!handle_) return false;
        // Gapless trims the encoder's padding; the full scan below gives exact lengths and seeks.
        mpg123_param(handle_, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_SKIP_ID3V2, 0.0);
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
        const std::size_t want = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_) * sizeof(float);
        const int result = mpg123_read(handle_, out, want, &done);
        const long got = static_cast<long>(done / (sizeof(float) * static_cast<std::size_t>(channels_)));
        if (got > 0) return got;
        return result == MPG123_DONE || result == MPG123_OK || result == MPG123_NEW_FORMAT ? 0 : -1;
    }
    bool seek(std::int64_t frame) override { return mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET) >= 0; }

private:
    MemoryReader reader_;
    mpg123_handle* handle_ = nullptr;
};

bool startsWith(const std::uint8_t* data, std::size_t size, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    return size >= at + n && std::memcmp(data + at, text, n) == 0;
}

// An MPEG audio frame header: sync bits, a layer, a bitrate index that is not "bad" and a
// sample rate index that is not reserved.
bool isMpegFrameHeader(const std::uint8_t* p) {
    return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && (p[1] & 0x06) != 0 && (p[2] & 0xF0) != 0xF0 && (p[2] & 0x0C) != 0x0C;
}

// More channels than any layout the player meets is taken for damage, so buffers stay small.
constexpr int kMaxChannels = 8;

}  // namespace

std::int64_t kitParseLoopTagValue(const char* text, std::size_t size) {
    std::int64_t value = 0;
    for (std::size_t i = 0; i < size && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<std::int64_t>(INT32_MAX, value * 10 + (text[i] - '0'));
    return value;
}

KitSoundFormat kitSniffSoundFormat(const std::uint8_t* data, std::size_t size) {
    if (startsWith(data, size, 0, "RIFF") || startsWith(data, size, 0, "RF64") || startsWith(data, size, 0, "FORM") ||
        startsWith(data, size, 0, "fLaC"))
        return KitSoundFormat::Sndfile;
    if (startsWith(data, size, 0, "OggS")) {
        // The first page holds the codec's identification header right after the segment table.
        if (size > 27) {
            const std::size_t body = 27 + data[26];
            if (startsWith(data, size, body, "\x01vorbis")) return KitSoundFormat::Vorbis;
            if (startsWith(data, size, body, "OpusHead")) return KitSoundFormat::Opus;
            if (startsWith(data, size, body, "\x7F" "FLAC")) return KitSoundFormat::Sndfile;
        }
        return KitSoundFormat::Unknown;
    }
    if (startsWith(data, size, 0, "ID3")) return KitSoundFormat::Mp3;
    if (size >= 4 && isMpegFrameHeader(data)) return KitSoundFormat::Mp3;
    return KitSoundFormat::Unknown;
}

std::unique_ptr<KitSoundDecoder> kitOpenSoundDecoder(const KitSoundBytes& bytes) {
    if (!bytes || bytes->empty()) return nullptr;
    switch (kitSniffSoundFormat(bytes->data(), bytes->size())) {
        case KitSoundFormat::Sndfile: {
            auto d = std::make_unique<SndfileDecoder>(bytes);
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
        case KitSoundFormat::Mp3: {
            auto d = std::make_unique<Mp3Decoder>(bytes);
            if (d->open() && d->channels() <= kMaxChannels) return d;
            break;
        }
        case KitSoundFormat::Unknown: break;
    }
    return nullptr;
}
