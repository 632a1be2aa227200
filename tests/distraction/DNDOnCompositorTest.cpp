// The shipped Do Not Disturb definitions against the real notification servers of Wayland
// desktops (run under scripts/with-wayland): GNOME Shell's own, and mako, which sway users run.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "common/TestSupport.h"

namespace tw::test {
namespace {

const QString kShortcuts = QStringLiteral(TW_BIN_DIR "/../share/tarnwhistle/Shortcuts/");
const QString kOn = kShortcuts + QStringLiteral("Tarnwhistle DND On.sh");
const QString kOff = kShortcuts + QStringLiteral("Tarnwhistle DND Off.sh");

struct Result {
    int status = -1;
    QString output;
};

Result run(const QString& program, const QStringList& arguments = {}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(kEventWaitMs) || p.exitStatus() != QProcess::NormalExit) return {};
    return {p.exitCode(), QString::fromUtf8(p.readAll()).trimmed()};
}

// The name the session's notification server gives first in GetServerInformation.
QString serverName() {
    QDBusInterface server(QStringLiteral("org.freedesktop.Notifications"),
                          QStringLiteral("/org/freedesktop/Notifications"),
                          QStringLiteral("org.freedesktop.Notifications"),
                          QDBusConnection::sessionBus());
    const QDBusReply<QString> reply = server.call(QStringLiteral("GetServerInformation"));
    return reply.isValid() ? reply.value() : QString();
}

TEST(DNDOnCompositor, TheShippedShortcutsSwitchTheSessionsServer) {
    const QByteArray compositor = qgetenv("TW_COMPOSITOR");
    ASSERT_TRUE(QFile::exists(kOn)) << kOn.toStdString();
    if (compositor == "gnome-shell") {
        ASSERT_EQ(serverName(), QStringLiteral("gnome-shell"));
        const QStringList banners{QStringLiteral("get"),
                                  QStringLiteral("org.gnome.desktop.notifications"),
                                  QStringLiteral("show-banners")};
        EXPECT_EQ(run(kOn).status, 0);
        EXPECT_EQ(run(QStringLiteral("gsettings"), banners).output, QStringLiteral("false"));
        EXPECT_EQ(run(kOff).status, 0);
        EXPECT_EQ(run(QStringLiteral("gsettings"), banners).output, QStringLiteral("true"));
    } else if (compositor == "sway") {
        // mako with the mode its manual describes for Do Not Disturb.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QFile config(dir.filePath(QStringLiteral("config")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("[mode=do-not-disturb]\ninvisible=1\n");
        config.close();
        QProcess mako;
        mako.start(QStringLiteral("mako"), {QStringLiteral("--config"), config.fileName()});
        ASSERT_TRUE(mako.waitForStarted());
        ASSERT_TRUE(waitUntil([] { return serverName() == QLatin1String("mako"); }))
            << "mako serves the session's notifications";
        EXPECT_EQ(run(kOn).status, 0);
        EXPECT_TRUE(run(QStringLiteral("makoctl"), {QStringLiteral("mode")})
                        .output.split(QLatin1Char('\n'))
                        .contains(QStringLiteral("do-not-disturb")));
        EXPECT_EQ(run(kOff).status, 0);
        EXPECT_FALSE(run(QStringLiteral("makoctl"), {QStringLiteral("mode")})
                         .output.split(QLatin1Char('\n'))
                         .contains(QStringLiteral("do-not-disturb")));
        mako.terminate();
        mako.waitForFinished();
    } else {
        GTEST_SKIP() << "needs GNOME Shell or sway (scripts/with-wayland); KWin alone has no "
                        "notification server (Plasma's is plasmashell)";
    }
}

}  // namespace
}  // namespace tw::test
