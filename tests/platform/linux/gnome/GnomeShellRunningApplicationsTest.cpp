// The running applications of a GNOME Wayland session through Tarnwhistle's Shell extension, in a
// real headless GNOME Shell (scripts/with-wayland gnome-shell): foot as the native Wayland
// application, the stand-in tw-test-windows as an XWayland one, each with a desktop entry.
#include <gtest/gtest.h>

#include <QDBusMessage>
#include <algorithm>

#include "common/GnomeShellSession.h"
#include "common/X11Probe.h"
#include "platform/linux/gnome/GnomeShellRunningApplications.h"

namespace tw::test {
namespace {

// Each test starts with two desktop entries known to the Shell: one for foot, one matched to the
// XWayland window only through StartupWMClass.
class GnomeShellRunningApplicationsTest : public ::testing::Test {
public:
    QDBusConnection bus = QDBusConnection::sessionBus();

    void SetUp() override {
        if (!GnomeShellSession::running())
            GTEST_SKIP() << "needs GNOME Shell (scripts/with-wayland gnome-shell)";
        GnomeShellSession::entry("org.example.Term", "Name=Term\nExec=foot\n");
        GnomeShellSession::entry("org.example.Windows",
                                 "Name=Windows\nStartupWMClass=ExampleWindows\nExec=" +
                                     TestWindowsApp::program().toUtf8() + "\n");
        ASSERT_TRUE(GnomeShellSession::installExtension());
        // Without this wait, windows opened early could be reported before the Shell maps them to
        // these desktop ids.
        ASSERT_TRUE(waitUntil([] {
            return GnomeShellSession::shellKnows("org.example.Term") &&
                   GnomeShellSession::shellKnows("org.example.Windows");
        }));
    }

    // Calls the extension's D-Bus service directly, past GnomeShellRunningApplications, so the
    // service's own argument checks are what gets tested.
    static QDBusMessage call(const QString& method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            "dev.tarnwhistle.Shell", "/dev/tarnwhistle/Shell", "dev.tarnwhistle.Shell", method);
        m.setArguments(args);
        return QDBusConnection::sessionBus().call(m);
    }
};

TEST_F(GnomeShellRunningApplicationsTest, FollowsTheFrontApplicationAndHidesOne) {
    GnomeShellRunningApplications apps(bus);
    // The watch object is held for the whole test; the launched and activated signals are
    // collected meanwhile.
    const auto watch = apps.watch();
    QList<RunningApplication> launched, activated;
    QObject::connect(&apps, &RunningApplications::launched,
                     [&](const RunningApplication& a) { launched << a; });
    QObject::connect(&apps, &RunningApplications::activated,
                     [&](const RunningApplication& a) { activated << a; });
    // An application counts as seen only when both its desktop id and its process id match.
    const auto seen = [](const QList<RunningApplication>& list, const QString& id, qint64 pid) {
        return std::any_of(list.cbegin(), list.cend(),
                           [&](const auto& a) { return a.desktopId == id && a.pid == pid; });
    };

    // A native Wayland window: launched, then in front, with its class and executable.
    Foot foot("org.example.Term");
    ASSERT_TRUE(
        waitUntil([&] { return seen(launched, "org.example.Term", foot.pid()); }, kEventWaitMs));
    ASSERT_TRUE(
        waitUntil([&] { return seen(activated, "org.example.Term", foot.pid()); }, kEventWaitMs));
    auto front = apps.frontmost();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->desktopId, "org.example.Term");
    // For the native window the class is its Wayland app id, here the same as the desktop id.
    EXPECT_EQ(front->wmClass, "org.example.Term");
    EXPECT_TRUE(front->executable.endsWith("/foot")) << front->executable.toStdString();

    // An XWayland window takes the front; the Shell matched it by its class.
    TestWindowsApp windows({"--class", "ExampleWindows"});
    ASSERT_TRUE(windows.started());
    ASSERT_TRUE(waitUntil([&] { return seen(activated, "org.example.Windows", windows.pid()); },
                          kEventWaitMs));
    front = apps.frontmost();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->desktopId, "org.example.Windows");
    // Launch of the XWayland one may come after its activation; on failure every launch is printed
    // as id/class/pid.
    EXPECT_TRUE(waitUntil([&] { return seen(launched, "org.example.Windows", windows.pid()); }))
        << [&] {
               std::string out;
               for (const auto& a : launched)
                   out += a.desktopId.toStdString() + "/" + a.wmClass.toStdString() + "/" +
                          std::to_string(a.pid) + " ";
               return out;
           }();

    // Hiding minimises every window of the application, which the Shell then reports.
    const QList<RunningApplication> terms = apps.running("org.example.Term");
    ASSERT_EQ(terms.size(), 1);
    EXPECT_EQ(terms.front().pid, foot.pid());
    EXPECT_FALSE(apps.isHidden(terms.front()));
    // isHidden is checked straight after hide(), with no wait.
    apps.hide(terms.front());
    EXPECT_TRUE(apps.isHidden(terms.front()));
    // value(0) gives a default application if the list were empty, so a missing window fails the
    // expectations, not the test run.
    EXPECT_FALSE(apps.isHidden(apps.running("org.example.Windows").value(0)));
    apps.hide(apps.running("org.example.Windows").value(0));
    EXPECT_TRUE(apps.isHidden(apps.running("org.example.Windows").value(0)));
    EXPECT_TRUE(apps.running("org.example.Missing").isEmpty());
}

TEST_F(GnomeShellRunningApplicationsTest, RefusesWhatIsNoDesktopId) {
    // Empty, no .desktop suffix, parent path, a slash, only the suffix, and an over-long name:
    // each must be refused by both methods.
    const QStringList ids = {
        "", "foot", "../foot.desktop", "a/b.desktop", ".desktop", QString(300, 'a') + ".desktop"};
    for (const QString& id : ids) {
        for (const QString method : {"MinimizeApp", "IsHidden"}) {
            const QDBusMessage reply = call(method, {id, 0u});
            EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << id.toStdString();
            EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
        }
    }
    // Nothing else is offered.
    EXPECT_EQ(call("Eval", {"1"}).errorName(), "org.freedesktop.DBus.Error.UnknownMethod");
}

}  // namespace
}  // namespace tw::test
