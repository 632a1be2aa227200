#pragma once

#include <QString>
#include <optional>

namespace tw {

// Whether the program starts when the user logs in.
class LoginItem {
public:
    enum class Status {
        notRegistered,     // nothing starts it at login
        enabled,           // it starts at login
        requiresApproval,  // registered, waiting for the user's approval (never on Linux)
    };

    virtual ~LoginItem() = default;

    virtual Status status() const = 0;
    // Whether the running program is an installed copy, the only kind that may start at login
    // (a copy in a build folder would be started from there long after it is gone).
    virtual bool runsFromInstalledCopy() const = 0;
    // Makes the running program start at login; the failure's description otherwise.
    virtual std::optional<QString> registerItem() = 0;
    // Stops it from starting at login; the failure's description otherwise.
    virtual std::optional<QString> unregisterItem() = 0;
};

}  // namespace tw
