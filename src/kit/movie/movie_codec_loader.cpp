// Finds and opens kit-movie.so on first use (the search order is in movie_codec.h), or ahead of
// it on a loader thread when the game's data folder or one of its archives holds a movie.
//
// The dynamic loader holds its locks for the whole of a dlopen (a third of a second for the
// module and the hundred-odd libraries it pulls in), and every other dlopen and every new
// thread of the process waits for them: the window's opening, which loads the graphics and sound
// libraries and starts the sound thread, would wait for the whole load. So the loader thread
// finds out whether the game has movies at once but begins the load only once the kit has
// started (kitInitialize has opened the window, its renderer and the sound device).
//
// The module maps FFmpeg's decoders; its container readers (libavformat and what it maps in
// turn, a third of the whole) are opened apart, when a movie first needs them. A plain MP4
// movie does not (the module reads its pictures and sound from its sample tables itself), so a
// game that shows one in its first frame waits for the decoders alone, and a game whose movies
// the folder search finds all MP4 files never opens the readers but for an MP4 file of a shape
// the module leaves to them (fragmented, of several picture tracks), when that movie loads.
// Opened beside the game anyway, they cost a game on two processors its first movie's frames
// (the first 30 game frames of a 1080p film with sound: 141 ms against 108). A game with a
// movie of another container (or movies in an archive, which are not looked into) needs them
// for it, so they are opened right after the decoders, beside the game's start, as the whole
// module was before.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/kit_core.h"
#include "kit/files.h"
#include "kit/image_store.h"
#include "kit/movie/movie.h"
#include "kit/movie/movie_codec.h"

namespace {

constexpr const char* kModuleName = "kit-movie.so";

// The running executable's folder with a trailing "/"; empty when it cannot be read.
std::string executableFolder() {
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

std::vector<std::string> moduleCandidates() {
    if (const char* chosen = std::getenv("ZOKA_KIT_MOVIE_MODULE"); chosen && *chosen) return {chosen};
    std::vector<std::string> paths;
    if (const std::string folder = executableFolder(); !folder.empty()) {
        paths.push_back(folder + kModuleName);
        paths.push_back(folder + "../lib/zoka-player/" + kModuleName);
    }
#ifdef ZOKA_KIT_MOVIE_BUILT_AT
    paths.emplace_back(ZOKA_KIT_MOVIE_BUILT_AT);
#endif
    return paths;
}

// The module stays loaded for the life of the process: movies opened later use it again. A
// failure is described in failure (the caller reports it, on the game's thread).
const KitMovieCodec* loadModule(std::string& failure) {
    std::string failures;
    for (const std::string& path : moduleCandidates()) {
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            if (::access(path.c_str(), F_OK) == 0) failures += "\n  " + std::string(::dlerror());
            continue;
        }
        auto entry = reinterpret_cast<KitMovieCodecEntry>(::dlsym(module, "kitMovieCodecEntry"));
        const KitMovieCodec* codec = entry ? entry() : nullptr;
        if (codec && codec->version == kKitMovieCodecVersion) return codec;
        failures += "\n  " + path + ": not a movie module of this program's version";
        ::dlclose(module);
    }
    std::string tried;
    for (const std::string& path : moduleCandidates()) tried += "\n  " + path;
    failure = "movies cannot play: the movie module " + std::string(kModuleName) +
              " was not found or did not load. Looked for:" + tried + failures;
    return nullptr;
}

struct ModuleLoad {
    std::once_flag once;
    std::atomic<bool> done{false};
    const KitMovieCodec* codec = nullptr;
    std::string failure;
};

// Never destroyed: an end of the program while the loader thread still runs must not pull it
// from under that thread.
ModuleLoad& moduleLoad() {
    static ModuleLoad* load = new ModuleLoad;
    return *load;
}

// Loads the module once, whichever thread asks first; a later caller waits for that load.
const KitMovieCodec* loadedModule() {
    ModuleLoad& load = moduleLoad();
    std::call_once(load.once, [&load] {
        load.codec = loadModule(load.failure);
        load.done = true;
    });
    return load.codec;
}

// The loader threads: the data folder's search, and the load for a movie an archive holds. They
// are joined before the kit shuts down, which also ends the search for movies.
struct Preparation {
    std::mutex lock;
    std::condition_variable changed;
    bool looking = false;        // kitPrepareMoviesFor has started the search
    bool moduleAsked = false;    // the load for an archive's movie has been started
    bool kitStarted = false;     // kitInitialize has opened the window: a load may begin
    bool finishing = false;      // the kit shuts down: a load it has not let begin is not begun
    std::vector<std::thread> threads;
};

// Never destroyed, like the module's load.
Preparation& preparation() {
    static Preparation* state = new Preparation;
    return *state;
}

// On a loader thread: waits until the kit has started; false when the kit shuts down before it
// started (a failed start), when no load is wanted.
bool waitForKitStart() {
    Preparation& p = preparation();
    std::unique_lock guard(p.lock);
    p.changed.wait(guard, [&p] { return p.kitStarted || p.finishing; });
    return p.kitStarted;
}

// On a loader thread: loads the module, then, when the game's movies need them, its container
// readers.
void loadModuleAndReaders(bool readers) {
    const KitMovieCodec* codec = loadedModule();
    if (codec && readers) codec->openContainerReaders();
}

// Whether the file starts as an MP4 file does, with its file type box.
bool startsAsMp4(const std::string& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    char head[8] = {};
    const bool mp4 = ::read(file, head, sizeof head) == static_cast<ssize_t>(sizeof head) && std::memcmp(head + 4, "ftyp", 4) == 0;
    ::close(file);
    return mp4;
}

}  // namespace

const KitMovieCodec* kitMovieCodec() {
    static std::once_flag reported;
    const KitMovieCodec* codec = loadedModule();
    if (!codec) {
        std::call_once(reported, [] {
            const std::string& message = moduleLoad().failure;
            std::fprintf(stderr, "%s\n", message.c_str());
            kitLogLine(message);
        });
    }
    return codec;
}

void kitPrepareMoviesFor(const std::string& dataFolder) {
    Preparation& p = preparation();
    std::lock_guard guard(p.lock);
    if (p.looking || moduleLoad().done) return;
    p.looking = true;
    // The folder's name as the game gave it is matched to the disk here, on the game's thread.
    std::optional<std::string> folder = kitResolvePath(dataFolder);
    if (!folder) return;
    p.threads.emplace_back([folder = std::move(*folder)] {
        bool movies = false, allMp4 = true;
        kitVisitFolderFiles(folder, kitIsMoviePath, [&](const std::string& path) {
            movies = true;
            allMp4 = startsAsMp4(path);
            return allMp4;
        });
        if (movies && waitForKitStart()) loadModuleAndReaders(!allMp4);
    });
}

bool kitLooksForMovies() {
    Preparation& p = preparation();
    std::lock_guard guard(p.lock);
    return p.looking && !p.moduleAsked && !moduleLoad().done;
}

void kitPrepareMovieModule() {
    Preparation& p = preparation();
    std::lock_guard guard(p.lock);
    if (!p.looking || p.moduleAsked || moduleLoad().done) return;
    p.moduleAsked = true;
    p.threads.emplace_back([] {
        if (waitForKitStart()) loadModuleAndReaders(true);
    });
}

void kitMovieModuleMayLoad() {
    Preparation& p = preparation();
    {
        std::lock_guard guard(p.lock);
        p.kitStarted = true;
    }
    p.changed.notify_all();
}

void kitFinishMoviePreparation() {
    Preparation& p = preparation();
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(p.lock);
        threads.swap(p.threads);
        p.finishing = true;
    }
    p.changed.notify_all();
    for (std::thread& thread : threads) thread.join();
    std::lock_guard guard(p.lock);
    p.looking = p.moduleAsked = p.kitStarted = p.finishing = false;
}
