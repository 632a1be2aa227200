#pragma once

// Where hiding other applications needs something of the desktop that the program cannot set up
// alone (on GNOME Wayland: Tarnwhistle's Shell extension, installed and enabled), whether it is
// there, and asking the desktop to turn it on.

namespace tw {

class HidingAccess {
public:
    enum class State {
        ready,         // hiding works
        disabled,      // installed and known to the desktop, but turned off
        needsLogin,    // installed after the session started: the desktop reads it at login
        notInstalled,  // not installed
        failed,        // the desktop could not load it
    };

    virtual ~HidingAccess() = default;
    virtual State state() const = 0;
    // Asks the desktop to turn it on; whether the desktop accepted.
    virtual bool enable() = 0;
};

}  // namespace tw
