#pragma once
// The kit's drawing: images, screens, the draw state and every draw call the game makes.
//
// Everything is drawn by the kit's own software compositor into straight-alpha ARGB8888
// surfaces, so windowed, full-screen and headless runs give the same pixels.
//
// Handles: images (screens and derived cells included), soft images and mask images each
// have their own table of positive handles, never reused while the program runs; -1 reports
// failure and an unknown or stale handle draws nothing and returns -1.
//
// Coordinates are back-buffer (or screen) pixels; a rectangle (x1, y1, x2, y2) covers
// x1 <= x < x2, y1 <= y < y2. A destination pixel is covered by a shape or a transformed
// image when its centre (x + 0.5, y + 0.5) lies inside it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/surface.h"

// The back buffer as a draw target.
constexpr int kKitBackBuffer = -2;

// Blend modes by the numbers the game passes (kitSetBlendMode). What each one computes is
// written beside the pixel rules in kit/blend.h.
enum KitBlendModeNumber : int {
    kKitBlendNone = 0,           // source over, the parameter ignored
    kKitBlendAlpha = 1,          // source over at parameter / 255
    kKitBlendAdd = 2,
    kKitBlendSubtract = 3,
    kKitBlendMultiply = 4,       // the parameter ignored
    kKitBlendInvertSource = 10,  // source colours inverted, then drawn over
    kKitBlendMultiplyAlpha = 11, // multiplication faded by alpha and parameter
};

// Filter modes (kitSetDrawFilterMode): 0 nearest; 1 bilinear; 2 (anisotropic on a graphics
// card) is bilinear here.
enum KitFilterModeNumber : int { kKitFilterNearest = 0, kKitFilterBilinear = 1, kKitFilterAnisotropic = 2 };

// ---- Images --------------------------------------------------------------------------------

// Loads a PNG, JPEG, TIFF or BMP file through the file layer. The second argument is accepted
// for the game's calls and changes nothing.
int kitLoadImage(std::string_view path, int notUse3D = 0);
// Decodes an image file held in memory. alphaData, when given, is a second image file whose
// grey level becomes the alpha channel. reverse mirrors the image left to right.
int kitCreateImageFromMemory(const void* data, std::size_t size, const void* alphaData = nullptr,
                             std::size_t alphaSize = 0, int textureFlag = 1, int reverse = 0);
// Replaces the pixels of an existing image in place: images derived from it keep showing
// their rectangle of the new pixels. 0 or -1 (the old pixels stay on failure).
int kitReloadImageFile(std::string_view path, int image, int reverse = 0);
int kitReloadImageFromMemory(const void* data, std::size_t size, int image, const void* alphaData = nullptr,
                             std::size_t alphaSize = 0, int textureFlag = 1, int reverse = 0);
// A rule image for kitDrawImageBlended; an ordinary image handle.
int kitLoadBlendImage(std::string_view path);
// A view of a rectangle of another image (no pixels copied): it follows in-place reloads and
// draws into the parent; it stays valid when the parent handle is deleted.
int kitDeriveImage(int x, int y, int width, int height, int source);
// A blank image, transparent black, that captures can be copied into.
int kitMakeImage(int width, int height, int notUse3D = 0);
// A screen: an image that can be a draw target. Without alpha it starts opaque black and
// stays opaque; with alpha it starts transparent.
int kitMakeScreenImage(int width, int height, int useAlpha = 0);
int kitDeleteImage(int image, int logOut = 0);
// Deletes every image and screen (soft and mask images are separate). The draw target falls
// back to the back buffer.
int kitDeleteAllImages(int logOut = 0);
int kitCountImages();
int kitGetImageSize(int image, int* width, int* height);

// Loading options for images decoded from now on.
// The colour key: pixels of images without an alpha channel whose colour equals the key
// become transparent. Off until a game asks for it; the key starts as black.
int kitUseColorKey(int use);
int kitSetColorKey(int red, int green, int blue);
// When on, loading "name.ext" also looks for "name_a.ext" and takes its grey level as alpha.
int kitSetLoadSeparateAlpha(int use);

// ---- Soft images (CPU-side pixels kept by the program) ----------------------------------------

int kitMakeSoftImage(int width, int height);
int kitReleaseSoftImage(int soft);
int kitDeleteAllSoftImages();
int kitGetSoftImageSize(int soft, int* width, int* height);
// A new image with a copy of the soft image's pixels.
int kitCreateImageFromSoftImage(int soft);

// ---- Draw state ----------------------------------------------------------------------------

// kKitBackBuffer or a screen handle. 0 or -1 (an image that is no screen is refused).
int kitSetDrawTarget(int target);
int kitGetDrawTarget();
// Mode by number (see KitBlendModeNumber) and its parameter 0..255 (clamped). An unknown
// mode leaves the state as it was and returns -1.
int kitSetBlendMode(int mode, int parameter);
int kitGetBlendMode(int* mode, int* parameter);
// Multiplies the colour of later draws per channel (each clamped to 0..255).
int kitSetDrawBrightness(int red, int green, int blue);
int kitGetDrawBrightness(int* red, int* green, int* blue);
int kitSetDrawFilterMode(int mode);
int kitGetDrawFilterMode();

// 0xFFRRGGBB; draw calls use only the red, green and blue.
std::uint32_t kitMakeColor(int red, int green, int blue);

// ---- Drawing images ------------------------------------------------------------------------
// transparent 1 honours the image's alpha; 0 draws every pixel as opaque (the colour under
// alpha 0 shows).

int kitDrawImage(int x, int y, int image, int transparent);
int kitDrawImagePart(int x, int y, int srcX, int srcY, int width, int height, int image, int transparent,
                     int reverseX = 0, int reverseY = 0);
// Into the box; reversed corners mirror the image.
int kitDrawImageStretched(int x1, int y1, int x2, int y2, int image, int transparent);
int kitDrawImageStretchedF(float x1, float y1, float x2, float y2, int image, int transparent);
// Centre of the image at (x, y), scaled, turned by angle radians (clockwise on screen).
int kitDrawImageRotated(int x, int y, double scale, double angle, int image, int transparent, int reverseX = 0,
                        int reverseY = 0);
// Image point (pivotX, pivotY) at (x, y), scaled separately in x and y, then turned.
int kitDrawImageRotatedAbout(int x, int y, int pivotX, int pivotY, double scaleX, double scaleY, double angle,
                             int image, int transparent, int reverseX = 0, int reverseY = 0);
int kitDrawImageRotatedAboutFast(int x, int y, int pivotX, int pivotY, float scaleX, float scaleY, float angle,
                                 int image, int transparent, int reverseX = 0, int reverseY = 0);
// Onto four corners: top-left, top-right, bottom-right, bottom-left (two triangles split
// along the top-left to bottom-right diagonal, each mapped affinely).
int kitDrawImageQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int image,
                     int transparent);
// Fills the box with copies of the image scaled by scale, the pattern moved right and down
// by (offsetX, offsetY) image pixels (a tile starts at (x1, y1) + offset x scale) and turned
// by angle radians about the box centre.
int kitDrawImageTiled(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale, double angle,
                      int image, int transparent);
// Draws the image through a rule image (same size, placed at the same point): where the
// rule's grey level lies well above the border the image shows, well below it the image is
// gone, and across borderRange levels it fades (see draw_transform.cpp for the ramp).
// border 0 shows the whole image, 255 none of it. A missing rule image draws nothing.
int kitDrawImageBlended(int x, int y, int image, int transparent, int ruleImage, int border, int borderRange);

// ---- Shapes, clearing, captures ------------------------------------------------------------

int kitDrawShapeRect(int x1, int y1, int x2, int y2, std::uint32_t color, int filled);
// thickness below 1 draws a one-pixel line.
int kitDrawShapeLine(int x1, int y1, int x2, int y2, std::uint32_t color, int thickness = 1);
int kitDrawShapeOval(int x, int y, int radiusX, int radiusY, std::uint32_t color, int filled, int thickness = 1);
int kitDrawShapeTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int filled);

// Clears the draw target: opaque black, or transparent for a screen with alpha.
int kitClearScreen();
int kitClearScreenRect(int x1, int y1, int x2, int y2);
// Copies a rectangle of the draw target into the image at its top-left corner.
int kitCaptureScreenToImage(int x1, int y1, int x2, int y2, int image, int useClientArea = 1);
int kitCaptureScreenToSoftImage(int x1, int y1, int x2, int y2, int soft, int destX = 0, int destY = 0);

// Writes a rectangle of the image as PNG (compression 0..9) through a temporary file.
int kitSaveImagePng(int image, int x1, int y1, int x2, int y2, std::string_view path, int compression);
// Writes a rectangle of the draw target as JPEG; quality 1..100; sample2x1 1 halves the
// colour resolution across only, 0 across and down.
int kitSaveScreenJpeg(int x1, int y1, int x2, int y2, std::string_view path, int quality = 80, int sample2x1 = 1);

// ---- Mask layer ----------------------------------------------------------------------------
// One screen-sized layer of 8-bit values: 0 lets drawing through, 255 blocks it, values in
// between fade it. While enabled it applies to every draw, in draw-target coordinates.

int kitCreateMaskLayer();
int kitDeleteMaskLayer();
// 0 fills every value with 0, any other value with 255.
int kitFillMaskLayer(int fill);
int kitEnableMaskLayer(int enable);
// A mask image: the grey level of an image file.
int kitLoadMaskImage(std::string_view path);
int kitDeleteMaskImage(int mask);
int kitDeleteAllMaskImages();
int kitGetMaskImageSize(int mask, int* width, int* height);
// Stamps the mask image onto the layer. transMode 0 skips its white (255) values, 1 its
// black (0) values, any other mode stamps every value.
int kitDrawMaskImage(int x, int y, int mask, int transMode);

// ---- Image filters -------------------------------------------------------------------------
// In place on an image's pixels (a derived image filters its rectangle of the parent).
//   1 gaussian blur: p1 kernel width in pixels (8, 16, 32), p2 strength (100 = one pixel)
//   5 hue/saturation/brightness: p1 hue mode (0 shift, 1 absolute), p2 hue in degrees,
//     p3 saturation and p4 brightness in percent (-100..; 0 unchanged)
//   6 invert colours
//   7 levels: p1 input min, p2 input max, p3 gamma x 100, p4 output min, p5 output max
int kitApplyImageFilter(int image, int kind, int p1 = 0, int p2 = 0, int p3 = 0, int p4 = 0, int p5 = 0);

// ---- For the kit's own drawing modules (text) ----------------------------------------------

// The draw state as the compositor uses it.
struct KitDrawState {
    int target = kKitBackBuffer;
    int blendMode = kKitBlendNone;
    int blendParam = 255;
    int brightness[3] = {255, 255, 255};   // red, green, blue
    int filterMode = kKitFilterNearest;
    bool maskEnabled = false;
};
const KitDrawState& kitDrawState();
// The draw target's pixels (the back buffer or a screen), or nullptr before kitInitialize.
KitSurface* kitDrawTargetSurface();
// Blends a straight-alpha surface (1:1) into the draw target at (x, y), honouring the blend
// mode, parameter, brightness and mask, clipped to the target. transparent as for images.
int kitBlendSurface(const KitSurface& surface, int x, int y, int transparent = 1);
// Blends one colour through a row of coverage values (0..255; nullptr means 255 each) into
// the draw target at (x, y): for glyphs and anti-aliased shapes.
int kitBlendCoverageSpan(int x, int y, const std::uint8_t* coverage, int count, std::uint32_t color);
// The pixels of an image handle (its whole parent for a derived image, with the rectangle
// in *x, *y, *w, *h), or nullptr. Text drawing renders string pictures into images with it.
KitSurface* kitImagePixels(int image, int* x = nullptr, int* y = nullptr, int* w = nullptr, int* h = nullptr);
// Releases every image, soft image and mask; called by kitShutdown.
void kitReleaseGraphics();
