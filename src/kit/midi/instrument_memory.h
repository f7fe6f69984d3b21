#pragma once
// Memory for the samples of the instruments a song loads, and for the soundfont's tables.
//
// The synthesizer allocates each sample's buffer with malloc and copies the sample into it: a
// typical song's instruments are some 25 MB of fresh memory, and every 4 KB page of it is a
// fault the first time it is written (on a virtual machine a fault in the hypervisor as well),
// which is most of the time a song start takes. In 2 MB transparent huge pages the same bytes
// cost one fault per 2 MB.
//
// So the MIDI loader owns the memory its thread allocates from: a region it maps itself, in
// 2 MB-aligned reservations marked for huge pages, from which it hands out space in order (a
// bump) as the allocator asks for room. The allocator (jemalloc, chosen where the program is
// linked) takes the loader thread's blocks from an arena of their own that draws on that
// region and nothing else, so the synthesizer's buffers land in it without the synthesizer
// knowing, and no other thread's blocks do. Nothing of the process's allocator changes: the
// other threads' arenas and settings are untouched. Where the program's allocator has no such
// arenas (the sanitizer builds' own), the loader's blocks come from malloc as any others do,
// page by page.
//
// The region's pages go back to the system when the blocks on them are freed (the allocator
// hands them back through the region after its decay time), and at once when the soundfont is
// let go (kitReleaseInstrumentMemory). Its address space stays reserved for the next load.

#include <cstddef>
#include <functional>
#include <thread>

// Starts a loader thread, at a priority below the game's, whose blocks come from the
// instrument region, and runs load on it (making the synthesizer with the soundfont's tables,
// reading a song's instruments). Throws std::system_error when no thread can be started.
std::thread kitStartInstrumentLoader(std::function<void()> load);

// Gives the free pages of the instrument region back to the system now; called once the
// synthesizer and its soundfont are deleted.
void kitReleaseInstrumentMemory();

// Whether the blocks of a loader thread come from the instrument region (not in the sanitizer
// builds), and whether address lies in it (for tests).
bool kitInstrumentRegionInUse();
bool kitInInstrumentRegion(const void* address);

