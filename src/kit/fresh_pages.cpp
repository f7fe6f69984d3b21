/*
 * Defines the one hook object that the kit's own page fills report to.
 */
#include "kit/fresh_pages.h"

KitStepHook<KitFreshPagesStep> kitFreshPagesSteps;
