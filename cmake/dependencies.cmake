find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# The media and platform libraries only the kit links against.
pkg_check_modules(MEDIA REQUIRED IMPORTED_TARGET
    sdl2 libpng libjpeg libtiff-4 freetype2 fontconfig
    vorbis vorbisfile opusfile flac libmpg123 fluidsynth sndfile samplerate zlib libdeflate)
add_library(zoka::media INTERFACE IMPORTED)
target_link_libraries(zoka::media INTERFACE PkgConfig::MEDIA)
# The program's allocator (src/app/allocator.cpp); the sanitizer builds do not link it.
pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
# libcurl's headers only: the kit opens the library on the first download (src/kit/http.cpp).
pkg_check_modules(CURL REQUIRED libcurl)
# FFmpeg, which only the movie module links (see src/kit/movie/movie_codec.h), and the test writers
# that encode movie fixtures with it.
pkg_check_modules(MOVIE REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)
pkg_check_modules(MOVIE_DECODING REQUIRED IMPORTED_TARGET libavcodec libswscale libswresample libavutil)
pkg_check_modules(MOVIE_CONTAINERS REQUIRED libavformat)

# The Theora encoder of the test writers' Ogg movie fixtures (the MPEG, MP4 and AVI fixtures and
# the sample game's movie are encoded with libavcodec).
pkg_check_modules(THEORAENC REQUIRED IMPORTED_TARGET theoraenc)
# The Vorbis encoder of the test writers' sound fixtures.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)

if(ZOKA_TESTS)
    find_package(GTest REQUIRED)
    # The windowed backend's test moves and clicks a virtual X server's pointer with XTest. Only
    # that test program links it; the player never does.
    pkg_check_modules(XTEST REQUIRED IMPORTED_TARGET x11 xtst)
endif()
if(ZOKA_BENCH)
    find_package(benchmark REQUIRED)
    pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
endif()
