// Pictures of the whole screen with the island and each window where the program opens them: the
// settings tabs, the history window and the welcome tour, and the island reached by keyboard
// (its focus ring on a control). Runs on a real X server with a window manager
// (scripts/with-desktop), whose screen size and Qt's scale factor the caller chooses; the names
// end in the scale. Usage: tw-desktop-shots OUT-DIR SCALE-NAME
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScreen>
#include <QTextStream>
#include <QWindow>
#include <functional>
#include <memory>

#include "distraction/SiteBlocker.h"
#include "island/IslandController.h"
#include "island/IslandPanel.h"
#include "island/IslandView.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakeBrowserAutomation.h"
#include "platform/fake/FakeInstalledApplications.h"
#include "platform/fake/FakeLoginItem.h"
#include "platform/fake/FakePointerMonitor.h"
#include "platform/fake/FakeReducedMotion.h"
#include "platform/fake/FakeScheduler.h"
#include "preferences/AppPreferences.h"
#include "settings/FirstRunTourController.h"
#include "settings/FirstRunTourWindow.h"
#include "settings/HistoryWindow.h"
#include "settings/SettingsController.h"
#include "settings/SettingsWindow.h"
#include "support/Calendar.h"
#include "support/QtCoordinates.h"
#include "timer/FocusHistory.h"
#include "timer/TimerModel.h"

namespace {

using namespace tw;

// Lets the window manager and the windows catch up: until `done`, then a little more for the
// last paint (a picture tool may wait; the tests never do).
void settle(const std::function<bool()>& done = {}) {
    QElapsedTimer timer;
    timer.start();
    while (done && !done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    timer.restart();
    while (timer.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool shown(QWidget* window) {
    return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed() &&
           window->frameGeometry() != window->geometry();
}

bool saveScreen(const QString& path, const QRect& area = {}) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap picture =
        area.isNull() ? screen->grabWindow(0)
                      : screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const bool ok = picture.save(path);
    QTextStream(stdout) << (ok ? "" : "FAILED ") << path << '\n';
    return ok;
}

// The program's parts over fakes of the desktop: the timer on a still clock with a year of
// history, the island on the real window system, the settings and the tour.
struct Desktop {
    FakeScheduler clock{Calendar::shared().startOfDay(QDate(2025, 12, 11)) + 15 * 3600.0};
    UserDefaults defaults;
    AppPreferences prefs{defaults};
    std::unique_ptr<TimerModel> model;
    FakeLoginItem loginItem;
    FakeInstalledApplications applications;
    FakeBrowserAutomation browsers;
    std::unique_ptr<SiteBlocker> blocker;
    std::unique_ptr<IslandController> island;
    std::unique_ptr<SettingsController> settings;
    std::unique_ptr<FirstRunTourController> tour;

    Desktop() {
        seedHistory();
        model = std::make_unique<TimerModel>(prefs, defaults, clock, nullptr);
        DesktopIslandParts parts;
        auto pointer = std::make_unique<FakePointerMonitor>();
        pointer->setLocation({0, 0});
        parts.pointer = std::move(pointer);
        auto motion = std::make_unique<FakeReducedMotion>();
        motion->reduced = true;
        parts.reducedMotion = std::move(motion);
        island = makeDesktopIsland(*model, prefs, clock, nullptr, nullptr, std::move(parts));
        island->applyVisibility();

        const auto islandFrame = [this]() -> std::optional<QRect> {
            const auto frame = island->closedIslandFrame();
            if (!frame) return std::nullopt;
            return rectToQtGlobal(*frame).toAlignedRect();
        };
        browsers.setInstalled({FocusBrowser::firefox, FocusBrowser::chromium});
        blocker = std::make_unique<SiteBlocker>(
            *model, prefs, browsers, clock, [] { return 0.0; },
            [] { return std::optional<FocusBrowser>(); });
        SettingsController::Environment env{prefs, *model, clock};
        env.loginItem = &loginItem;
        env.siteBlocker = blocker.get();
        env.applications = &applications;
        env.islandFrame = islandFrame;
        settings = std::make_unique<SettingsController>(std::move(env));
        tour = std::make_unique<FirstRunTourController>(*model, defaults, clock);
        tour->islandFrame = islandFrame;
    }

    // Two years of work days, a few hours on most: several hundred hours in all.
    void seedHistory() {
        FocusHistory h;
        const QDate today = Calendar::shared().localDate(clock.now());
        for (int i = 1; i < 730; ++i) {
            const QDate d = today.addDays(-i);
            if (d.dayOfWeek() >= 6 && i > 7) continue;
            const qint64 sessions = 1 + (i * 7 % 5);
            h.days.insert(Calendar::dayKey(d), {1500.0 * sessions + (i % 13) * 40.0, sessions});
        }
        h.days.insert(Calendar::dayKey(today), {3000, 2});
        defaults.setData(QStringLiteral("weeklyFocusHistory"), h.encode());
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        QTextStream(stderr) << "usage: tw-desktop-shots OUT-DIR SCALE-NAME\n";
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString scale = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(dir);
    const auto name = [&](const QString& what) {
        return dir + QStringLiteral("/desktop-") + what + QLatin1Char('-') + scale +
               QStringLiteral(".png");
    };
    bool ok = true;
    Desktop d;
    auto* panel = dynamic_cast<IslandPanel*>(&d.island->window());
    settle([&] { return panel && panel->isVisible() && panel->windowHandle()->isExposed(); });

    // The settings window on each tab.
    const QList<QPair<SettingsTab, QString>> tabs{
        {SettingsTab::general, QStringLiteral("general")},
        {SettingsTab::shortcuts, QStringLiteral("shortcuts")},
        {SettingsTab::focus, QStringLiteral("focus")}};
    for (const auto& [tab, tabName] : tabs) {
        d.settings->setSelectedTab(tab);
        d.settings->show();
        SettingsWindow* window = d.settings->settingsWindow();
        settle([&] { return shown(window); });
        ok = saveScreen(name(QStringLiteral("settings-") + tabName)) && ok;
    }
    d.settings->settingsWindow()->close();

    // The history window.
    d.settings->showHistory();
    HistoryWindow* history = d.settings->historyWindow();
    settle([&] { return shown(history); });
    ok = saveScreen(name(QStringLiteral("history"))) && ok;
    history->close();

    // The welcome tour.
    d.tour->show();
    settle([&] { return shown(d.tour->window()); });
    ok = saveScreen(name(QStringLiteral("tour"))) && ok;
    d.tour->window()->close();

    // The island reached by keyboard: opened with its shortcut, then Tab twice; in both styles.
    for (const IslandStyle style : {IslandStyle::pill, IslandStyle::notch}) {
        d.prefs.setIslandStyle(style);
        d.island->toggleExpanded();
        auto* view = qobject_cast<IslandView*>(panel->contentWidget());
        settle([&] { return panel->isActiveWindow() && view && view->hasFocus(); });
        for (int i = 0; i < 2; ++i) {
            // Tab as the window system delivers it: to the widget with the keyboard.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            if (QWidget* focus = QApplication::focusWidget())
                QCoreApplication::sendEvent(focus, &press);
        }
        settle();
        const QRect around = panel->frameGeometry().adjusted(-40, 0, 40, 20);
        ok = saveScreen(name(style == IslandStyle::pill ? QStringLiteral("island-keyboard-pill")
                                                        : QStringLiteral("island-keyboard-top")),
                        around) &&
             ok;
        d.island->collapse();
        settle();
    }
    return ok ? 0 : 1;
}
