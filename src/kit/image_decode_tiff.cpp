// TIFF through libtiff, read from memory through client procedures.

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kit/image_decode.h"

namespace {

// The bytes are borrowed, not copied. libtiff gets this object's address as its handle, so both it
// and the bytes must outlive the open TIFF.
struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    toff_t pos = 0;
};

tsize_t readProc(thandle_t h, tdata_t out, tsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    // Testing the position first keeps the subtraction below from wrapping, since a seek may have
    // gone past the end. With 10 bytes and pos 8, a request for 4 copies 2 and returns 2.
    if (size <= 0 || f->pos >= f->bytes.size()) return 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), f->bytes.size() - f->pos);
    std::memcpy(out, f->bytes.data() + f->pos, n);
    f->pos += n;
    return static_cast<tsize_t>(n);
}

tsize_t writeProc(thandle_t, tdata_t, tsize_t) { return 0; }

toff_t seekProc(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    const toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
    // toff_t is unsigned, so a backward offset arrives as a huge value and the sum wraps round to
    // the right place.
    f->pos = base + offset;
    return f->pos;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
int mapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapProc(thandle_t, tdata_t, toff_t) {}

void silence() {
    // The handlers are global to libtiff; the static initialiser clears them once, on the first
    // decode.
    static const bool done = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)done;
}

// libtiff's RGBA reader premultiplies colour by alpha; the kit keeps straight alpha.
std::uint32_t straighten(std::uint32_t abgr) {
    const std::uint32_t a = TIFFGetA(abgr);
    std::uint32_t r = TIFFGetR(abgr), g = TIFFGetG(abgr), b = TIFFGetB(abgr);
    // Alpha 0 would divide by zero and alpha 255 needs no change. Adding a / 2 rounds to nearest:
    // red 64 at alpha 128 gives (16320 + 64) / 128 = 128. The cap catches a colour larger than its
    // alpha.
    if (a != 0 && a != 255) {
        r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
        g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
        b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
    }
    // libtiff packs red in the lowest byte; here red moves to bits 16-23 and blue to the lowest.
    return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace

std::optional<KitDecodedImage> kitDecodeTiff(std::span<const std::uint8_t> bytes) {
    silence();
    MemoryFile file{bytes};
    TIFF* tif = TIFFClientOpen("memory", "rm", &file, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                               unmapProc);
    if (!tif) return std::nullopt;
    // TIFFGetField leaves its output untouched when a tag is absent, so a missing dimension stays
    // 0.
    std::uint32_t width = 0, height = 0;
    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    char message[1024];
    // The size tests come before the raster is allocated, because width and height are whatever
    // the file claims.
    if (!kitImageSizeAllowed(width, height) || !kitPixelsBackedBy(width, height, bytes.size()) ||
        !TIFFRGBAImageOK(tif, message)) {
        TIFFClose(tif);
        return std::nullopt;
    }
    std::vector<std::uint32_t> raster(std::size_t{width} * height);
    // The last argument, 0, tells libtiff to carry on past read errors instead of stopping at the
    // first.
    const int ok = TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tif);
    if (!ok) return std::nullopt;
    KitDecodedImage image;
    image.hasAlpha = extraCount > 0;
    image.pixels = KitSurface::forOverwrite(static_cast<int>(width), static_cast<int>(height));
    std::transform(raster.begin(), raster.end(), image.pixels.pixels.begin(), straighten);
    return image;
}
