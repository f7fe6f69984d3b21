#pragma once
// The slow steps of the archive reader, which run with no lock of it held: after an archive's
// table is read (before it is added to the open archives), after a compressed file's stored bytes
// are read (before they are decoded) and before a memory image is read. Each tells the hook, which
// only the tests set.

#include "kit/step_hook.h"

enum class ArchiveSlowStep { table, entry, image };

inline KitStepHook<ArchiveSlowStep> archiveSlowSteps;
