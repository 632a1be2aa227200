#pragma once

// What a test asks of the Wayland compositor it runs under (scripts/with-wayland): the windows
// as the compositor itself sees them, keys pressed as a keyboard would press them, the pointer
// moved and clicked as a mouse would, and screenshots. One class per compositor implements it
// (WaylandSway.h, WaylandKWin.h, WaylandGnomeShell.h); WaylandSession.h picks the one TW_COMPOSITOR
// names.

#include <QJsonObject>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

#include "common/TestSupport.h"

namespace tw::test::wayland {

// A window as the compositor sees it.
struct Window {
    QString handle;  // the compositor's own name for the window (sway's con_id, KWin's uuid...)
    QString appId;   // the Wayland app id, or the X11 window's WM_CLASS class
    QString title;
    // An X11 window shown through XWayland; unknown on KWin 6, whose scripts do not say.
    std::optional<bool> xwayland;
    QRect geometry;  // the frame, in the desktop's coordinates
    bool focused = false;
    bool minimized = false;  // minimised, or in sway's scratchpad
    bool normal = true;      // an ordinary application window (no panel, menu or notification)
    // Nothing the compositor stacks above it overlaps it.
    bool onTop = false;
    // Kept above other windows by a request of its own (unknown on sway, which has no such state).
    std::optional<bool> keepAbove;
    // Listed among the desktop's windows (the taskbar, the dash, the window switcher); unknown on
    // sway, which has no taskbar.
    std::optional<bool> inTaskbar;
};

// Which window: every field that is set must match.
struct WindowMatch {
    QString appId;
    QString title;
    bool matches(const Window& w) const {
        // Compositors differ in the case of X11 classes (KWin lowers them).
        return (appId.isEmpty() || w.appId.compare(appId, Qt::CaseInsensitive) == 0) &&
               (title.isEmpty() || w.title == title);
    }
};

class WaylandCompositor {
public:
    virtual ~WaylandCompositor() = default;

    // "sway", "kwin" or "gnome-shell", as TW_COMPOSITOR names it.
    virtual QString name() const = 0;

    // The windows, read from the compositor now; nullopt (and error()) when it cannot be asked.
    virtual std::optional<QList<Window>> windows() = 0;

    // Presses a combination such as "ctrl+alt+t" or "Return" (X keysym names, modifiers ctrl,
    // alt, shift, super, altgr) as the keyboard would, into the compositor's input handling: its
    // shortcuts see it, and the focused window receives the rest. Returns once the compositor has
    // it (the window's reaction is for the test to wait for).
    virtual bool pressKeys(const QString& combination) = 0;

    // Minimises the window as the user would (on sway: moves it to the scratchpad).
    virtual bool minimize(const Window& window) = 0;

    // Gives the window the focus as the user's click on it would (a compositor may hold back a
    // new window's focus from a program that was not asked to show it).
    virtual bool activate(const Window& window) = 0;

    // Types ASCII text into the focused window.
    virtual bool typeText(const QString& text) = 0;

    // Moves the pointer to `to`, in the desktop's coordinates, as a mouse would, and with `click`
    // presses and releases the left button there. The seat has a pointer from the first call on
    // while this object lives (a headless compositor has none of its own). Returns once the
    // compositor has it (what a window makes of it is for the test to wait for).
    virtual bool movePointer(const QPoint& to, bool click = false) = 0;

    // A screenshot of the whole output into a PNG file; false (and error()) where the compositor
    // cannot take one.
    virtual bool screenshot(const QString& pngPath) = 0;

    // Whether screenshot() can work here (KWin 5.27 composites without a GPU with QPainter, where
    // its screenshot effect does not run); the reason in error() if not.
    virtual bool screenshotsAvailable() { return true; }

    // Why the last call failed.
    const QString& error() const { return error_; }

    // The first window that matches, now.
    std::optional<Window> findWindow(const WindowMatch& match) {
        const auto all = windows();
        if (!all) return std::nullopt;
        for (const Window& w : *all) {
            if (match.matches(w)) return w;
        }
        return std::nullopt;
    }

    // Asks the compositor again and again until a matching window satisfies `condition` (mapped,
    // focused, minimised...), for at most `timeoutMs`. Returns that window.
    std::optional<Window> waitForWindow(
        const WindowMatch& match,
        const std::function<bool(const Window&)>& condition = [](const Window&) { return true; },
        int timeoutMs = kEventWaitMs) {
        std::optional<Window> found;
        waitUntil(
            [&] {
                found = findWindow(match);
                if (found && condition(*found)) return true;
                found.reset();
                // Between two questions the test's own events go on.
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                return false;
            },
            timeoutMs);
        return found;
    }

protected:
    bool fail(const QString& why) {
        error_ = why;
        return false;
    }

    // "ctrl+alt+t" → {"ctrl", "alt", "t"}; "ctrl++" names the plus key.
    static QStringList splitCombination(const QString& combination) {
        QStringList parts;
        qsizetype start = 0;
        while (true) {
            const qsizetype plus = combination.indexOf(QLatin1Char('+'), start + 1);
            parts.append(combination.mid(start, plus < 0 ? -1 : plus - start));
            if (plus < 0) break;
            start = plus + 1;
        }
        return parts;
    }

    // Does `upper` overlap `w` and is it something that covers windows (shown, not minimised)?
    static bool covers(const Window& upper, const Window& w) {
        return !upper.minimized && upper.geometry.intersects(w.geometry);
    }

    // A window as the compositor's own script describes it in JSON: handle, title, x, y, width,
    // height, focused, minimized, normal, keepAbove and skipTaskbar. The app id and whether it is
    // an XWayland window each compositor tells its own way.
    static Window windowFromJson(const QJsonObject& o) {
        Window w;
        w.handle = o.value(QStringLiteral("handle")).toString();
        w.title = o.value(QStringLiteral("title")).toString();
        w.geometry = QRect(
            o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
            o.value(QStringLiteral("width")).toInt(), o.value(QStringLiteral("height")).toInt());
        w.focused = o.value(QStringLiteral("focused")).toBool();
        w.minimized = o.value(QStringLiteral("minimized")).toBool();
        w.normal = o.value(QStringLiteral("normal")).toBool();
        w.keepAbove = o.value(QStringLiteral("keepAbove")).toBool();
        w.inTaskbar = !o.value(QStringLiteral("skipTaskbar")).toBool();
        return w;
    }

    // The windows with their places in the stacking order (higher is above), with onTop set:
    // shown, and overlapped by no window stacked above it (only by ordinary application windows
    // when `coveredByNormalOnly`).
    static QList<Window> withOnTop(QList<std::pair<Window, int>> stack, bool coveredByNormalOnly) {
        QList<Window> all;
        for (auto& [w, order] : stack) {
            w.onTop = !w.minimized;
            for (const auto& [other, otherOrder] : stack) {
                if (otherOrder > order && (other.normal || !coveredByNormalOnly) &&
                    covers(other, w)) {
                    w.onTop = false;
                }
            }
            all.append(w);
        }
        return all;
    }

    QString error_;
};

}  // namespace tw::test::wayland
