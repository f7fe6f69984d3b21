// Unscrambling must follow the runtime's rand() sequence exactly, one number per touched byte,
// and leave the shared generator where that many crtRand() calls would have left it.

#include <gtest/gtest.h>

#include <numeric>

#include "gamedata/data_file_stream.h"
#include "kit/platform.h"

namespace {

void referencePass(std::vector<std::uint8_t>& bytes, std::size_t start, std::uint8_t seed, std::size_t step) {
    crtSrand(seed);
    for (std::size_t i = start; i < bytes.size(); i += step) bytes[i] ^= static_cast<std::uint8_t>(crtRand() >> 12);
}

TEST(DescrambleSequence, MatchesOneRandCallPerByteForEveryLength) {
    const std::array<std::uint8_t, 3> seeds = {7, 0, 200};
    std::vector<std::size_t> lengths(24);
    std::iota(lengths.begin(), lengths.end(), 0);
    // Past whole blocks of the vector lanes, for every stride.
    for (std::size_t length : {79, 80, 81, 160, 161, 1000}) lengths.push_back(length);
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> bytes(10 + length);
        std::iota(bytes.begin(), bytes.end(), 0);
        auto expected = bytes;
        referencePass(expected, 10, seeds[0], 1);
        referencePass(expected, 10, seeds[1], 2);
        referencePass(expected, 10, seeds[2], 5);
        const int nextExpected = crtRand();

        std::uint8_t check = 0;
        descrambleDataFile(bytes, 10, bytes.size(), 3, seeds, 0, check, "");
        EXPECT_EQ(bytes, expected);
        EXPECT_EQ(crtRand(), nextExpected);
    }
}

}  // namespace
