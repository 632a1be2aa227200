// The program's island as a layer-shell surface (a build with LayerShellQt, on a compositor that
// offers the layer shell, under scripts/with-wayland): what the program asks of the compositor for
// its surface, read from its side of the Wayland protocol (WAYLAND_DEBUG), where it is shown, and
// that the window the user works in keeps the keyboard.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMargins>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "common/TestSupport.h"
#include "common/WaylandSession.h"
#include "platform/linux/wayland/WaylandGlobals.h"

namespace tw::test {
namespace {

// The layer surface as the protocol log shows it: the requests that made and placed it, the last
// of each, and the size the compositor last gave it.
struct LayerSurface {
    QString id;  // zwlr_layer_surface_v1's object number
    QString surfaceId;
    int layer = -1;
    QString scope;
    int anchor = -1;
    std::optional<int> exclusiveZone;
    std::optional<int> keyboard;
    QMargins margins;
    QSize size;           // the size the compositor gave it last
    QSize asked;          // the size the program asked for last
    bool opened = false;  // it was asked to be as big as the open island (the launch peek)
    QRect frame() const { return QRect(QPoint(margins.left(), margins.top()), size); }
};

// Object numbers are written "interface@7" by older libwayland and "interface#7" by newer.
std::optional<LayerSurface> readLayerSurface(const QString& log) {
    static const QRegularExpression made(QStringLiteral(
        R"re(-> zwlr_layer_shell_v1[@#]\d+\.get_layer_surface\(new id zwlr_layer_surface_v1[@#](\d+), wl_surface[@#](\d+), [^,]+, (\d+), "([^"]*)"\))re"));
    const QRegularExpressionMatch m = made.match(log);
    if (!m.hasMatch()) return std::nullopt;
    LayerSurface s;
    s.id = m.captured(1);
    s.surfaceId = m.captured(2);
    s.layer = m.captured(3).toInt();
    s.scope = m.captured(4);
    const auto last = [&](const QString& what) {
        const QRegularExpression re(
            QStringLiteral(R"(zwlr_layer_surface_v1[@#]%1\.%2\(([^)]*)\))").arg(s.id, what));
        QStringList values;
        for (auto it = re.globalMatch(log); it.hasNext();)
            values = it.next().captured(1).split(QStringLiteral(", "));
        return values;
    };
    if (const QStringList v = last(QStringLiteral("set_anchor")); !v.isEmpty())
        s.anchor = v[0].toInt();
    if (const QStringList v = last(QStringLiteral("set_exclusive_zone")); !v.isEmpty())
        s.exclusiveZone = v[0].toInt();
    if (const QStringList v = last(QStringLiteral("set_keyboard_interactivity")); !v.isEmpty())
        s.keyboard = v[0].toInt();
    if (const QStringList v = last(QStringLiteral("set_margin")); v.size() == 4)
        s.margins = QMargins(v[3].toInt(), v[0].toInt(), v[1].toInt(), v[2].toInt());
    if (const QStringList v = last(QStringLiteral("configure")); v.size() == 3)
        s.size = QSize(v[1].toInt(), v[2].toInt());
    if (const QStringList v = last(QStringLiteral("set_size")); v.size() == 2)
        s.asked = QSize(v[0].toInt(), v[1].toInt());
    static const QRegularExpression open(QStringLiteral(R"(set_size\((\d{3}), (\d{3})\))"));
    s.opened = open.match(log).hasMatch();
    return s;
}

class LayerShellIslandProgram : public ::testing::Test {
protected:
    void SetUp() override {
        compositor = wayland::currentCompositor();
        if (!compositor) GTEST_SKIP() << "needs a Wayland compositor (scripts/with-wayland)";
#ifndef TW_HAVE_LAYERSHELLQT
        GTEST_SKIP() << "this build has no LayerShellQt: the island runs through XWayland";
#endif
        if (!waylandGlobals(qEnvironmentVariable("WAYLAND_DISPLAY"))
                 .contains(QLatin1String(kLayerShellInterface)))
            GTEST_SKIP() << "the compositor offers no layer shell";
        if (compositor->name() == QLatin1String("kwin"))
            GTEST_SKIP() << "on Plasma the island runs through XWayland (KWin 6.3 keeps a layer "
                            "surface at its first size)";
        ASSERT_TRUE(config.isValid() && home.isValid() && logs.isValid());
        QDir().mkpath(config.path() + QStringLiteral("/tarnwhistle"));
    }
    void TearDown() override {
        if (program) {
            program->terminate();
            if (!program->waitForFinished(kEventWaitMs)) program->kill();
            program->waitForFinished();
        }
    }

    // Starts the program with these stored preferences (the welcome tour already seen), its
    // protocol log in log().
    void start(const QByteArray& preferences = {}) {
        QFile stored(config.path() + QStringLiteral("/tarnwhistle/dev.tarnwhistle.app.json"));
        ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
        stored.write("{\"firstRunTourSeen\": true" + preferences + "}\n");
        stored.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(env);
        program->setStandardOutputFile(QProcess::nullDevice());
        program->setStandardErrorFile(logPath());
        program->start(QStringLiteral(TW_BIN_DIR "/tarnwhistle"));
        ASSERT_TRUE(program->waitForStarted(kEventWaitMs));
    }
    QString logPath() const {
        return logs.path() + QStringLiteral("/wayland.log");
    }
    // The surface now (the log read again only when it grew).
    std::optional<LayerSurface> surface() {
        const qint64 size = QFileInfo(logPath()).size();
        if (size != logSize) {
            logSize = size;
            QFile f(logPath());
            if (f.open(QIODevice::ReadOnly))
                cached = readLayerSurface(QString::fromUtf8(f.readAll()));
        }
        return cached;
    }
    // Waits until the island is collapsed after the launch peek, at the size it asked for, and
    // returns its surface.
    std::optional<LayerSurface> waitCollapsed() {
        std::optional<LayerSurface> s;
        waitUntil(
            [&] {
                s = surface();
                return s && s->opened && s->size == s->asked && s->size.width() < 400 &&
                       s->size.height() < 60;
            },
            kEventWaitMs);
        return s;
    }
    // The part `rect` of a screenshot of the output.
    QImage shot(const QRect& rect) {
        const QString file = logs.path() + QStringLiteral("/shot.png");
        QFile::remove(file);
        if (!compositor->screenshot(file)) return {};
        return QImage(file).copy(rect);
    }

    std::unique_ptr<wayland::WaylandCompositor> compositor;
    QTemporaryDir config;
    QTemporaryDir home;
    QTemporaryDir logs;
    std::unique_ptr<QProcess> program;
    qint64 logSize = -1;
    std::optional<LayerSurface> cached;
};

int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// A layer surface on the top layer, at the top centre of the output, that takes no keyboard and
// reserves no room: the window the user works in keeps the keyboard at launch and under the
// pointer, and no window of the program is among the compositor's windows.
TEST_F(LayerShellIslandProgram, TheIslandIsALayerSurfaceAtTheTopCentreAndLeavesTheKeyboard) {
    wayland::NativeWindow work(QStringLiteral("tw-work"));
    ASSERT_TRUE(work.waitMapped(*compositor)) << compositor->error().toStdString();
    start();
    const std::optional<LayerSurface> s = waitCollapsed();
    ASSERT_TRUE(s) << "no collapsed layer surface";
    EXPECT_EQ(s->layer, 2);  // top
    EXPECT_EQ(s->scope, QStringLiteral("tarnwhistle-island"));
    EXPECT_EQ(s->anchor, 1 | 4);  // top and left edges
    EXPECT_EQ(s->exclusiveZone, -1);
    EXPECT_EQ(s->keyboard, 0);  // none
    // 1920x1080, the harness's output.
    EXPECT_NEAR(s->frame().x() + s->frame().width() / 2.0, 960, 1) << s->frame().x();
    EXPECT_LT(s->frame().top(), 60);

    const auto windows = compositor->windows();
    ASSERT_TRUE(windows) << compositor->error().toStdString();
    for (const wayland::Window& w : *windows) {
        EXPECT_NE(w.title, QStringLiteral("Tarnwhistle")) << w.appId.toStdString();
        if (w.appId == QStringLiteral("tw-work")) {
            EXPECT_TRUE(w.focused);
        }
    }
    EXPECT_FALSE(work.lines().contains(QStringLiteral("focus out")));
}

// The pointer on the resting island: the surface grows, as hovered, and shrinks back to its size
// when the pointer leaves.
TEST_F(LayerShellIslandProgram, TheIslandGrowsUnderThePointerAndShrinksWhenItLeaves) {
    ASSERT_TRUE(compositor->movePointer(QPoint(100, 700))) << compositor->error().toStdString();
    start();
    const std::optional<LayerSurface> rest = waitCollapsed();
    ASSERT_TRUE(rest) << "no collapsed layer surface";
    ASSERT_TRUE(compositor->movePointer(rest->frame().center()))
        << compositor->error().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto s = surface();
            return s && s->size.width() > rest->size.width();
        },
        kEventWaitMs))
        << "the island did not grow under the pointer";
    ASSERT_TRUE(compositor->movePointer(QPoint(100, 700))) << compositor->error().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto s = surface();
            return s && s->size == rest->size && s->frame() == rest->frame();
        },
        kEventWaitMs))
        << "the island did not shrink back when the pointer left";
}

// A pill hidden until the pointer comes: the program sees the pointer only over its own surface,
// so the invisible pill keeps taking the pointer; it shows when the pointer arrives and hides
// again when it leaves; shown, a click opens it.
TEST_F(LayerShellIslandProgram, AHiddenPillShowsWhileThePointerIsOnIt) {
    ASSERT_TRUE(compositor->movePointer(QPoint(100, 700))) << compositor->error().toStdString();
    start(", \"islandStyle\": \"pill\", \"pillHideUntilHover\": true");
    const std::optional<LayerSurface> s = waitCollapsed();
    ASSERT_TRUE(s) << "no collapsed layer surface";
    const QRect pill = s->frame();
    // Hidden: what lies below shows through.
    QImage hidden;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage below = shot(pill);
            if (below.isNull() || below != hidden) {
                hidden = below;
                return false;  // the same picture twice: the pill is no longer fading
            }
            return true;
        },
        kEventWaitMs));
    const QPoint centre = pill.center();
    ASSERT_TRUE(compositor->movePointer(centre)) << compositor->error().toStdString();
    EXPECT_TRUE(waitUntil([&] { return differingPixels(shot(pill), hidden) > pill.width() * 4; },
                          kEventWaitMs))
        << "the pill never showed";
    ASSERT_TRUE(compositor->movePointer(QPoint(100, 700))) << compositor->error().toStdString();
    EXPECT_TRUE(waitUntil([&] { return differingPixels(shot(pill), hidden) == 0; }, kEventWaitMs))
        << "the pill never hid again";

    // Back, and a click: it opens.
    ASSERT_TRUE(compositor->movePointer(centre)) << compositor->error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return differingPixels(shot(pill), hidden) > pill.width() * 4; },
                          kEventWaitMs))
        << "the pill did not show again";
    ASSERT_TRUE(compositor->movePointer(centre, true)) << compositor->error().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto open = surface();
            return open && open->size.height() > 100;
        },
        kEventWaitMs))
        << "a click on the shown pill did not open it";
}

}  // namespace
}  // namespace tw::test
