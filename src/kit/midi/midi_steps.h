#pragma once
// The steps of MIDI loading (kit-internal): before each step of the loader's work (a folder's
// search, the synthesizer, a song's instruments), as a loader thread ends once its work is done,
// before each read of a soundfont the synthesizer makes (its tables and its samples), on
// whichever thread reads, and before a reservation of the instruments' huge-page region is
// mapped. Each tells the hook, which only the tests set.

#include "kit/step_hook.h"

enum class KitMidiStep { loaderWork, loaderEnd, soundfontRead, instrumentRegion };

inline KitStepHook<KitMidiStep> kitMidiSteps;
