#include "kit/movie/module/format_library.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <mutex>

namespace {

// The library of the version the module was built against, as the dynamic loader names it.
constexpr const char* kLibraryName = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

template <typename Function>
bool find(void* library, const char* name, Function& into) {
    into = reinterpret_cast<Function>(::dlsym(library, name));
    return into != nullptr;
}

// Every reader's probe runs once over an empty buffer: a process's first probe reads in the code
// of all of them, 2.3 ms of a first movie's load on the game's thread against 0.3 for a later one.
void readInProbes(const KitFormatLibrary& av) {
    constexpr int kProbed = 2048;
    std::uint8_t empty[kProbed + AVPROBE_PADDING_SIZE] = {};
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = empty;
    probe.buf_size = kProbed;
    int score = 0;
    av.probeInputFormat(&probe, 1, &score);
}

const KitFormatLibrary* openLibrary() {
    // Kept for the life of the process, as the module is.
    void* library = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    static KitFormatLibrary av{};
    const bool found = library && find(library, "avformat_alloc_context", av.allocContext) &&
                       find(library, "avformat_free_context", av.freeContext) &&
                       find(library, "avformat_open_input", av.openInput) &&
                       find(library, "avformat_close_input", av.closeInput) &&
                       find(library, "avformat_find_stream_info", av.findStreamInfo) &&
                       find(library, "av_find_best_stream", av.findBestStream) &&
                       find(library, "av_read_frame", av.readFrame) && find(library, "av_seek_frame", av.seekFrame) &&
                       find(library, "av_probe_input_buffer2", av.probeInputBuffer) &&
                       find(library, "av_probe_input_format3", av.probeInputFormat) &&
                       find(library, "avio_alloc_context", av.allocIo) && find(library, "avio_context_free", av.freeIo);
    if (!found) {
        std::fprintf(stderr, "movies other than plain MP4 cannot play: %s\n",
                     library ? "the container library lacks a function the movie module uses" : ::dlerror());
        return nullptr;
    }
    readInProbes(av);
    return &av;
}

}  // namespace

const KitFormatLibrary* kitFormatLibrary() {
    static std::once_flag once;
    static const KitFormatLibrary* library = nullptr;
    std::call_once(once, [] { library = openLibrary(); });
    return library;
}
