#pragma once
// A virtual X server (Xvfb) of the test's own, for the windowed backend's tests. The server picks
// its display number itself: it takes the first number whose socket it can bind, which no other
// server can hold at the same time, and writes that number to a pipe only once it accepts
// clients. So two test programs started at once never meet on one display, and nothing waits a
// fixed time for the server to come up: the read ends with the number or with the server's end.

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace support {

class VirtualDisplay {
public:
    // Starts Xvfb with one screen of this size ("800x600x24") and waits until it is ready or has
    // ended. The server is ended when this object is, or when the thread that made it ends.
    explicit VirtualDisplay(const std::string& screen);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Whether the Xvfb program is installed.
    static bool available();
    // The display's name (":3"), or empty when the server did not start.
    const std::string& name() const { return name_; }
    // Settings that put a program started by the shell on this display, with SDL's X11 driver:
    // "DISPLAY=:3 SDL_VIDEODRIVER=x11 DBUS_SESSION_BUS_ADDRESS=...". The session bus address
    // names no bus, so a connection to it fails at once: without one, libdbus (which SDL's
    // start opens) forks a child to launch a bus for the display, and that child allocates
    // after the fork, which in the sanitizer build waits forever when another thread held the
    // allocator's lock at the fork.
    std::string environment() const;
    // Why the server did not start: what it wrote to its standard error, or the failure.
    std::string failure() const;

private:
    TempFolder folder_;   // the server's standard error
    pid_t pid_ = -1;
    std::string name_;
    std::string failure_;
};

}  // namespace support
