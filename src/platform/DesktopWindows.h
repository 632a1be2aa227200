#pragma once

// What the window system does for the program's own windows beyond what Qt offers: keeping a
// window on every workspace and out of the taskbar, and whether a compositor draws translucent
// windows.

#include <QObject>

class QRect;
class QWindow;

namespace tw {

class WindowHints {
public:
    enum class Layer { above, below };

    virtual ~WindowHints() = default;
    // Asks the window manager to keep `window` on every workspace, out of the taskbar and the
    // pager, above or below the other windows. Before the window is mapped the hints are
    // written for the window manager to read; once mapped it is asked directly. Does nothing
    // where the window system has no such hints.
    virtual void keepOnEveryWorkspace(QWindow& window, Layer layer) = 0;
};

// A window system where a panel is a surface of a kind of its own, which the compositor places
// and gives the keyboard at the program's request rather than from the window's position and
// focus (the layer shell of Wayland compositors). There the program sees the pointer only while it
// is over one of its own surfaces.
class PanelSurface {
public:
    virtual ~PanelSurface() = default;
    // Makes `window` (created, not shown yet) a panel above the other windows that takes no
    // keyboard and reserves no room. False when the window system cannot: the window stays an
    // ordinary one.
    virtual bool attach(QWindow& window) = 0;
    // Puts the window at `geometry` (Qt's global coordinates) on the screen that holds its
    // centre.
    virtual void place(QWindow& window, const QRect& geometry) = 0;
    // Whether the window may take the keyboard (when it asks for it or the user clicks it).
    virtual void setTakesKeyboard(QWindow& window, bool takes) = 0;
};

// Whether a compositing manager runs, followed as it starts and stops.
class CompositorWatch : public QObject {
    Q_OBJECT
public:
    explicit CompositorWatch(QObject* parent = nullptr) : QObject(parent) {}
    ~CompositorWatch() override = default;

    virtual bool runs() const = 0;

Q_SIGNALS:
    // A compositor started or stopped (not for a new owner replacing the old one).
    void runsChanged(bool runs);
};

}  // namespace tw
