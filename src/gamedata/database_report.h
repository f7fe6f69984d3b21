#pragma once
// How the database operations report misuse by scripts: through the central error report,
// with the location of the running event.

#include <string>

// Lines: message | location | empty.
void reportDatabaseError(std::string message);
// Lines: message | detail | location.
void reportDatabaseError(std::string message, std::string detail);
