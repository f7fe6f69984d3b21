/*
 * Holds the one shared run location, created on first use.
 */
#include "base/run_location.h"

RunLocation& runLocation() {
    static RunLocation location;
    return location;
}
