// Finds and opens kit-movie.so on first use (the search order is in movie_codec.h).

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "kit/kit_core.h"
#include "kit/movie_codec.h"

namespace {

// The first call to kitMovieCodec walks a list of candidate paths, opens each in turn and keeps
// the first module whose entry function reports the expected version. The result, a null one
// included, is cached for the whole process, so a failed search is reported once and not repeated.
constexpr const char* kModuleName = "kit-movie.so";

// The running executable's folder with a trailing "/"; empty when it cannot be read.
std::string executableFolder() {
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink adds no terminator and cuts a long path silently, so a length that fills the buffer
    // counts as unreadable.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(length));
    // For "/opt/game/bin/player" this gives "/opt/game/bin/"; without a slash, npos + 1 wraps to 0
    // and the result is empty.
    return path.substr(0, path.rfind('/') + 1);
}

std::vector<std::string> moduleCandidates() {
    // A non-empty variable replaces the whole list, so nothing else is tried if that module fails.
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

// The module stays loaded for the life of the process: movies opened later use it again.
const KitMovieCodec* loadModule() {
    std::string failures;
    for (const std::string& path : moduleCandidates()) {
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            // Only a file that exists gets its loader error reported; absent candidates appear
            // just in the list of places tried.
            if (::access(path.c_str(), F_OK) == 0) failures += "\n  " + std::string(::dlerror());
            continue;
        }
        auto entry = reinterpret_cast<KitMovieCodecEntry>(::dlsym(module, "kitMovieCodecEntry"));
        const KitMovieCodec* codec = entry ? entry() : nullptr;
        // The codec is returned with its module still open, since closing it could unmap what the
        // pointer refers to.
        if (codec && codec->version == kKitMovieCodecVersion) return codec;
        failures += "\n  " + path + ": not a movie module of this program's version";
        ::dlclose(module);
    }
    std::string tried;
    for (const std::string& path : moduleCandidates()) tried += "\n  " + path;
    const std::string message = "movies cannot play: the movie module " + std::string(kModuleName) +
                                " was not found or did not load. Looked for:" + tried + failures;
    std::fprintf(stderr, "%s\n", message.c_str());
    kitLogLine(message);
    return nullptr;
}

}  // namespace

const KitMovieCodec* kitMovieCodec() {
    static std::once_flag once;
    static const KitMovieCodec* codec = nullptr;
    // Threads calling at once wait here until the one search ends, then read the same pointer.
    std::call_once(once, [] { codec = loadModule(); });
    return codec;
}
