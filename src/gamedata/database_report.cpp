#include "gamedata/database_report.h"

#include "shell/error_report.h"

namespace {

// The location of the running event. The error report has no location text of its own yet;
// every database report goes through here so it gains one in a single place.
std::string runLocation() {
    return {};
}

}  // namespace

void reportDatabaseError(std::string message) {
    reportError(std::move(message), runLocation(), "");
}

void reportDatabaseError(std::string message, std::string detail) {
    reportError(std::move(message), std::move(detail), runLocation());
}
