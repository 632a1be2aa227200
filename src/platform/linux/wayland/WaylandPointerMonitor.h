#pragma once

// The pointer monitor of a Wayland client. A Wayland compositor tells a client about the pointer
// only while it is over one of the client's own surfaces, so the monitor sees the pointer there
// (entering, moving, pressing, leaving: Qt's own events of this application's windows) and
// nowhere else. Off those surfaces the pointer's place is unknown: location() is then
// `nowhere`, a point on no screen, and a watch for movement hears of the pointer leaving as a
// move to there.
//
// Clicks in other applications cannot be seen. What can be seen is this application losing the
// keyboard to another one (a click elsewhere, or the keyboard): reported as a left press
// outside the application, so that what a click outside closes closes then too.

#include <QPointer>

#include "platform/PointerMonitor.h"

class QWindow;

namespace tw {

class WaylandPointerMonitor final : public PointerMonitor {
    Q_OBJECT
public:
    // The place of a pointer that is on none of this application's surfaces.
    static constexpr PointF nowhere{-1.0e7, -1.0e7};

    explicit WaylandPointerMonitor(QObject* parent = nullptr);
    ~WaylandPointerMonitor() override;

    PointF location() const override { return location_; }
    bool isPolling() const override { return false; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void watchedMaskChanged(unsigned mask) override;

private:
    void focusWindowChanged(QWindow* window);

    PointF location_ = nowhere;
    bool hadFocus_ = false;
};

}  // namespace tw
