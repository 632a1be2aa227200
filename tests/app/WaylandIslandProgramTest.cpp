// The program's island on a real Wayland compositor (run under scripts/with-wayland): where the
// compositor shows it and whether it leaves the keyboard with the window the user works in. On a
// compositor without a layer shell for this build the program runs through XWayland, so the
// island is read as an X window.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

#include "common/TestSupport.h"
#include "common/WaylandSway.h"
#include "common/XWaylandIsland.h"

namespace tw::test {
namespace {

// sway's focused window: its app_id (Wayland) or name.
QString swayFocused() {
    const QJsonObject tree =
        QJsonDocument::fromJson(
            output(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")})
                .toUtf8())
            .object();
    std::function<QString(const QJsonObject&)> walk = [&walk](const QJsonObject& node) {
        if (node.value(QStringLiteral("focused")).toBool()) {
            const QString app = node.value(QStringLiteral("app_id")).toString();
            return app.isEmpty() ? node.value(QStringLiteral("name")).toString() : app;
        }
        for (const char* list : {"nodes", "floating_nodes"}) {
            for (const QJsonValue& child : node.value(QString::fromLatin1(list)).toArray()) {
                const QString found = walk(child.toObject());
                if (!found.isEmpty()) return found;
            }
        }
        return QString();
    };
    return walk(tree);
}

class WaylandIslandProgram : public ::testing::Test {
protected:
    void SetUp() override {
        compositor = qEnvironmentVariable("TW_COMPOSITOR");
        if (compositor.isEmpty() || qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty())
            GTEST_SKIP() << "needs a Wayland compositor (scripts/with-wayland)";
        if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
            GTEST_SKIP() << "needs xwininfo";
        ASSERT_TRUE(config.isValid() && home.isValid());
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("HOME"), home.path());
        // The welcome tour is an ordinary window that rightly comes to the front: not this time.
        QDir().mkpath(config.path() + QStringLiteral("/tarnwhistle"));
        QFile seen(config.path() + QStringLiteral("/tarnwhistle/dev.tarnwhistle.app.json"));
        ASSERT_TRUE(seen.open(QIODevice::WriteOnly));
        seen.write("{\"firstRunTourSeen\": true}\n");
    }
    void TearDown() override {
        for (auto& p : processes) {
            p->terminate();
            if (!p->waitForFinished(10000)) p->kill();
            p->waitForFinished();
        }
    }
    QProcess* start(const QString& program, const QStringList& args = {}) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(program, args);
        if (!p->waitForStarted(5000)) return nullptr;
        processes.push_back(std::move(p));
        return processes.back().get();
    }

    QString compositor;
    QTemporaryDir config;
    QTemporaryDir home;
    QProcessEnvironment env;
    std::vector<std::unique_ptr<QProcess>> processes;
};

// The island sits at the top centre of the output, through XWayland, and on sway it bypasses
// the tiling window manager and leaves the keyboard with the terminal the user works in, at
// launch and while the pointer rests on it.
TEST_F(WaylandIslandProgram, TheIslandSitsAtTheTopCentreAndTakesNoFocus) {
    const bool sway = compositor == QLatin1String("sway");
    if (sway && !QStandardPaths::findExecutable(QStringLiteral("foot")).isEmpty()) {
        ASSERT_TRUE(start(QStringLiteral("foot")));
        ASSERT_TRUE(waitUntil([] { return swayFocused() == QLatin1String("foot"); }, kEventWaitMs))
            << "foot never had the focus";
    }
    ASSERT_TRUE(start(QStringLiteral(TW_BIN_DIR "/tarnwhistle"), throughXWayland()));
    std::optional<XIsland> island;
    // Mapped, and moved to its place after the peek at launch (it shrinks and moves there over a
    // few frames: waited for until it has arrived at the top centre of the harness's 1920x1080).
    std::optional<XIsland> last;
    const bool arrived = waitUntil(
        [&] {
            island = findIsland();
            if (island) last = island;
            return island.has_value() && island->frame.width() < 400 &&
                   island->frame.height() < 60 && island->frame.center().x() == 959;
        },
        kEventWaitMs);
    ASSERT_TRUE(last.has_value()) << "no island was shown";
    ASSERT_TRUE(arrived) << "the island stayed at x " << last->frame.x() << ", width "
                         << last->frame.width() << ", height " << last->frame.height();
    EXPECT_LT(island->frame.top(), 60);
    EXPECT_EQ(island->overrideRedirect, sway);
    if (!sway || processes.size() < 2) return;
    EXPECT_EQ(swayFocused(), QStringLiteral("foot"));
    // The pointer on the island: it hovers, and still the terminal has the keyboard.
    wayland::Sway pointer;
    ASSERT_TRUE(pointer.movePointer(island->frame.center())) << pointer.error().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto now = findIsland();
            return now && now->frame.width() > island->frame.width();
        },
        kEventWaitMs))
        << "the island did not hover";
    EXPECT_EQ(swayFocused(), QStringLiteral("foot"));
}

// On swaybar (black) the tray icon is the light glyph: its corner of the bar, as the compositor
// shows it, gets light pixels once the icon is there.
TEST_F(WaylandIslandProgram, TheTrayIconIsLightOnSwaybar) {
    if (compositor != QLatin1String("sway")) GTEST_SKIP() << "swaybar is sway's";
    if (QStandardPaths::findExecutable(QStringLiteral("grim")).isEmpty())
        GTEST_SKIP() << "needs grim";
    const auto lightPixels = [] {
        QTemporaryDir shots;
        const QString file = shots.path() + QStringLiteral("/bar.png");
        // The bar's right end, where swaybar puts the tray.
        output(QStringLiteral("grim"),
               {QStringLiteral("-g"), QStringLiteral("1840,0 80x20"), file});
        const QImage bar(file);
        int light = 0;
        for (int y = 0; y < bar.height(); ++y)
            for (int x = 0; x < bar.width(); ++x) light += qGray(bar.pixel(x, y)) > 170;
        return light;
    };
    ASSERT_LT(lightPixels(), 5) << "the bar's corner is not empty before the program starts";
    ASSERT_TRUE(start(QStringLiteral(TW_BIN_DIR "/tarnwhistle")));
    EXPECT_TRUE(waitUntil([&] { return lightPixels() >= 30; }, kEventWaitMs))
        << "no light tray icon on the bar";
}

}  // namespace
}  // namespace tw::test
