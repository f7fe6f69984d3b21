#include <gtest/gtest.h>

#include <cstdlib>

#include "kit/movie/movie_codec.h"

// A module whose table is of another version is refused and said to be so, and movies then fail to
// open (nothing is called through the table). The load happens once a process, so it is tried in a
// process started for it.
TEST(MovieModuleLoad, AModuleOfAnotherVersionIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("ZOKA_KIT_MOVIE_MODULE", ZOKA_OTHER_VERSION_MODULE_PATH, 1);
            std::exit(kitMovieCodec() == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "kit-movie-other-version\\.so: not a movie module of this program's version");
}
