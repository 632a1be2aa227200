/*
 * Keeps one backend per facility for the session and adds those choices, with the session's own
 * description, to the computer's description.
 */
#include "app/DesktopChoices.h"

namespace tw {

void DesktopChoices::choose(const QString& facility, const QString& backend) {
    // A facility already listed has its backend replaced in place, so the list keeps the order of
    // first choices.
    for (BackendChoice& c : choices_) {
        if (c.facility == facility) {
            c.backend = backend;
            return;
        }
    }
    choices_.append(BackendChoice{facility, backend});
}

SystemDescription DesktopDescriber::describe() const {
    SystemDescription description = system_.describe();
    description.desktop = choices_.session().describe();
    description.backends = choices_.choices();
    return description;
}

}  // namespace tw
