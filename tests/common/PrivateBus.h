#pragma once

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "common/TestSupport.h"

namespace tw::test {

// A dbus-daemon of our own, listening on a socket in a temporary folder: a bus that stands in for
// the system bus or a desktop's services without touching the session's. It starts none of the
// services installed on the machine (a notification daemon or a portal a desktop has would answer
// in place of the test's own), except those a test asks to be started on demand.
class PrivateBus {
public:
    // `none`: only what a test puts on the bus is there (a call to anything else fails at once).
    // `keyring`: gnome-keyring's Secret Service is also started on demand, as on a desktop's
    // session bus.
    enum class Services { none, keyring };

    explicit PrivateBus(Services services = Services::none) {
        const QString serviceFolder = dir_.filePath(QStringLiteral("services"));
        QDir().mkpath(serviceFolder);
        if (services == Services::keyring) {
            QFile::copy(
                QStringLiteral("/usr/share/dbus-1/services/org.freedesktop.secrets.service"),
                serviceFolder + QStringLiteral("/org.freedesktop.secrets.service"));
        }
        QFile file(dir_.filePath(QStringLiteral("bus.conf")));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray(kConfig).replace("@SERVICES@", QFile::encodeName(serviceFolder)));
        }
        file.close();
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--config-file=") + file.fileName(),
                              QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                              QStringLiteral("--print-address=1"),
                              QStringLiteral("--address=unix:path=") + dir_.filePath("bus")});
        daemon_.start();
        if (!daemon_.waitForStarted(5000)) return;
        waitUntil([this] { return daemon_.canReadLine(); }, 30000);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const QString& address() const { return address_; }
    QDBusConnection connect(const QString& name) {
        names_.append(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    static constexpr char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>@SERVICES@</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

}  // namespace tw::test
