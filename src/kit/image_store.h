#pragma once
// The kit's image records, shared by its drawing modules (not for game code).
//
// Every image handle holds a rectangle of a pixel block. A loaded image, a screen or a soft
// image copy owns its block; a derived image shares its parent's block, so an in-place
// reload (which replaces the block's contents, never the block) shows in every cell.

#include <memory>
#include <optional>
#include <string_view>

#include "kit/handle_table.h"
#include "kit/surface.h"

struct KitImage {
    std::shared_ptr<KitSurface> pixels;
    int x = 0, y = 0, width = 0, height = 0;
    bool isScreen = false;
    bool screenHasAlpha = false;
    bool derived = false;
    int movieOwner = 0;   // the movie image whose frames these pixels show; 0 none
};

// A rectangle of pixels ready to draw: always inside the surface, never empty.
struct KitImageView {
    const KitSurface* surface = nullptr;
    int x = 0, y = 0, width = 0, height = 0;

    const std::uint32_t* row(int r) const { return surface->row(y + r) + x; }
};

HandleTable<KitImage>& kitImageTable();
KitImage* kitFindImage(int handle);
// The image's rectangle, or nothing for an unknown handle or a rectangle that no longer lies
// within its (reloaded) parent.
std::optional<KitImageView> kitImageView(int handle);
int kitAddImage(KitSurface pixels, bool isScreen = false, bool screenHasAlpha = false);

HandleTable<KitSurface>& kitSoftImageTable();

// Movie images (movie.cpp): a movie file opened as an image; its table entry goes with the
// image.
int kitLoadMovieImage(std::string_view path);
void kitForgetMovie(int image);
void kitForgetAllMovies();
// Waits for the threads still counting the frames of movies loaded (the kit's shutdown, a change
// of the file layer they read through).
void kitFinishMovieCounts();
// For tests: counts begun from now on wait before they start, as a count that has not had a
// processor yet, until kitReleaseMovieCounts (or for ten seconds at the most, after which the
// release reports false).
void kitHoldMovieCounts();
bool kitReleaseMovieCounts();
