// The MP4 sample tables' reader, without FFmpeg: whatever the bytes, it neither reads outside
// them nor reads more than the walk's bound, allocates no more than the index budget and its
// tables' bytes allow, and every sample it serves lies inside the file, in decoding order; only
// a sound track, with its rate and channels stated, has samples to discard or skip.

#include <cstdint>
#include <cstdlib>

#include "kit/movie/module/mp4_samples.h"
#include "fuzz/movie_walk_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    movie_walk_input::countAllocations();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int64_t read = 0;
    const KitMovieReadAt readAt = movie_walk_input::readerOf(data, size, read);
    const auto bytes = static_cast<std::int64_t>(size);
    Mp4Movie movie;
    const std::size_t allocated = movie_walk_input::allocatedWhile([&] { movie = readMp4Samples(readAt, bytes); });
    // The samples kept within the index budget, the tables read (each entry at most twice its
    // bytes), the configurations copied and the window.
    const std::size_t bound = kMovieIndexBudgetBase + (kMovieIndexBudgetPerByte + 4) * size + (256 << 10);
    if (read > kMovieWalkWorkPerByte * bytes + (1 << 20) || allocated > bound) std::abort();
    if (movie.refusal != Mp4Refusal::none && !movie.tracks.empty())
        for (const Mp4Track& track : movie.tracks)
            if (!track.samples.empty()) std::abort();
    for (const Mp4Track& track : movie.tracks) {
        if (track.refusal != Mp4Refusal::none && !track.samples.empty()) std::abort();
        // A frame rate is whole or absent; the reordering depth fits the window it is found in.
        if ((track.rateNum > 0) != (track.rateDen > 0) || track.rateNum < 0 || track.rateDen < 0) std::abort();
        if (track.videoDelay < 0 || track.videoDelay > 16) std::abort();
        // Only sound has samples to discard or skip; a served sound states its rate and channels.
        const bool sound = track.kind == Mp4TrackKind::sound;
        if (track.skipSamples < 0 || (!sound && track.skipSamples != 0)) std::abort();
        if (sound && !track.samples.empty() && (track.channels <= 0 || track.sampleRate <= 0)) std::abort();
        for (std::size_t i = 0; i < track.samples.size(); ++i) {
            const Mp4Sample& s = track.samples[i];
            if (s.offset < 0 || s.size == 0 || s.offset + static_cast<std::int64_t>(s.size) > bytes) std::abort();
            if (i > 0 && s.dts < track.samples[i - 1].dts) std::abort();
            if (s.discard && !sound) std::abort();
        }
    }
    return 0;
}
