#pragma once

// A pointer device on the compositor's seat for as long as the object lives (tw-virtual-pointer:
// wlroots' virtual pointer or KWin's fake input). A headless compositor has no pointer of its
// own, and while its seat has none no client sees the cursor.

#include <QGuiApplication>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QScreen>

#include "common/TestSupport.h"

namespace tw::test::wayland {

class VirtualPointer {
public:
    ~VirtualPointer() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.closeWriteChannel();  // the helper ends at the end of its input
        if (!process_.waitForFinished(kEventWaitMs)) process_.kill();
        process_.waitForFinished(kEventWaitMs);
    }

    // Moves the pointer to `to` (desktop coordinates) and clicks there when asked; false with the
    // reason in `error` when the compositor was not told.
    bool moveTo(const QPoint& to, bool click, QString* error) {
        if (!start(error)) return false;
        if (!send(QStringLiteral("move %1 %2").arg(to.x()).arg(to.y()), error)) return false;
        return !click ||
               (send(QStringLiteral("press"), error) && send(QStringLiteral("release"), error));
    }

private:
    bool start(QString* error) {
        if (process_.state() == QProcess::Running) return true;
        // The desktop's size, which absolute positions are scaled to (the harness's one output
        // where the test has no screens of its own).
        QRect desktop(0, 0, 1920, 1080);
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
            QGuiApplication::primaryScreen()) {
            desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        }
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(TW_BIN_DIR "/tw-virtual-pointer"),
                       {QString::number(desktop.width()), QString::number(desktop.height())});
        return answer(error);
    }
    bool send(const QString& command, QString* error) {
        process_.write(command.toUtf8() + '\n');
        return answer(error);
    }
    // Waits for the helper's answer to the last line.
    bool answer(QString* error) {
        while (!process_.canReadLine()) {
            if (process_.state() == QProcess::NotRunning ||
                !process_.waitForReadyRead(kEventWaitMs)) {
                *error = QStringLiteral("tw-virtual-pointer did not answer");
                return false;
            }
        }
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        if (line == QLatin1String("ok")) return true;
        *error = QStringLiteral("tw-virtual-pointer: ") + line;
        return false;
    }

    QProcess process_;
};

}  // namespace tw::test::wayland
