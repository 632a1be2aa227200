// The widget program as a user runs it: its text modes against a suite file written here, and its
// window on the test desktop (run under scripts/with-desktop for those).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QRegion>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "common/CompositorSelection.h"
#include "common/TestSupport.h"
#include "platform/UserDefaults.h"
#include "platform/linux/x11/X11CompositorWatch.h"
#include "widget/FocusWidgetSnapshot.h"
#include "widget/app/FocusWidgetWindow.h"

using namespace tw;
using tw::test::CompositorSelection;
using tw::test::waitUntil;

namespace {

// Built widget binary under the compile-time TW_BIN_DIR; the fixture's SetUp fails every test when
// it is missing.
const QString kWidget = QStringLiteral(TW_BIN_DIR "/tarnwhistle-widget");

// Seconds since the epoch with a millisecond fraction, the unit the snapshot's endDate is stored
// in, so `wallClock() + 600.5` puts the end ten minutes and a half second ahead.
double wallClock() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Each test gets its own temporary config folder, passed as XDG_CONFIG_HOME, so the widget reads
// the suite and writes its position file there and not in the user's config; every process started
// through `start` is owned here and stopped in TearDown.
class WidgetProgram : public ::testing::Test {
protected:
    QTemporaryDir config;
    // Copied from the running environment so DISPLAY and the like reach the widget; only
    // XDG_CONFIG_HOME is changed in SetUp.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    std::vector<std::unique_ptr<QProcess>> processes;

    void SetUp() override {
        ASSERT_TRUE(QFile::exists(kWidget));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    }
    // Processes such as `--waybar`, which never exit on their own, are killed and waited on for up
    // to 5 s so none outlives the temporary folder.
    void TearDown() override {
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // Path the widget reads the application's snapshot from; `store` writes it and the window
    // tests check the widget never creates it.
    QString suitePath() const {
        return config.filePath(QStringLiteral("tarnwhistle/group.dev.tarnwhistle.app.json"));
    }
    QString positionPath() const {
        return config.filePath(QStringLiteral("tarnwhistle/tarnwhistle-widget.json"));
    }
    // Stores the snapshot the way the application does.
    void store(const FocusWidgetSnapshot& s) {
        // Writes the encoded snapshot under the key the widget looks up, through the same
        // UserDefaults class the application uses, so the file format matches.
        UserDefaults suite(suitePath());
        suite.setData(QLatin1String(FocusWidgetSnapshot::kDefaultsKey), *s.encode());
    }

    // EXPECT rather than ASSERT keeps going when the start fails, so the process is still recorded
    // for TearDown and a pointer is always returned.
    QProcess* start(const QString& program, const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(program, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        processes.push_back(std::move(p));
        return processes.back().get();
    }
    // Runs to the end and answers standard output; `code` receives the exit status.
    QString run(const QString& program, const QStringList& args, int* code = nullptr) {
        QProcess* p = start(program, args);
        // Polls until the process has exited; only then are the exit code and the whole of
        // standard output read.
        EXPECT_TRUE(waitUntil([&] { return p->state() == QProcess::NotRunning; }));
        if (code) *code = p->exitCode();
        return QString::fromUtf8(p->readAllStandardOutput());
    }
};

// 600.5 s ahead shows as 10:01 or 10:00 depending on rounding, or 9:5x if the program is slow to
// start; the stored `time` of 25:00 must not appear while running.
TEST_F(WidgetProgram, PrintShowsTheRunningCountdown) {
    FocusWidgetSnapshot s;
    s.state = QStringLiteral("running");
    s.time = QStringLiteral("25:00");
    s.endDate = wallClock() + 600.5;
    store(s);
    int code = -1;
    const QString line = run(kWidget, {QStringLiteral("--print")}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Focus (10:01|10:00|9:5\\d) · Focusing now\\n$"))
                    .match(line)
                    .hasMatch())
        << line.toStdString();
}

// With no suite, then with a truncated one, the output is the same default line.
TEST_F(WidgetProgram, PrintShowsTheDefaultWhenNothingUsableIsStored) {
    const QString kDefault = QStringLiteral("Focus 25:00 · Ready when you are\n");
    EXPECT_EQ(run(kWidget, {QStringLiteral("--print")}), kDefault) << "no suite at all";

    // A suite the widget cannot read stays untouched.
    QDir().mkpath(QFileInfo(suitePath()).absolutePath());
    QFile f(suitePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Cut off in the middle of the JSON value, so the file cannot be parsed.
    f.write("{\"focus-widget-snapshot\": {\"$data\": ");
    f.close();
    EXPECT_EQ(run(kWidget, {QStringLiteral("--print")}), kDefault) << "a damaged suite";
    // The damaged file must come back byte for byte: the widget neither repairs nor replaces it.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("{\"focus-widget-snapshot\": {\"$data\": "));
    // Exactly one file in the folder means nothing was written beside the damaged suite.
    EXPECT_EQ(QDir(QFileInfo(suitePath()).absolutePath()).entryList(QDir::Files).size(), 1);

    // A paused snapshot has no endDate, so the stored `time` is what is shown.
    FocusWidgetSnapshot paused;
    paused.state = QStringLiteral("paused");
    paused.time = QStringLiteral("3:10");
    store(paused);
    EXPECT_EQ(run(kWidget, {QStringLiteral("--print")}), QStringLiteral("Focus 3:10 · Paused\n"))
        << "the time left, not the phase length";
}

// 150.5 s left of a 300 s phase: the text shows about 2:30 and percentage is near 150/300 = 50;
// the class is the mode in lower case.
TEST_F(WidgetProgram, WaybarPrintsOneJsonObjectPerUpdate) {
    FocusWidgetSnapshot s;
    s.mode = QStringLiteral("Break");
    s.state = QStringLiteral("running");
    s.time = QStringLiteral("5:00");
    s.endDate = wallClock() + 150.5;
    s.phaseSeconds = 300;
    store(s);
    QProcess* p = start(kWidget, {QStringLiteral("--waybar")});
    // ASSERT because with no line the JSON below would be empty and every check would fail for the
    // wrong reason.
    ASSERT_TRUE(waitUntil([&] { return p->canReadLine(); }));
    const QByteArray line = p->readLine();
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Break (2:31|2:30|2:2\\d)$"))
                    .match(o.value(QStringLiteral("text")).toString())
                    .hasMatch())
        << line.toStdString();
    EXPECT_EQ(o.value(QStringLiteral("class")).toString(), QStringLiteral("break"));
    EXPECT_EQ(o.value(QStringLiteral("tooltip")).toString(),
              QStringLiteral("Tarnwhistle: On a break"));
    EXPECT_NEAR(o.value(QStringLiteral("percentage")).toInt(), 50, 2);
    EXPECT_EQ(p->state(), QProcess::Running) << "it keeps running for the next update";
}

// The first line comes with no suite at all and must be the idle default; every later line must
// follow the write just before it within the 5 s wait.
TEST_F(WidgetProgram, WaybarFollowsEachChangeOfTheSnapshotAtOnce) {
    // Nothing stored yet, not even the folder: the application has not run.
    QProcess* p = start(kWidget, {QStringLiteral("--waybar")});
    const auto nextLine = [&]() -> QString {
        // Every reload date lies a minute or more ahead: a line within seconds comes from the
        // change just written.
        if (!waitUntil([&] { return p->canReadLine(); }, 5000)) return QStringLiteral("(none)");
        const QJsonObject o = QJsonDocument::fromJson(p->readLine()).object();
        return o.value(QStringLiteral("text")).toString() + QLatin1Char(' ') +
               o.value(QStringLiteral("class")).toString();
    };
    // 1467.5 s ahead is 24:27.5, so either rounding, 24:28 or 24:27, is accepted.
    const QRegularExpression running(QStringLiteral("^Focus 24:2[78] focus$"));
    EXPECT_EQ(nextLine(), QStringLiteral("Focus 25:00 idle"));

    FocusWidgetSnapshot s;
    s.state = QStringLiteral("running");
    s.endDate = wallClock() + 1467.5;
    store(s);
    QString line = nextLine();
    EXPECT_TRUE(running.match(line).hasMatch()) << "started: " << line.toStdString();

    // Resetting endDate leaves only the stored time, which the paused line must show exactly.
    s.state = QStringLiteral("paused");
    s.time = QStringLiteral("24:28");
    s.endDate.reset();
    store(s);
    EXPECT_EQ(nextLine(), QStringLiteral("Focus 24:28 paused"));

    s.state = QStringLiteral("running");
    s.endDate = wallClock() + 1467.5;
    store(s);
    line = nextLine();
    EXPECT_TRUE(running.match(line).hasMatch()) << "resumed: " << line.toStdString();
    EXPECT_EQ(p->state(), QProcess::Running);
}

// Exit status 2 for an option the widget does not know.
TEST_F(WidgetProgram, UnknownOptionsAreRefused) {
    int code = -1;
    run(kWidget, {QStringLiteral("--frobnicate")}, &code);
    EXPECT_EQ(code, 2);
}

// The window on a real X server with a window manager.
class WidgetWindow : public WidgetProgram {
protected:
    // The skip comes before the base SetUp so a missing display does not also require the binary.
    void SetUp() override {
        if (!qEnvironmentVariableIsSet("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (run under scripts/with-desktop)";
        WidgetProgram::SetUp();
    }

    // Helper programs go through `run`, so they see the same environment, are waited on to exit,
    // and their output comes back without the trailing newline.
    QString tool(const QString& program, const QStringList& args) {
        return run(program, args).trimmed();
    }
    // The visible window of the widget process `p`.
    QString windowOf(QProcess* p) {
        QString id;
        waitUntil([&] {
            id = tool(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--pid"), QString::number(p->processId())})
                     .section(QLatin1Char('\n'), 0, 0);
            return !id.isEmpty();
        });
        return id;
    }
    // `getwindowgeometry --shell` prints lines such as `X=1738`; MultilineOption lets ^ and $
    // match each line, `-?` admits negative positions, and a missing key gives 0.
    QPoint positionOf(const QString& window) {
        const QString shell = tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                               QStringLiteral("--shell"), window});
        const auto value = [&](const char* key) {
            const QRegularExpression re(QStringLiteral("^%1=(-?\\d+)$").arg(QLatin1String(key)),
                                        QRegularExpression::MultilineOption);
            return re.match(shell).captured(1).toInt();
        };
        return QPoint(value("X"), value("Y"));
    }
};

// The bounding shape of the X window `window` as the server holds it: where it is drawn.
QRegion boundingShape(const QString& window) {
    QRegion shape;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        // XFixes requires the client to announce its version before any other XFixes request; the
        // reply itself is not needed and is freed at once.
        std::free(xcb_xfixes_query_version_reply(
            c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr));
        const xcb_xfixes_region_t region = xcb_generate_id(c);
        // The window id is the decimal number xdotool prints; the server copies the window's
        // bounding shape into the new region.
        xcb_xfixes_create_region_from_window(c, region, window.toUInt(), XCB_SHAPE_SK_BOUNDING);
        if (auto* reply =
                xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region), nullptr)) {
            const xcb_rectangle_t* r = xcb_xfixes_fetch_region_rectangles(reply);
            for (int i = 0; i < xcb_xfixes_fetch_region_rectangles_length(reply); ++i) {
                // The rectangles are unioned, so the QRegion compares equal to `outline` however
                // the server split it.
                shape += QRect(r[i].x, r[i].y, r[i].width, r[i].height);
            }
            std::free(reply);
        }
        // The region lives on the server and is destroyed before the connection closes.
        xcb_xfixes_destroy_region(c, region);
    }
    xcb_disconnect(c);
    return shape;
}

TEST_F(WidgetWindow, IsCutToItsRoundedOutlineWhileNoCompositorRuns) {
    // With a compositor the window keeps its full rectangle and relies on translucent corners, so
    // the cut cannot be seen.
    if (X11CompositorWatch::compositorRuns()) GTEST_SKIP() << "a compositor runs already";
    QProcess* p = start(kWidget, {});
    const QString window = windowOf(p);
    ASSERT_FALSE(window.isEmpty());
    // Outline of the small 158 by 158 widget, the size it opens at with no arguments.
    const QRegion outline = FocusWidgetWindow::outline(QSize(158, 158));
    EXPECT_TRUE(waitUntil([&] { return boundingShape(window) == outline; }))
        << "cut to the outline";
    // The corners are cut, the edges between them are not.
    EXPECT_FALSE(outline.contains(QPoint(0, 0)));
    EXPECT_FALSE(outline.contains(QPoint(157, 157)));
    // Midpoints of the four edges must stay inside, so only the corners are rounded away.
    for (const QPoint p : {QPoint(79, 0), QPoint(0, 79), QPoint(157, 79), QPoint(79, 157)}) {
        EXPECT_TRUE(outline.contains(p)) << p.x() << "," << p.y();
    }

    // A compositor starts: the whole window, its corners translucent. It exits: cut again.
    auto compositor = std::make_unique<CompositorSelection>();
    // While the CompositorSelection object exists the shape must become the whole 158 by 158
    // square; resetting it must bring the cut outline back.
    EXPECT_TRUE(waitUntil([&] { return boundingShape(window) == QRegion(0, 0, 158, 158); }))
        << "not cut while a compositor runs";
    compositor.reset();
    EXPECT_TRUE(waitUntil([&] { return boundingShape(window) == outline; })) << "cut again";
}

TEST_F(WidgetWindow, StaysBelowOnEveryWorkspaceOutOfTheTaskbarAndRemembersWhereItWasDragged) {
    QProcess* p = start(kWidget, {});
    const QString window = windowOf(p);
    ASSERT_FALSE(window.isEmpty());

    const QString props = tool(QStringLiteral("xprop"),
                               {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE"),
                                QStringLiteral("_NET_WM_DESKTOP")});
    // Sticky is asked for too, but window managers that keep windows on every workspace through
    // the desktop number alone (openbox) do not report it.
    for (const char* state :
         {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        EXPECT_TRUE(props.contains(QLatin1String(state))) << state << "\n" << props.toStdString();
    }
    // 4294967295 is 0xFFFFFFFF, the EWMH desktop number meaning every desktop.
    EXPECT_TRUE(props.contains(QStringLiteral("_NET_WM_DESKTOP(CARDINAL) = 4294967295")))
        << props.toStdString();
    tool(QStringLiteral("xdotool"), {QStringLiteral("set_desktop"), QStringLiteral("2")});
    EXPECT_TRUE(waitUntil([&] {
        return tool(QStringLiteral("xdotool"), {QStringLiteral("get_desktop")}) ==
               QStringLiteral("2");
    }));
    // `--onlyvisible` finds the window again only if it is shown on desktop 2.
    EXPECT_EQ(windowOf(p), window) << "still shown on another workspace";
    // Back on desktop 0 before positions are read and the pointer is dragged.
    tool(QStringLiteral("xdotool"), {QStringLiteral("set_desktop"), QStringLiteral("0")});

    // Near the top-right corner of the screen at first.
    const QPoint first = positionOf(window);
    // The default place: 1920 screen width minus 158 widget width minus a 24 margin gives x 1738,
    // and y is the same 24 margin.
    EXPECT_EQ(first, QPoint(1920 - 158 - 24, 24));

    // The drag starts 60 px inside the window and ends 400 left and 300 down, so the window should
    // land at (first.x - 400, first.y + 300).
    const QString x = QString::number(first.x() + 60);
    const QString y = QString::number(first.y() + 60);
    tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), x, y});
    tool(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QStringLiteral("1")});
    tool(QStringLiteral("xdotool"),
         {QStringLiteral("mousemove"), QStringLiteral("--sync"),
          QString::number(first.x() + 60 - 400), QString::number(first.y() + 60 + 300)});
    tool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
    // The position file appears once the drag has been saved; the window may still be catching up,
    // hence the second wait.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(positionPath()); }));
    const QPoint moved(first.x() - 400, first.y() + 300);
    EXPECT_TRUE(waitUntil([&] { return positionOf(window) == moved; }));

    QFile f(positionPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The dragged place is stored under the "small" key, the size started without `--size`.
    const QJsonObject stored =
        QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("small")).toObject();
    EXPECT_EQ(QPoint(stored.value(QStringLiteral("x")).toInt(),
                     stored.value(QStringLiteral("y")).toInt()),
              moved);
    EXPECT_FALSE(QFile::exists(suitePath())) << "the widget never writes the app's suite";

    // The next start puts it where it was left.
    p->kill();
    p->waitForFinished(5000);
    QProcess* again = start(kWidget, {});
    const QString second = windowOf(again);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_EQ(positionOf(second), moved);
}

TEST_F(WidgetWindow, EachSizeOpensWhereItBelongsAndWhollyOnTheScreen) {
    // The small widget was left in the middle of the screen, in the form earlier versions wrote.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(positionPath()).absolutePath()));
    const auto writePositions = [&](const QByteArray& json) {
        QFile f(positionPath());
        // Truncate so the second write fully replaces the legacy text rather than overwriting its
        // start.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    };
    writePositions(R"({"x": 700, "y": 400})");

    // The medium one has no place of its own yet: the top-right corner, as wide as it is.
    QProcess* medium = start(kWidget, {QStringLiteral("--size"), QStringLiteral("medium")});
    QString window = windowOf(medium);
    ASSERT_FALSE(window.isEmpty());
    // 1920 - 338 - 24 = 1558: the medium default also keeps the 24 margin but uses its 338 width.
    EXPECT_EQ(positionOf(window), QPoint(1920 - 338 - 24, 24));
    medium->kill();
    medium->waitForFinished(5000);

    // The small one still opens where it was left.
    QProcess* small = start(kWidget, {});
    window = windowOf(small);
    ASSERT_FALSE(window.isEmpty());
    EXPECT_EQ(positionOf(window), QPoint(700, 400));
    small->kill();
    small->waitForFinished(5000);

    // A medium place that would leave part of the window off the screen is moved in.
    writePositions(R"({"small": {"x": 700, "y": 400}, "medium": {"x": 1800, "y": 1000}})");
    medium = start(kWidget, {QStringLiteral("--size"), QStringLiteral("medium")});
    window = windowOf(medium);
    ASSERT_FALSE(window.isEmpty());
    // At (1800, 1000) a 338 by 158 window would reach (2138, 1158), past the 1920 by 1080 screen;
    // it is moved in to 1920 - 338 = 1582 and 1080 - 158 = 922.
    EXPECT_EQ(positionOf(window), QPoint(1920 - 338, 1080 - 158));
}

}  // namespace
