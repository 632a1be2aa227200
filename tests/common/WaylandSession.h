#pragma once

// For tests run under scripts/with-wayland: the compositor of the session (chosen by
// TW_COMPOSITOR) and native Wayland windows of the test's own.
//
//   auto compositor = tw::test::wayland::currentCompositor();   // nullptr outside a session
//   tw::test::wayland::NativeWindow window(QStringLiteral("tw-probe"));
//   ASSERT_TRUE(window.waitMapped(*compositor));

#include <QProcess>
#include <memory>

#include "common/WaylandCompositor.h"
#include "common/WaylandGnomeShell.h"
#include "common/WaylandKWin.h"
#include "common/WaylandSway.h"

namespace tw::test::wayland {

inline std::unique_ptr<WaylandCompositor> currentCompositor() {
    const QByteArray name = qgetenv("TW_COMPOSITOR");
    if (name == "sway") return std::make_unique<Sway>();
    if (name == "kwin") return std::make_unique<KWin>();
    if (name == "gnome-shell") return std::make_unique<GnomeShell>();
    return nullptr;
}

// A native Wayland window (tw-wayland-window, on Qt's Wayland platform) with the given app id and
// title, filled with one colour, maximised if asked. It reports what it receives: lines such as
// "key Ctrl+Shift+K", "text h", "focus in", "pointer in". Closed with the object.
class NativeWindow {
public:
    explicit NativeWindow(const QString& appId,
                          const QString& title = QStringLiteral("Tarnwhistle test"),
                          const QString& color = QStringLiteral("#e07a1f"), bool maximized = false)
        : match_{appId, title} {
        process_.setProgram(QStringLiteral(TW_BIN_DIR "/tw-wayland-window"));
        process_.setArguments({QStringLiteral("--app-id"), appId, QStringLiteral("--title"), title,
                               QStringLiteral("--color"), color});
        if (maximized) process_.setArguments(process_.arguments() << QStringLiteral("--maximized"));
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine()) {
                QString line = QString::fromUtf8(process_.readLine());
                line.chop(1);  // the newline; a typed space stays
                lines_.append(line);
            }
        });
        process_.start();
    }
    ~NativeWindow() {
        process_.kill();
        process_.waitForFinished(kEventWaitMs);
    }
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    const WindowMatch& match() const { return match_; }

    // Waits until the compositor shows the window (and, by default, gives it the keyboard focus).
    std::optional<Window> waitMapped(WaylandCompositor& compositor, bool focused = true) {
        return compositor.waitForWindow(match_, [focused](const Window& w) {
            return !w.geometry.isEmpty() && (!focused || w.focused);
        });
    }

    // Everything it reported so far.
    const QStringList& lines() const { return lines_; }
    // The text typed into it so far.
    QString typed() const {
        QString text;
        for (const QString& line : lines_) {
            if (line.startsWith(QLatin1String("text "))) text += line.mid(5);
        }
        return text;
    }
    // Waits until it has reported `line`.
    bool waitForLine(const QString& line, int timeoutMs = kEventWaitMs) {
        return waitUntil([&] { return lines_.contains(line); }, timeoutMs);
    }
    bool waitForTyped(const QString& text, int timeoutMs = kEventWaitMs) {
        return waitUntil([&] { return typed() == text; }, timeoutMs);
    }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    WindowMatch match_;
    QProcess process_;
    QStringList lines_;
};

}  // namespace tw::test::wayland
