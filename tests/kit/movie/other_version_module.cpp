// A movie module built for the table of the version before this program's, as a module left from
// an earlier install is: the kit must refuse it rather than call through a table of another shape.
#include "kit/movie/movie_codec.h"

extern "C" __attribute__((visibility("default"))) const KitMovieCodec* kitMovieCodecEntry() {
    static const KitMovieCodec codec{kKitMovieCodecVersion - 1};
    return &codec;
}
