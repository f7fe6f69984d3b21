// Image handles: loading, in-place reloads, derived cells, blank images, screens and soft images.

#include <algorithm>
#include <string>

#include "kit/blend.h"
#include "kit/draw_target.h"
#include "kit/files.h"
#include "kit/graphics.h"
#include "kit/image_decode.h"
#include "kit/image_store.h"
#include "kit/movie/movie.h"
#include "kit/surface_pool.h"

namespace {

// Turns encoded files, memory blocks and blank sizes into integer handles, and looks those handles
// up for callers. Loads run through decodeForLoad, which applies the alpha image or colour key and
// then mirrors; kitAddImage stores the result, or replacePixels overwrites an existing block. An
// image is a rectangle on a shared pixel block, so a derived cell shows its parent's pixels
// without copying them. Soft images live in a separate table and own their surfaces directly. The
// load options are shared state read at load time, so they must be set before the load they are
// meant for.
struct LoadOptions {
    bool colorKey = false;
    std::uint32_t keyColor = 0;   // 0x00RRGGBB
    bool separateAlpha = false;
};

LoadOptions& loadOptions() {
    static LoadOptions options;
    return options;
}

// Clears the alpha of matching pixels and keeps their colour: with key 0x0000FF00, 0xFF00FF00
// becomes 0x0000FF00. An image that brought its own alpha is left as it is.
void applyColorKey(KitDecodedImage& image) {
    const LoadOptions& o = loadOptions();
    if (!o.colorKey || image.hasAlpha) return;
    for (std::uint32_t& p : image.pixels.pixels)
        if ((p & 0x00FFFFFFu) == o.keyColor) p &= 0x00FFFFFFu;
}

// The grey level of the alpha image becomes the alpha of every pixel both images share.
bool applyAlphaImage(KitSurface& pixels, std::span<const std::uint8_t> alphaFile) {
    auto alpha = kitDecodeImage(alphaFile);
    if (!alpha) return false;
    // The two images may differ in size; pixels outside the common area keep the alpha they were
    // decoded with.
    const int w = std::min(pixels.width, alpha->pixels.width);
    const int h = std::min(pixels.height, alpha->pixels.height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Only the top byte changes: 0xFF336699 with grey 0x80 becomes 0x80336699.
            pixels.at(x, y) = (pixels.at(x, y) & 0x00FFFFFFu) | (kitGreyLevel(alpha->pixels.at(x, y)) << 24);
        }
    return true;
}

void mirrorRows(KitSurface& s) {
    for (int y = 0; y < s.height; ++y) std::reverse(s.row(y), s.row(y) + s.width);
}

std::optional<KitSurface> decodeForLoad(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> alphaFile,
                                        int reverse) {
    auto decoded = kitDecodeImage(bytes);
    if (!decoded) return std::nullopt;
    // A non-empty alpha file takes the place of the colour key; the two are not combined.
    if (!alphaFile.empty()) {
        applyAlphaImage(decoded->pixels, alphaFile);
    } else {
        applyColorKey(*decoded);
    }
    // Mirroring comes last, because the alpha image is matched to the pixels in their unmirrored
    // order. Colour and alpha then flip together.
    if (reverse) mirrorRows(decoded->pixels);
    return std::move(decoded->pixels);
}

// "Chara.png" -> "Chara_a.png": the separate alpha file a game may ship beside an image.
std::string alphaFileName(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    std::string name(path);
    // A dot before the last slash belongs to a directory, not to an extension: "a.b/Chara" becomes
    // "a.b/Chara_a".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return name + "_a";
    return name.insert(dot, "_a");
}

std::optional<KitSurface> decodeFile(std::string_view path, int reverse) {
    const auto bytes = kitReadWholeFile(path);
    if (!bytes) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> alpha;
    // A missing alpha file is no error: it yields an empty span, and decodeForLoad falls back to
    // the colour key.
    if (loadOptions().separateAlpha) alpha = kitReadWholeFile(alphaFileName(path));
    return decodeForLoad(*bytes, alpha ? std::span<const std::uint8_t>(*alpha) : std::span<const std::uint8_t>(),
                         reverse);
}

std::span<const std::uint8_t> byteSpan(const void* data, std::size_t size) {
    // Null gives an empty span whatever the size says, which for alpha data means that there is
    // none.
    if (!data) return {};
    return {static_cast<const std::uint8_t*>(data), size};
}

// Replaces the contents of the image's block, so that every image sharing it follows.
int replacePixels(int image, std::optional<KitSurface> pixels) {
    KitImage* target = kitFindImage(image);
    // A cell is a window on its parent's pixels; only the parent can be reloaded.
    if (!target || target->derived || !pixels) return -1;
    *target->pixels = std::move(*pixels);
    // Only this handle's size follows the new pixels; cells keep their old rectangle. After a
    // reload to 100 pixels wide, a cell at x 64 with width 64 would end at 128, so kitImageView
    // refuses it.
    target->width = target->pixels->width;
    target->height = target->pixels->height;
    return 0;
}

bool validSize(int width, int height) {
    // The signs are tested first, since a negative int cast to 64 unsigned bits would turn into a
    // huge size.
    return width > 0 && height > 0 && kitImageSizeAllowed(static_cast<std::uint64_t>(width),
                                                           static_cast<std::uint64_t>(height));
}

}  // namespace

HandleTable<KitImage>& kitImageTable() {
    static HandleTable<KitImage> table;
    return table;
}

HandleTable<KitSurface>& kitSoftImageTable() {
    static HandleTable<KitSurface> table;
    return table;
}

KitImage* kitFindImage(int handle) { return kitImageTable().get(handle); }

std::optional<KitImageView> kitImageView(int handle) {
    const KitImage* image = kitFindImage(handle);
    // A movie's pixels are brought to the frame due now whenever they are about to be used.
    if (image && image->movieOwner != 0) {
        kitUpdateMovieFrame(image->movieOwner);
        // Looked up again, so that no pointer from before the movie update is used after it.
        image = kitFindImage(handle);
    }
    if (!image || !image->pixels) return std::nullopt;
    const KitSurface& s = *image->pixels;
    // A cell can outgrow its block when the parent is reloaded smaller, so the bounds are checked
    // at each use and not just when the cell is made.
    if (image->width <= 0 || image->height <= 0 || image->x < 0 || image->y < 0 ||
        image->x + image->width > s.width || image->y + image->height > s.height)
        return std::nullopt;
    return KitImageView{&s, image->x, image->y, image->width, image->height};
}

int kitAddImage(KitSurface pixels, bool isScreen, bool screenHasAlpha) {
    KitImage image;
    // The size has to be read before the surface is moved from below.
    image.width = pixels.width;
    image.height = pixels.height;
    image.pixels = std::make_shared<KitSurface>(std::move(pixels));
    image.isScreen = isScreen;
    image.screenHasAlpha = screenHasAlpha;
    return kitImageTable().add(std::move(image));
}

int kitLoadImage(std::string_view path, int /*notUse3D*/) {
    // Movie paths branch off before the file is read and decoded as a still image.
    if (kitIsMoviePath(path)) return kitLoadMovieImage(path);
    auto pixels = decodeFile(path, 0);
    return pixels ? kitAddImage(std::move(*pixels)) : -1;
}

int kitCreateImageFromMemory(const void* data, std::size_t size, const void* alphaData, std::size_t alphaSize,
                             int /*textureFlag*/, int reverse) {
    auto pixels = decodeForLoad(byteSpan(data, size), byteSpan(alphaData, alphaSize), reverse);
    return pixels ? kitAddImage(std::move(*pixels)) : -1;
}

int kitReloadImageFile(std::string_view path, int image, int reverse) {
    // Tested before decoding, so a dead handle costs no file read; on any failure the old pixels
    // stay.
    if (!kitFindImage(image)) return -1;
    return replacePixels(image, decodeFile(path, reverse));
}

int kitReloadImageFromMemory(const void* data, std::size_t size, int image, const void* alphaData,
                             std::size_t alphaSize, int /*textureFlag*/, int reverse) {
    if (!kitFindImage(image)) return -1;
    return replacePixels(image, decodeForLoad(byteSpan(data, size), byteSpan(alphaData, alphaSize), reverse));
}

int kitLoadBlendImage(std::string_view path) { return kitLoadImage(path); }

int kitDeriveImage(int x, int y, int width, int height, int source) {
    const KitImage* parent = kitFindImage(source);
    if (!parent || width <= 0 || height <= 0 || x < 0 || y < 0) return -1;
    // Summed in 64 bits, because x + width could overflow an int and slip past the test.
    if (static_cast<long long>(x) + width > parent->width || static_cast<long long>(y) + height > parent->height)
        return -1;
    KitImage cell;
    cell.pixels = parent->pixels;
    // Offsets are stored relative to the block, not the parent: x 8 in a cell that starts at 32
    // gives 40. Cells of cells therefore need no chain of lookups.
    cell.x = parent->x + x;
    cell.y = parent->y + y;
    cell.width = width;
    cell.height = height;
    cell.derived = true;
    // Inherited so that using the cell also brings the movie's frame up to date.
    cell.movieOwner = parent->movieOwner;
    return kitImageTable().add(std::move(cell));
}

// A block of a deleted image of the same size is filled and reused before a new one is made.
static KitSurface freshSurface(int width, int height, std::uint32_t fill) {
    if (auto kept = kitTakeRecycledSurface(width, height, fill)) return std::move(*kept);
    return KitSurface(width, height, fill);
}

int kitMakeImage(int width, int height, int /*notUse3D*/) {
    if (!validSize(width, height)) return -1;
    return kitAddImage(freshSurface(width, height, 0));
}

int kitMakeScreenImage(int width, int height, int useAlpha) {
    if (!validSize(width, height)) return -1;
    // Without alpha the screen starts opaque black, with alpha fully transparent.
    return kitAddImage(freshSurface(width, height, useAlpha ? 0u : 0xFF000000u), true, useAlpha != 0);
}

int kitDeleteImage(int image, int /*logOut*/) {
    KitImage* found = kitFindImage(image);
    if (!found) return -1;
    // A movie's frames and a derived image's parent block are not this image's to give away.
    if (!found->derived && found->movieOwner == 0) kitRecycleSurface(found->pixels);
    // The block is handed to the pool before this, as found must not be used once its entry is
    // removed.
    if (!kitImageTable().remove(image)) return -1;
    kitForgetMovie(image);
    kitForgetDrawTarget(image);
    return 0;
}

int kitDeleteAllImages(int /*logOut*/) {
    // The same ownership rule as in kitDeleteImage, applied before clear drops the entries.
    kitImageTable().forEach([](int, KitImage& image) {
        if (!image.derived && image.movieOwner == 0) kitRecycleSurface(image.pixels);
    });
    kitImageTable().clear();
    kitForgetAllMovies();
    kitForgetDrawTarget(0);
    return 0;
}

// Screens and derived cells count as well; soft images do not.
int kitCountImages() { return kitImageTable().count(); }

int kitGetImageSize(int image, int* width, int* height) {
    const KitImage* found = kitFindImage(image);
    if (!found) return -1;
    if (width) *width = found->width;
    if (height) *height = found->height;
    return 0;
}

// Returns the whole block, not just the image's part: pixel (0, 0) of a cell at (40, 16) is at
// (40, 16) in the surface. Writes show in every image sharing the block. The caller gets no
// ownership.
KitSurface* kitImagePixels(int image, int* x, int* y, int* w, int* h) {
    KitImage* found = kitFindImage(image);
    if (found && found->movieOwner != 0) {
        kitUpdateMovieFrame(found->movieOwner);
        found = kitFindImage(image);
    }
    if (!found) return nullptr;
    if (x) *x = found->x;
    if (y) *y = found->y;
    if (w) *w = found->width;
    if (h) *h = found->height;
    return found->pixels.get();
}

int kitUseColorKey(int use) {
    loadOptions().colorKey = use != 0;
    return 0;
}

int kitSetColorKey(int red, int green, int blue) {
    // The top byte is dropped because applyColorKey compares only the 24 colour bits.
    loadOptions().keyColor = kitMakeColor(red, green, blue) & 0x00FFFFFFu;
    return 0;
}

// Affects loads by path only; loads from memory receive their alpha data as an argument.
int kitSetLoadSeparateAlpha(int use) {
    loadOptions().separateAlpha = use != 0;
    return 0;
}

int kitMakeSoftImage(int width, int height) {
    if (!validSize(width, height)) return -1;
    // Starts opaque black, unlike kitMakeImage, whose pixels start transparent.
    return kitSoftImageTable().add(KitSurface(width, height, 0xFF000000u));
}

int kitReleaseSoftImage(int soft) { return kitSoftImageTable().remove(soft) ? 0 : -1; }

int kitDeleteAllSoftImages() {
    kitSoftImageTable().clear();
    return 0;
}

int kitGetSoftImageSize(int soft, int* width, int* height) {
    const KitSurface* s = kitSoftImageTable().get(soft);
    if (!s) return -1;
    if (width) *width = s->width;
    if (height) *height = s->height;
    return 0;
}

int kitCreateImageFromSoftImage(int soft) {
    const KitSurface* s = kitSoftImageTable().get(soft);
    // The surface is copied, so the new image and the soft image change independently afterwards.
    return s ? kitAddImage(*s) : -1;
}
