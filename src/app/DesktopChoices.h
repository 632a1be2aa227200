#pragma once

// The backends the program chose for the desktop session it runs in, one per facility, and the
// system description the diagnostics report shows with them.

#include <QList>

#include "platform/SystemDescription.h"
#include "platform/linux/DesktopSession.h"

namespace tw {

class DesktopChoices {
public:
    explicit DesktopChoices(DesktopSession session) : session_(std::move(session)) {}

    const DesktopSession& session() const { return session_; }
    // Records (or replaces) the backend that serves `facility`.
    void choose(const QString& facility, const QString& backend);
    const QList<BackendChoice>& choices() const { return choices_; }

private:
    DesktopSession session_;
    QList<BackendChoice> choices_;
};

// The computer's description with the session and the chosen backends added.
class DesktopDescriber final : public SystemDescriber {
public:
    DesktopDescriber(const SystemDescriber& system, const DesktopChoices& choices)
        : system_(system), choices_(choices) {}
    SystemDescription describe() const override;

private:
    const SystemDescriber& system_;
    const DesktopChoices& choices_;
};

}  // namespace tw
