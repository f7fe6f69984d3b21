#pragma once
// Follows what is written into the fresh pixel blocks (kit/pixel_memory.h) of at least a given
// size made while it lives, on any thread, to tell a block written once from one written twice (cleared as it is
// made, then written whole by its maker).
//
// As such a block is made (kitPixelBlockSteps), every 4-byte word of it is set to a mark and its
// whole pages are made read-only. A write that enters a page then faults, and the page is opened
// for writing: the two pages entered last stay open (one store may cross from one into the
// next), and the one before them is closed again. A page entered again after it was closed that
// holds no mark any more had been written whole before: it counts as rewritten. So a block whose
// maker writes it front to back counts no page (a copy that writes a row's first bytes last comes
// back to a page that still holds marks), and a block cleared as it is made and then written
// counts every page. The block is opened again as it is let go.
//
// One at a time; blocks of 2 MB or more (huge pages) are not to be followed.

#include <cstddef>

namespace support {

class PageRewrites {
public:
    explicit PageRewrites(std::size_t leastBytes);
    ~PageRewrites();
    PageRewrites(const PageRewrites&) = delete;
    PageRewrites& operator=(const PageRewrites&) = delete;

    int blocksMade() const;
    // The whole pages of the blocks made.
    int pagesFollowed() const;
    // Pages written whole and then written again.
    int pagesRewritten() const;
    // Pages never written while followed.
    int pagesUnwritten() const;
};

}  // namespace support
