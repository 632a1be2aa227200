// The history window with a year of history while a focus phase runs: what one second of the
// running phase costs with the window open (the model's tick and the window's redraw), beside
// the tick alone, and a full paint of the window.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <memory>

#include "BenchApplication.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakeScheduler.h"
#include "preferences/AppPreferences.h"
#include "settings/HistoryDayTable.h"
#include "settings/HistoryView.h"
#include "support/Calendar.h"
#include "timer/DriftLog.h"
#include "timer/TimerModel.h"

namespace {

using namespace tw;

// A year of daily focus ending yesterday, a model in the middle of a focus phase today, and the
// drift log of a busy week.
struct YearScene {
    FakeScheduler clock{Calendar::shared().startOfDay(QDate(2025, 3, 12)) + 10 * 3600.0};
    QTemporaryDir dir;
    UserDefaults defaults;
    AppPreferences prefs{defaults};
    std::unique_ptr<TimerModel> model;
    std::unique_ptr<DriftLog> drifts;

    YearScene() {
        FocusHistory h;
        const QDate today = Calendar::shared().localDate(clock.now());
        for (int i = 1; i <= 365; ++i) {
            const qint64 sessions = 1 + i % 4;
            h.days.insert(Calendar::dayKey(today.addDays(-i)), {1500.0 * sessions + 30, sessions});
        }
        defaults.setData(QStringLiteral("weeklyFocusHistory"), h.encode());
        model = std::make_unique<TimerModel>(prefs, defaults, clock, nullptr);
        drifts =
            std::make_unique<DriftLog>(dir.filePath(QStringLiteral("drift-log.json")), clock.now());
        for (int day = 0; day < 7; ++day)
            for (int site = 0; site < 5; ++site)
                drifts->record(QStringLiteral("site%1.example").arg(site),
                               clock.now() - day * 86400.0);
        model->toggle();
        clock.advance(60);
    }
    // One second of the running phase (every tick runs; a phase restarts when one runs out).
    void second() {
        if (model->runState() != TimerModel::RunState::running) model->toggle();
        clock.advance(1);
    }
};

void BM_TickYear_NoWindow(benchmark::State& state) {
    YearScene scene;
    for (auto _ : state) scene.second();
}
BENCHMARK(BM_TickYear_NoWindow)->Unit(benchmark::kMicrosecond);

// The tick with the window open: the model publishes the remaining time and the window reads the
// day series and the glance again and marks today's row for repainting.
void BM_TickYear_HistoryRedraw(benchmark::State& state) {
    bench::application();
    YearScene scene;
    HistoryView view(*scene.model, scene.drifts.get());
    view.resize(HistoryView::kWidth, HistoryView::kHeight);
    for (auto _ : state) scene.second();
}
BENCHMARK(BM_TickYear_HistoryRedraw)->Unit(benchmark::kMicrosecond);

// Painting the whole window (opening it, or scrolling by a page), scrolled to today.
void BM_PaintYear_HistoryWindow(benchmark::State& state) {
    bench::application();
    YearScene scene;
    HistoryView view(*scene.model, scene.drifts.get());
    view.resize(HistoryView::kWidth, HistoryView::kHeight);
    view.show();
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        view.render(&image, QPoint(), QRegion(),
                    QWidget::DrawWindowBackground | QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PaintYear_HistoryWindow)->Unit(benchmark::kMicrosecond);

// Painting today's row alone, as a tick asks for it.
void BM_PaintYear_TodayRow(benchmark::State& state) {
    bench::application();
    YearScene scene;
    HistoryView view(*scene.model, scene.drifts.get());
    view.resize(HistoryView::kWidth, HistoryView::kHeight);
    view.show();
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    HistoryDayTable& table = *view.table();
    const QRect row = table.rowRect(table.rowCount() - 1);
    QImage image(row.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        table.render(&image, QPoint(), QRegion(row), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PaintYear_TodayRow)->Unit(benchmark::kMicrosecond);

}  // namespace
