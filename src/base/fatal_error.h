#pragma once
// Errors that end the program. Library code never exits itself: it raises the error, which
// tells the player (a message box, or stderr when there is no display) and hands the error to
// the handler the program installed, which ends the program with the error's exit code. Code
// that raised one stops what it was doing and returns failure.

#include <functional>
#include <optional>
#include <string>

struct FatalError {
    std::string title;
    std::string message;
    int exitCode = 1;
};

using FatalErrorHandler = std::function<void(const FatalError&)>;

// The program's handler; nullptr leaves raised errors pending only.
void setFatalErrorHandler(FatalErrorHandler handler);
// Shows the message box unless the on-screen error report already showed the message, keeps
// the error as pending and calls the handler.
void raiseFatalError(const FatalError& error, bool alreadyShown = false);
// The first error raised and not yet taken.
std::optional<FatalError> takePendingFatalError();
