#pragma once

// What the tests of the running applications a compositor reports share: a private folder of
// desktop entries for a native Wayland client (org.example.Foot) and for the XWayland stand-in
// (example-x, class ExampleX), the activations the backend reports, the stand-in started, and
// waits for what the backend lists.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "common/TestSupport.h"
#include "common/X11Probe.h"
#include "platform/RunningApplications.h"
#include "platform/linux/DesktopEntries.h"

namespace tw::test {

// Writes a desktop entry of type Application with these further keys.
inline void writeDesktopEntry(const QString& path, const QByteArray& keys) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("[Desktop Entry]\nType=Application\n" + keys);
}

class CompositorApplicationsTest : public ::testing::Test {
public:
    static constexpr char kNative[] = "org.example.Foot";
    static constexpr char kXWayland[] = "example-x";

    QTemporaryDir data;
    std::unique_ptr<DesktopEntries> entries;
    QProcess native;  // the native Wayland client, started by the test
    std::unique_ptr<TestWindowsApp> xwayland;
    QList<RunningApplication> activations;

    void TearDown() override {
        native.kill();
        native.waitForFinished();
    }

    // The entries of the native client and of the stand-in, read into `entries`.
    void makeEntries() {
        const QString folder = data.filePath("applications");
        QDir().mkpath(folder);
        ASSERT_NO_FATAL_FAILURE(
            writeDesktopEntry(folder + "/org.example.Foot.desktop", "Name=Foot\n"));
        ASSERT_NO_FATAL_FAILURE(
            writeDesktopEntry(folder + "/example-x.desktop", "Name=X\nStartupWMClass=ExampleX\n"));
        entries = std::make_unique<DesktopEntries>(QStringList{folder});
    }

    // Records in `activations` what `apps` reports.
    void followActivations(RunningApplications& apps) {
        QObject::connect(&apps, &RunningApplications::activated,
                         [this](const RunningApplication& a) { activations << a; });
    }

    // Starts the XWayland stand-in and waits until `apps` lists it.
    void startXWayland(const RunningApplications& apps) {
        xwayland = std::make_unique<TestWindowsApp>(QStringList{"--class", "ExampleX"});
        ASSERT_TRUE(xwayland->started());
        ASSERT_TRUE(listed(apps, kXWayland));
    }

    // Waits until `apps` lists an application of this desktop entry.
    static bool listed(const RunningApplications& apps, const QString& desktopId) {
        return waitUntil([&] { return !apps.running(desktopId).isEmpty(); }, kEventWaitMs);
    }

    // Waits until the application of this desktop entry is in front.
    static bool front(const RunningApplications& apps, const QString& desktopId) {
        return waitUntil(
            [&] {
                const auto app = apps.frontmost();
                return app && app->desktopId == desktopId;
            },
            kEventWaitMs);
    }
};

}  // namespace tw::test
