/*
 * Keeps the first untaken error and hands every raised one to the installed handler, with one
 * mutex over both.
 */
#include "base/fatal_error.h"

#include <mutex>

#include "kit/kit_core.h"

namespace {

std::mutex guard;
FatalErrorHandler installedHandler;
std::optional<FatalError> pending;

}  // namespace

void setFatalErrorHandler(FatalErrorHandler handler) {
    std::lock_guard lock(guard);
    installedHandler = std::move(handler);
}

void raiseFatalError(const FatalError& error, bool alreadyShown) {
    if (!alreadyShown) kitShowMessageBox(error.title, error.message, KitMessageBox::Ok);
    FatalErrorHandler handler;
    {
        std::lock_guard lock(guard);
        if (!pending) pending = error;
        handler = installedHandler;
    }
    // Called after the lock is released, so the handler may itself take the pending error without
    // a deadlock.
    if (handler) handler(error);
}

std::optional<FatalError> takePendingFatalError() {
    std::lock_guard lock(guard);
    auto taken = std::move(pending);
    // A moved-from optional still counts as set, so it is emptied explicitly.
    pending.reset();
    return taken;
}
