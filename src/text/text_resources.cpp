/*
 * Releases and rebuilds shared drawing resources in a fixed order.
 */
#include "text/text_resources.h"

#include "kit/graphics.h"
#include "system/run_state.h"
#include "system/transitions.h"

void releaseGameGraphics() {
    // The current draw target may be among the images deleted below.
    kitSetDrawTarget(kKitBackBuffer);
    releaseCellImages();
    kitDeleteAllImages(0);
    makeScreenGraphs(liveRunState());
}

void reloadFontsAndIcons() {
    selectDefaultFonts();
    fontCache().reset();
    loadIconList();
}
