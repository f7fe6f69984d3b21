/*
 * Both overloads add describeRunLocation() to the caller's text; the shorter one leaves
 * reportError's last line empty.
 */
#include "gamedata/database_report.h"

#include "base/error_report.h"

void reportDatabaseError(std::string message) {
    reportError(std::move(message), describeRunLocation(), "");
}

void reportDatabaseError(std::string message, std::string detail) {
    reportError(std::move(message), std::move(detail), describeRunLocation());
}
