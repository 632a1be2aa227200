// Renders the history window and the welcome tour to PNG from the real views, at twice the point
// size. Usage: tw-history-tour-shots [OUT-DIR]
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <functional>
#include <memory>

#include "../WidgetShot.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakeScheduler.h"
#include "preferences/AppPreferences.h"
#include "settings/FirstRunTour.h"
#include "settings/FirstRunTourView.h"
#include "settings/HistoryDayTable.h"
#include "settings/HistoryView.h"
#include "support/Calendar.h"
#include "timer/DriftLog.h"
#include "timer/TimerModel.h"

namespace {

using namespace tw;

constexpr double kScale = 2;

bool save(const QString& dir, const QString& name, QWidget& widget, double scale = kScale) {
    widget.show();
    QApplication::processEvents();
    const bool ok =
        shots::saveWidget(widget, dir + QLatin1Char('/') + name + QStringLiteral(".png"), scale);
    widget.hide();
    return ok;
}

// A timer model on a fake clock at 15:20 on a Thursday, over a history stored as the program
// stores it.
struct HistoryScene {
    FakeScheduler clock{Calendar::shared().startOfDay(QDate(2025, 12, 11)) + 15 * 3600.0 + 1200};
    QTemporaryDir dir;
    UserDefaults defaults;
    AppPreferences prefs{defaults};
    std::unique_ptr<TimerModel> model;
    std::unique_ptr<DriftLog> drifts;
    std::unique_ptr<HistoryView> view;

    // A year of work days (over 300 hours): more on some, none on most weekends, a current
    // streak of a week.
    void seedYear() {
        FocusHistory h;
        const QDate today = Calendar::shared().localDate(clock.now());
        for (int i = 1; i < 365; ++i) {
            const QDate d = today.addDays(-i);
            const bool weekend = d.dayOfWeek() >= 6;
            if (weekend && i > 7 && i % 5 != 0) continue;
            if (i > 7 && i % 11 == 3) continue;
            const qint64 sessions = 1 + (i * 7 % 5);
            h.days.insert(Calendar::dayKey(d), {1500.0 * sessions + (i % 13) * 40.0, sessions});
        }
        h.days.insert(Calendar::dayKey(today), {3000, 2});
        defaults.setData(QStringLiteral("weeklyFocusHistory"), h.encode());
    }
    void build() {
        model = std::make_unique<TimerModel>(prefs, defaults, clock, nullptr);
        drifts =
            std::make_unique<DriftLog>(dir.filePath(QStringLiteral("drift-log.json")), clock.now());
        view = std::make_unique<HistoryView>(*model, drifts.get());
        view->resize(HistoryView::kWidth, HistoryView::kHeight);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "Europe/Berlin");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString dir =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
    QDir().mkpath(dir);
    bool ok = true;

    // --- History window ---
    {
        HistoryScene empty;
        empty.build();
        ok = save(dir, QStringLiteral("history-empty"), *empty.view) && ok;
    }
    {
        HistoryScene year;
        year.seedYear();
        year.build();
        for (int i = 0; i < 3; ++i)
            year.drifts->record(QStringLiteral("news.example.com"), year.clock.now() - i * 86400.0);
        year.drifts->record(QStringLiteral("video.example"), year.clock.now());
        // Twenty minutes into a focus phase: today's row and figure include them.
        year.model->toggle();
        year.clock.advance(20 * 60);
        // As the window opens: today's row in view.
        ok = save(dir, QStringLiteral("history-year-today"), *year.view) && ok;
        // Scrolled back to the first day, and halfway: the column titles stay.
        QScrollBar* bar = year.view->scrollArea()->verticalScrollBar();
        year.view->show();
        QApplication::processEvents();
        bar->setValue(0);
        ok = save(dir, QStringLiteral("history-year-top"), *year.view) && ok;
        year.view->show();
        QApplication::processEvents();
        bar->setValue(bar->maximum() / 2 + HistoryDayTable::kRowHeight / 2);
        ok = save(dir, QStringLiteral("history-year-scrolled"), *year.view) && ok;
        year.view->show();
        QApplication::processEvents();
        bar->setValue(bar->maximum());
        // The same on a dark desktop.
        QPalette dark = year.view->palette();
        dark.setColor(QPalette::Window, QColor(36, 36, 38));
        dark.setColor(QPalette::WindowText, QColor(238, 238, 238));
        year.view->setPalette(dark);
        ok = save(dir, QStringLiteral("history-year-today-dark"), *year.view) && ok;
    }

    // --- Welcome tour ---
    for (const FirstRunStep step : kAllFirstRunSteps) {
        FirstRunTourProgress progress;
        FirstRunTourView view(progress);
        view.accessGranted = [] { return false; };
        progress.setStep(step);
        progress.setFraction(0.4);
        view.finishAnimations();
        ok = save(dir, QStringLiteral("tour-%1").arg(position(step) + 1), view) && ok;
        if (step == FirstRunStep::distractions) {
            // After "Connect browsers" without the extension, and once one is connected.
            view.show();
            view.accessButton()->click();
            ok = save(dir, QStringLiteral("tour-3-extension-missing"), view) && ok;
            view.accessGranted = [] { return true; };
            view.refreshAccess();
            ok = save(dir, QStringLiteral("tour-3-allowed"), view) && ok;
        }
    }
    return ok ? 0 : 1;
}
