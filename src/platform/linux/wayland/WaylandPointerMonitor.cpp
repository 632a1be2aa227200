#include "platform/linux/wayland/WaylandPointerMonitor.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include "support/QtCoordinates.h"

namespace tw {

WaylandPointerMonitor::WaylandPointerMonitor(QObject* parent) : PointerMonitor(parent) {
    // The pointer's place is followed always (location() may be asked at any time); the filter
    // looks at four kinds of events of native windows and lets everything pass.
    if (qGuiApp) {
        qGuiApp->installEventFilter(this);
        hadFocus_ = QGuiApplication::focusWindow() != nullptr;
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
                &WaylandPointerMonitor::focusWindowChanged);
    }
}

WaylandPointerMonitor::~WaylandPointerMonitor() {
    if (qGuiApp) qGuiApp->removeEventFilter(this);
}

void WaylandPointerMonitor::watchedMaskChanged(unsigned) {}

bool WaylandPointerMonitor::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Enter && type != QEvent::Leave && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonPress)
        return false;
    // Each event reaches its native window once (and its widgets after): only those count.
    if (!qobject_cast<QWindow*>(watched)) return false;
    PointerEvent e;
    e.overApplication = true;
    switch (type) {
        case QEvent::Enter:
            location_ = pointFromQtGlobal(static_cast<QEnterEvent*>(event)->globalPosition());
            break;
        case QEvent::Leave:
            location_ = nowhere;
            e.overApplication = false;
            break;
        case QEvent::MouseMove:
            location_ = pointFromQtGlobal(static_cast<QMouseEvent*>(event)->globalPosition());
            break;
        default: {
            auto* me = static_cast<QMouseEvent*>(event);
            location_ = pointFromQtGlobal(me->globalPosition());
            if (me->button() == Qt::LeftButton) {
                e.type = PointerEvent::Type::leftDown;
            } else if (me->button() == Qt::RightButton) {
                e.type = PointerEvent::Type::rightDown;
            } else {
                return false;
            }
        }
    }
    e.location = location_;
    deliver(e);
    return false;
}

void WaylandPointerMonitor::focusWindowChanged(QWindow* window) {
    const bool hasFocus = window != nullptr;
    const bool lost = hadFocus_ && !hasFocus;
    hadFocus_ = hasFocus;
    if (!lost) return;
    // Another application took the keyboard: most often a click in it.
    PointerEvent e;
    e.type = PointerEvent::Type::leftDown;
    e.location = location_;
    e.overApplication = false;
    deliver(e);
}

}  // namespace tw
