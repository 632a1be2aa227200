#pragma once

#include <QProcess>
#include <QString>

#include "common/TestSupport.h"

namespace tw::test {

// An X server of our own (Xvfb on a free display) with its default behaviour: no window manager,
// and a reset whenever its last client leaves, as an X server of a login screen or a bare
// session does. The test desktop's server never resets; this one shows what a program does to
// the display between its connections.
class PrivateDisplay {
public:
    PrivateDisplay() {
        server_.setProgram(QStringLiteral("Xvfb"));
        // The display's number on standard output once it accepts connections.
        server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                              QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.setStandardErrorFile(QProcess::nullDevice());
        server_.start();
        if (!server_.waitForStarted(5000)) return;
        if (!waitUntil([this] { return server_.canReadLine(); }, 30000)) return;
        const QString number = QString::fromLatin1(server_.readLine()).trimmed();
        if (!number.isEmpty()) name_ = QLatin1Char(':') + number;
    }
    ~PrivateDisplay() {
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":N"; empty when the server did not start.
    const QString& name() const { return name_; }

private:
    QProcess server_;
    QString name_;
};

}  // namespace tw::test
