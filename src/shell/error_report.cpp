/*
 * Prints three-line error reports to stderr while a shared flag is on; it starts off, so reports
 * made before setErrorReportsActive(true) are dropped.
 */
#include "shell/error_report.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<bool> reportsActive{false};

}  // namespace

void setErrorReportsActive(bool active) {
    reportsActive = active;
}

bool errorReportsActive() {
    return reportsActive;
}

void reportError(std::string line1, std::string line2, std::string line3) {
    if (!reportsActive) return;
    std::fprintf(stderr, "%s\n%s\n%s\n", line1.c_str(), line2.c_str(), line3.c_str());
    std::fflush(stderr);
}
