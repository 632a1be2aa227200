#pragma once

// Where the change events of the widgets that build their own accessibility trees (the island,
// the history table) go: to the assistive technologies through Qt, or to a sink a test sets.

class QAccessibleEvent;

namespace tw::accessibleevents {

// Whether anyone listens: an assistive technology (QAccessible::isActive()) or a sink. A widget
// asks before it builds an event, so that nothing is made while nobody listens.
bool listening();
// Sends the event to the sink, or else to QAccessible::updateAccessibility (which drops it while
// no assistive technology runs).
void post(QAccessibleEvent* event);

// For recording the events in tests; null restores the default.
using Sink = void (*)(QAccessibleEvent* event);
void setSink(Sink sink);

}  // namespace tw::accessibleevents
