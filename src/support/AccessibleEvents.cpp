/*
 * Events go to the installed sink if there is one, else to Qt; a sink makes listening true even
 * while Qt's accessibility is inactive.
 */
#include "support/AccessibleEvents.h"

#include <QAccessible>

namespace tw::accessibleevents {

namespace {

Sink sink = nullptr;

}  // namespace

bool listening() {
    return sink || QAccessible::isActive();
}

void post(QAccessibleEvent* event) {
    if (sink)
        sink(event);
    else
        QAccessible::updateAccessibility(event);
}

void setSink(Sink s) {
    sink = s;
}

}  // namespace tw::accessibleevents
