// A plain MP4 movie's pictures are read from its sample tables: opening and playing one maps
// none of FFmpeg's container readers, which the module opens only when asked to (or when a movie
// needs them). This runs as a program of its own, linked with the kit alone: the other test
// programs link FFmpeg's libraries through the test support, which maps them at their start.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/movie/movie_codec.h"

namespace {

struct MemoryBytes {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
};

KitByteSource sourceOver(MemoryBytes& memory) {
    return {&memory,
            [](void* opaque, std::uint8_t* into, int size) {
                auto& m = *static_cast<MemoryBytes*>(opaque);
                const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(size), m.bytes.size() - m.at);
                std::memcpy(into, m.bytes.data() + m.at, count);
                m.at += count;
                return static_cast<int>(count);
            },
            [](void* opaque, std::int64_t offset, int whence) -> std::int64_t {
                auto& m = *static_cast<MemoryBytes*>(opaque);
                const std::int64_t base = whence == SEEK_CUR ? static_cast<std::int64_t>(m.at)
                                          : whence == SEEK_END ? static_cast<std::int64_t>(m.bytes.size())
                                                               : 0;
                const std::int64_t to = base + offset;
                if (to < 0 || to > static_cast<std::int64_t>(m.bytes.size())) return -1;
                m.at = static_cast<std::size_t>(to);
                return to;
            },
            [](void* opaque) { return static_cast<std::int64_t>(static_cast<MemoryBytes*>(opaque)->bytes.size()); }};
}

bool containerReadersMapped() {
    std::ifstream maps("/proc/self/maps");
    const std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return all.find("libavformat") != std::string::npos;
}

}  // namespace

TEST(Mp4WithoutContainers, APlainMp4MoviePlaysWithoutTheContainerReaders) {
    const KitMovieCodec* codec = kitMovieCodec();
    ASSERT_NE(codec, nullptr);
    ASSERT_FALSE(containerReadersMapped());

    std::ifstream file(ZOKA_PLAIN_MP4_PATH, std::ios::binary);
    MemoryBytes memory{{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()}};
    ASSERT_FALSE(memory.bytes.empty());
    const KitByteSource source = sourceOver(memory);
    KitMovieVideo* video = codec->openVideo(&source, 0, nullptr, false, 0);
    ASSERT_NE(video, nullptr);
    int frames = 0;
    while (codec->nextVideoFrame(video) == 1) ++frames;
    codec->closeVideo(video);
    EXPECT_GT(frames, 1);

    MemoryBytes counted{memory.bytes};
    const KitByteSource countedSource = sourceOver(counted);
    KitMovieVideo* packets = codec->openVideoPackets(&countedSource);
    ASSERT_NE(packets, nullptr);
    EXPECT_EQ(codec->countVideoFrames(packets, 1 << 20), frames);
    codec->closeVideo(packets);
    EXPECT_FALSE(containerReadersMapped());

    // The check sees the readers once they are opened.
    codec->openContainerReaders();
    EXPECT_TRUE(containerReadersMapped());
}
