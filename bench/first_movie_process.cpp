// A process's first movie, as the player meets it: the player's own start (gameMain, headless)
// of a game whose first frame shows a movie picture, in a program linked only against what the
// player links (the game and the kit; not FFmpeg, not the test support, which maps FFmpeg
// itself). bench_movie starts it fresh, confined to the processors a case allows.
//
//     first-movie-process <data folder>
//
// The program is linked with the kit's image load and frame presentation wrapped (--wrap), so
// that the game's thread is timed from the load call of the first movie to the frame presented
// after it; on success it prints "<load-to-shown ms> <load call ms>" on stdout. The start
// stops itself after its first frame (ZOKA_MAX_FRAMES=1).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shutdown.h"
#include "app/startup.h"
#include "kit/movie/movie.h"

namespace {

using Clock = std::chrono::steady_clock;

struct FirstMovieTimes {
    std::optional<Clock::time_point> loadStart, loaded, shown;
};

FirstMovieTimes& times() {
    static FirstMovieTimes record;
    return record;
}

double millisBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

// The kit's own functions, by their linker names, as --wrap passes them.
extern "C" int _Z12kitLoadImageSt17basic_string_viewIcSt11char_traitsIcEEi_real(std::string_view, int) asm(
    "__real__Z12kitLoadImageSt17basic_string_viewIcSt11char_traitsIcEEi");
extern "C" int _Z15kitPresentFramev_real() asm("__real__Z15kitPresentFramev");

extern "C" int __wrap__Z12kitLoadImageSt17basic_string_viewIcSt11char_traitsIcEEi(std::string_view path,
                                                                                  int notUse3D) {
    FirstMovieTimes& t = times();
    if (t.loadStart || !kitIsMoviePath(path))
        return _Z12kitLoadImageSt17basic_string_viewIcSt11char_traitsIcEEi_real(path, notUse3D);
    t.loadStart = Clock::now();
    const int image = _Z12kitLoadImageSt17basic_string_viewIcSt11char_traitsIcEEi_real(path, notUse3D);
    t.loaded = Clock::now();
    return image;
}

extern "C" int __wrap__Z15kitPresentFramev() {
    const int result = _Z15kitPresentFramev_real();
    FirstMovieTimes& t = times();
    if (t.loaded && !t.shown) t.shown = Clock::now();
    return result;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
        return 2;
    }
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    setenv("ZOKA_MAX_FRAMES", "1", 1);
    setenv("ZOKA_HEADLESS_LOG", "/dev/null", 1);
    const int result = gameMain({"-f", argv[1]});
    shutdownGame();
    const FirstMovieTimes& t = times();
    if (result != 0 || !t.shown) {
        std::fprintf(stderr, "%s\n", result != 0 ? "the game did not start" : "no movie was shown");
        return 1;
    }
    std::printf("%.3f %.3f\n", millisBetween(*t.loadStart, *t.shown), millisBetween(*t.loadStart, *t.loaded));
    return 0;
}
