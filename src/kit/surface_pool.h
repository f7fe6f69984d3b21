#pragma once
// Pixel blocks of deleted images kept for the next image of the same size (the kit's own, not
// for game code).
//
// The screen-size images a restart or a load deletes and makes again would otherwise each get
// fresh pages from the system, and touching a fresh 1.2 MB block costs more than filling a
// block already in memory. A block is kept only when nothing else shares it; a taken block is
// filled with the requested colour, so a made image never shows what the block held before.

#include <cstdint>
#include <memory>
#include <optional>

#include "kit/surface.h"

// Keeps the block of a deleted image if no other image shares it; past a small bound the
// smallest kept blocks are dropped.
void kitRecycleSurface(std::shared_ptr<KitSurface>& pixels);
// A kept block of exactly width x height filled with fill, or nothing.
std::optional<KitSurface> kitTakeRecycledSurface(int width, int height, std::uint32_t fill);
// Drops every kept block (releasing the kit's graphics).
void kitDropRecycledSurfaces();
